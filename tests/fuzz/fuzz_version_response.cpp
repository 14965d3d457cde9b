// Version service answers: the first four bytes are the status, the rest the body. A release is always clean UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "update/release_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace PellionVB;
    if (size < 4) return 0;
    uint32_t status = 0;
    std::memcpy(&status, data, 4);
    // Most statuses fail at once; fold them so that 200, 404 and their neighbours come up often.
    if (status & 0x80000000u) status %= 600;
    const std::string_view body(reinterpret_cast<const char*>(data) + 4, size - 4);
    ReleaseInfo release{"x", "y", "z"};
    const ReleaseCheckResult result = parseVersionResponse(status, body, release);
    if (result != ReleaseCheckResult::Found) {
        if (release.version != "x" || release.url != "y" || release.notes != "z") std::abort();
        if (result == ReleaseCheckResult::NoRelease && status != 404) std::abort();
        return 0;
    }
    if (status < 200 || status > 299 || body.size() > kMaxJsonText) std::abort();
    // What reaches the page must be UTF-8 whatever the service sent.
    if (!isValidVersion(release.version) || !isSafeHttpsUrl(release.url) || !isValidUtf8(release.notes)) std::abort();
    if (release.notes.size() > kMaxNotesText + 3 || collapseAndClip(release.notes, kMaxNotesText) != release.notes)
        std::abort();
    return 0;
}
