// Bytes from the browser helper: the reader never reads past its input, never throws, and once
// broken stays broken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "webview/helper_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    webbridge::HelperMessageReader reader;
    // Feed in two uneven pieces so frames straddle reads.
    const size_t cut = size ? data[0] % (size + 1) : 0;
    reader.feed(data, cut);
    while (auto m = reader.next()) {
        if (m->fields.size() > webbridge::kMaxHelperFields) std::abort();
        for (const std::string& f : m->fields) (void)webbridge::fieldInteger(f), (void)webbridge::fieldNumber(f);
    }
    const bool brokenBefore = reader.broken();
    reader.feed(data + cut, size - cut);
    while (auto m = reader.next()) {
        if (brokenBefore) std::abort();
    }
    return 0;
}
