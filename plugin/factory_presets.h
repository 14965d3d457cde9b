#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/settings.h"

namespace PellionVB {

// One preset shipped in code; the library writes it as a text preset on first use.
struct FactoryPreset {
    const char* category = "";
    const char* name = "";
    VbSettings settings;
    int32_t sinceVersion = 1;
    int32_t builtinIr = -1;
};

using PresetDelta = std::function<void(VbSettings&)>;

// Version of the factory set that the marker file records.
inline constexpr int32_t kFactoryPresetSetVersion = 2;

FactoryPreset makeFactoryPreset(const char* category, const char* name, const PresetDelta& delta);
FactoryPreset makeProPreset(const char* name, const PresetDelta& delta);
FactoryPreset makeProImpulsePreset(const char* name, int32_t builtinIr, const PresetDelta& delta);

std::vector<FactoryPreset> factoryPresets();

}
