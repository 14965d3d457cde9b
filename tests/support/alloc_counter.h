#pragma once
#include <cstddef>

// Counts heap allocations, frees and mutex locks made by the calling thread while a
// scope is armed. Link pvb_test_support into a test binary to install the hooks.
namespace pvbtest {

struct AllocCounts {
    std::size_t allocations = 0;
    std::size_t frees = 0;
    std::size_t locks = 0;
    bool clean() const { return allocations == 0 && frees == 0 && locks == 0; }
};

class AllocScope {
public:
    AllocScope();
    ~AllocScope();
    AllocCounts counts() const;
    AllocScope(const AllocScope&) = delete;
    AllocScope& operator=(const AllocScope&) = delete;
};

// True when malloc/free themselves are hooked (not under AddressSanitizer).
bool mallocHooked();

}
