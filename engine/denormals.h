#pragma once
#include <cstdint>

namespace VbDsp {

// Sets flush-to-zero and denormals-are-zero for its lifetime.
class DenormalGuard {
public:
    DenormalGuard();
    ~DenormalGuard();
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    uint32_t saved_;
};

}
