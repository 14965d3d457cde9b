#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

#include "engine/impulse_records.h"
#include "engine/settings.h"

namespace PellionVB {

inline constexpr int32_t kTextPresetFormat = 2;
inline constexpr const char* kPresetExtension = ".pellionvbpreset";

struct TextPresetValue {
    uint32_t id = 0;
    double value = 0.0;
};

// What parseTextPreset found in a file.
struct TextPreset {
    int32_t format = 1;
    std::vector<TextPresetValue> values;
    bool hasImpulse = false;
    VbDsp::ImpulseSelection impulse;
};

// Normalized value of a parameter id, from wherever the preset is written from.
using PresetValueSource = std::function<double(uint32_t id)>;

void writeTextPreset(std::ostream& out, const PresetValueSource& source, const VbDsp::ImpulseSelection* selection);
void writeTextPreset(std::ostream& out, const VbSettings& settings, const VbDsp::ImpulseSelection* selection);

// False when the text held neither a parameter value nor a valid "alg" line.
bool parseTextPreset(std::istream& in, TextPreset& out);

// Nine significant digits, classic notation whatever the process locale is.
std::string formatPresetValue(double v);

}
