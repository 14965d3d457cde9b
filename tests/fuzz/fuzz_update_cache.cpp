// update-cache.txt: a cache read from any bytes is absent or whole, reads back from its own text unchanged,
// and holds nothing but UTF-8 for the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/update_checker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace PellionVB;
    const UpdateCache c = parseUpdateCache(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!c.present) {
        if (c.checkedAt != 0 || c.hasRelease || !c.version.empty() || !c.url.empty() || !c.notes.empty())
            std::abort();
        if (!formatUpdateCache(c).empty()) std::abort();
        return 0;
    }
    if (c.checkedAt < 1) std::abort();
    if (c.hasRelease) {
        if (!isValidVersion(c.version) || !isSafeHttpsUrl(c.url)) std::abort();
        if (c.notes.size() > kMaxNotesText + 3 || !isValidUtf8(c.notes)) std::abort();
    } else if (!c.version.empty() || !c.url.empty() || !c.notes.empty()) {
        std::abort();
    }
    const UpdateCache back = parseUpdateCache(formatUpdateCache(c));
    if (!back.present || back.checkedAt != c.checkedAt || back.hasRelease != c.hasRelease ||
        back.version != c.version || back.url != c.url || back.notes != c.notes)
        std::abort();
    return 0;
}
