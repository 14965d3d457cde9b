// Impulse loading end to end from a file, as the processor and the controller load a selection: the first byte
// picks the engine rate, the rest is the file. A load either succeeds with at most ten seconds of finite samples
// in 1, 2 or 4 equal channels, or fails with a text and the response untouched.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/impulse_loading.h"

namespace {

const std::string& filePath() {
    static const std::string* path = new std::string("/tmp/pvb-fuzz-impulse-" + std::to_string(::getpid()) + ".wav");
    return *path;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    constexpr double kRates[] = {8000, 22050.5, 44100, 48000, 96000, 384000};
    const double rate = kRates[data[0] % 6];
    std::FILE* f = std::fopen(filePath().c_str(), "wb");
    if (!f) std::abort();
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1) std::abort();
    std::fclose(f);

    VbDsp::ImpulseResponse response;
    response.name = "untouched";
    VbDsp::ImpulseStatus status;
    const bool ok = VbDsp::loadImpulse({2, 0, filePath()}, rate, response, status);
    if (!ok) {
        if (status.status != 2 || status.error.empty() || response.name != "untouched") std::abort();
        return 0;
    }
    const auto& ch = response.channels;
    if (status.status != 1 || (ch.size() != 1 && ch.size() != 2 && ch.size() != 4)) std::abort();
    if (ch[0].empty() || static_cast<double>(ch[0].size()) > std::floor(10.0 * rate)) std::abort();
    for (const auto& c : ch) {
        if (c.size() != ch[0].size()) std::abort();
        for (float s : c)
            if (!std::isfinite(s)) std::abort();
    }
    return 0;
}
