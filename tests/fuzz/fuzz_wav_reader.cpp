#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/wav_reader.h"

// Parses a private copy so that any read past the input trips AddressSanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    const VbDsp::WavData w = VbDsp::parseWavFile(copy.data(), copy.size());
    if (w.ok) {
        const auto& ch = w.response.channels;
        if (ch.empty() || ch[0].empty()) std::abort();
        for (const auto& c : ch)
            if (c.size() != ch[0].size()) std::abort();
    } else if (w.error.empty()) {
        std::abort();
    }
    return 0;
}
