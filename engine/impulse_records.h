#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace VbDsp {

// Which impulse response the user chose.
struct ImpulseSelection {
    int32_t kind = 0;          // 0 none, 1 built-in, 2 file
    int32_t builtinIndex = 0;  // kind 1 only
    std::string path;          // kind 2 only, UTF-8, at most kMaxPathBytes

    static constexpr std::size_t kMaxPathBytes = 4096;
};

// Equal kinds, built-in indices and path bytes; used to skip reloading an unchanged choice.
bool operator==(const ImpulseSelection& a, const ImpulseSelection& b);

// Outcome of loading a selection.
struct ImpulseStatus {
    int32_t status = 0;  // 0 none, 1 loaded, 2 error
    std::string name;
    std::string error;
    double seconds = 0.0;
    int32_t channels = 0;
    double fileRate = 0.0;
};

// Prepared samples; every channel has the same length once prepared.
struct ImpulseResponse {
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;
    std::string name;
};

}
