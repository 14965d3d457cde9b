#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace VbDsp {

// The values of ImpulseSelection::kind and ImpulseStatus::status, as states, messages and presets store them.
enum ImpulseKind : int32_t { kImpulseKindNone = 0, kImpulseKindBuiltin = 1, kImpulseKindFile = 2 };
enum ImpulseLoadState : int32_t { kImpulseStatusNone = 0, kImpulseStatusLoaded = 1, kImpulseStatusError = 2 };

// Which impulse response the user chose.
struct ImpulseSelection {
    int32_t kind = kImpulseKindNone;  // an ImpulseKind
    int32_t builtinIndex = 0;  // built-in only
    std::string path;          // file only, UTF-8, at most kMaxPathBytes

    static constexpr std::size_t kMaxPathBytes = 4096;
};

// Equal kinds, built-in indices and path bytes; used to skip reloading an unchanged choice.
bool operator==(const ImpulseSelection& a, const ImpulseSelection& b);

// Outcome of loading a selection.
struct ImpulseStatus {
    int32_t status = kImpulseStatusNone;  // an ImpulseLoadState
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
