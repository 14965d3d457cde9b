#include "plugin/parameter_table.h"

#include <cmath>

namespace PellionVB {
namespace {

double clampPlain(double p, double lo, double hi) { return p > hi ? hi : (p >= lo ? p : lo); }

double linearToPlain(double x, double lo, double hi) { return lo + (hi - lo) * clampNormalized(x); }
double linearToNormalized(double p, double lo, double hi) { return (clampPlain(p, lo, hi) - lo) / (hi - lo); }

double snappedToPlain(double x, double lo, double hi) {
    double p = linearToPlain(x, lo, hi);
    return std::fabs(p) < 1e-4 ? 0.0 : p;
}

double expToPlain(double x, double lo, double hi) { return lo * std::pow(hi / lo, clampNormalized(x)); }
double expToNormalized(double p, double lo, double hi) {
    return std::log(clampPlain(p, lo, hi) / lo) / std::log(hi / lo);
}

double squareToPlain(double x) {
    double c = clampNormalized(x);
    return 500.0 * c * c;
}
double squareToNormalized(double p) { return std::sqrt(clampPlain(p, 0.0, 500.0) / 500.0); }

constexpr const char* kAlgorithmItems[] = {"Plate", "Room", "Hall", "Chamber", "Spring", "Shimmer", "Gated", "Convolution"};
constexpr const char* kPredelayNoteItems[] = {"1/64", "1/32T", "1/32", "1/32D", "1/16T", "1/16",
                                              "1/16D", "1/8T", "1/8", "1/8D", "1/4T", "1/4"};
constexpr const char* kDuckSourceItems[] = {"Input", "Sidechain"};
constexpr const char* kRoomShapeItems[] = {"Shoebox", "Fan", "Hexagon"};
constexpr const char* kMaterialItems[] = {"Concrete", "Brick", "Plaster", "Wood", "Glass", "Carpet", "Curtains", "Foam"};
constexpr const char* kShimmerPitchItems[] = {"-12", "+5", "+7", "+12", "+19", "+24"};

constexpr ParameterSpec range(uint32_t id, const char* title, const char* units, double lo, double hi, double def,
                              uint32_t precision, ParameterMapping toPlain, ParameterMapping toNormalized) {
    return {id, title, units, ParameterKind::Range, lo, hi, def, precision, toPlain, toNormalized,
            nullptr, 0, 0, true, false, true};
}

constexpr ParameterSpec toggle(uint32_t id, const char* title, bool inPreset = true, bool isBypass = false) {
    return {id, title, "", ParameterKind::Toggle, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, true, isBypass, inPreset};
}

template <std::size_t N>
constexpr ParameterSpec list(uint32_t id, const char* title, const char* const (&items)[N], uint32_t defaultIndex,
                             bool canAutomate) {
    return {id, title, "", ParameterKind::List, 0, 0, 0, 0, nullptr, nullptr, items, static_cast<uint32_t>(N),
            defaultIndex, canAutomate, false, true};
}

}

// Each range row's pair of mappings, with its plain bounds fixed in.
#define PVB_LINEAR(lo, hi) [](double x) { return linearToPlain(x, lo, hi); }, [](double p) { return linearToNormalized(p, lo, hi); }
#define PVB_SNAPPED(lo, hi) [](double x) { return snappedToPlain(x, lo, hi); }, [](double p) { return linearToNormalized(p, lo, hi); }
#define PVB_EXP(lo, hi) [](double x) { return expToPlain(x, lo, hi); }, [](double p) { return expToNormalized(p, lo, hi); }

constinit const std::array<ParameterSpec, kParameterCount> kParameterSpecs = {{
    list(100, "Algorithm", kAlgorithmItems, 0, false),
    range(101, "Mix", "%", 0, 100, 100, 0, PVB_LINEAR(0.0, 100.0)),
    range(102, "Predelay", "ms", 0, 500, 18, 1, squareToPlain, squareToNormalized),
    toggle(103, "Predelay Sync"),
    list(104, "Predelay Note", kPredelayNoteItems, 0, true),
    range(105, "Decay", "s", 0.1, 20, 1.8, 2, PVB_EXP(0.1, 20.0)),
    range(106, "Size", "%", 0, 100, 50, 0, PVB_LINEAR(0.0, 100.0)),
    range(107, "Diffusion", "%", 0, 100, 75, 0, PVB_LINEAR(0.0, 100.0)),
    range(108, "Low Mult", "x", 0.25, 4, 1, 2, PVB_EXP(0.25, 4.0)),
    range(109, "Low Freq", "Hz", 50, 1000, 300, 0, PVB_EXP(50.0, 1000.0)),
    range(110, "High Mult", "x", 0.1, 1.5, 0.6, 2, PVB_EXP(0.1, 1.5)),
    range(111, "High Freq", "Hz", 1000, 16000, 4500, 0, PVB_EXP(1000.0, 16000.0)),
    range(112, "Mod Depth", "%", 0, 100, 30, 0, PVB_LINEAR(0.0, 100.0)),
    range(113, "Mod Rate", "Hz", 0.05, 2, 0.5, 2, PVB_EXP(0.05, 2.0)),
    range(114, "Early Level", "dB", -60, 6, -60, 1, PVB_LINEAR(-60.0, 6.0)),
    range(115, "Late Level", "dB", -60, 6, 0, 1, PVB_LINEAR(-60.0, 6.0)),
    range(116, "Low Cut", "Hz", 10, 1000, 250, 0, PVB_EXP(10.0, 1000.0)),
    range(117, "High Cut", "Hz", 1000, 22000, 9000, 0, PVB_EXP(1000.0, 22000.0)),
    range(118, "Width", "%", 0, 200, 100, 0, PVB_LINEAR(0.0, 200.0)),
    range(119, "Duck Amount", "dB", 0, 24, 0, 1, PVB_LINEAR(0.0, 24.0)),
    range(120, "Duck Threshold", "dB", -60, 0, -30, 1, PVB_LINEAR(-60.0, 0.0)),
    range(121, "Duck Release", "ms", 10, 2000, 150, 0, PVB_EXP(10.0, 2000.0)),
    list(122, "Duck Source", kDuckSourceItems, 0, true),
    toggle(123, "Freeze", false),
    range(124, "Output", "dB", -24, 12, 0, 1, PVB_SNAPPED(-24.0, 12.0)),
    toggle(1, "Bypass", false, true),
    toggle(300, "Room Designer"),
    list(301, "Room Shape", kRoomShapeItems, 0, false),
    range(302, "Room Width", "m", 2, 40, 9, 1, PVB_EXP(2.0, 40.0)),
    range(303, "Room Depth", "m", 2, 60, 12, 1, PVB_EXP(2.0, 60.0)),
    range(304, "Room Height", "m", 2, 20, 4, 1, PVB_EXP(2.0, 20.0)),
    range(305, "Source X", "%", 0, 100, 50, 0, PVB_LINEAR(0.0, 100.0)),
    range(306, "Source Y", "%", 0, 100, 25, 0, PVB_LINEAR(0.0, 100.0)),
    range(307, "Listener X", "%", 0, 100, 50, 0, PVB_LINEAR(0.0, 100.0)),
    range(308, "Listener Y", "%", 0, 100, 65, 0, PVB_LINEAR(0.0, 100.0)),
    list(309, "Wall Material", kMaterialItems, 2, false),
    list(310, "Floor Material", kMaterialItems, 3, false),
    list(311, "Ceiling Material", kMaterialItems, 2, false),
    range(500, "Spring Drip", "%", 0, 100, 60, 0, PVB_LINEAR(0.0, 100.0)),
    range(516, "Shimmer", "%", 0, 100, 50, 0, PVB_LINEAR(0.0, 100.0)),
    list(517, "Shimmer Pitch", kShimmerPitchItems, 3, false),
    range(532, "Gate Time", "ms", 60, 1000, 300, 0, PVB_EXP(60.0, 1000.0)),
    range(533, "Gate Shape", "dB", -24, 18, 0, 1, PVB_SNAPPED(-24.0, 18.0)),
}};

#undef PVB_LINEAR
#undef PVB_SNAPPED
#undef PVB_EXP

double defaultNormalized(const ParameterSpec& spec) {
    switch (spec.kind) {
    case ParameterKind::Range:
        return spec.toNormalized(spec.defaultValue);
    case ParameterKind::Toggle:
        return spec.defaultIndex != 0 ? 1.0 : 0.0;
    case ParameterKind::List:
        if (spec.itemCount < 2) return 0.0;
        {
            uint32_t last = spec.itemCount - 1;
            uint32_t index = spec.defaultIndex > last ? last : spec.defaultIndex;
            return static_cast<double>(index) / static_cast<double>(last);
        }
    }
    return 0.0;
}

const ParameterSpec* findParameterSpec(uint32_t id) {
    for (const ParameterSpec& spec : kParameterSpecs)
        if (spec.id == id) return &spec;
    return nullptr;
}

bool isFormat2Parameter(uint32_t id) {
    for (uint32_t f : kFormat2ParameterIds)
        if (f == id) return true;
    return false;
}

int32_t parameterIndex(uint32_t id) {
    if (id >= 100 && id <= 124) return static_cast<int32_t>(id - 100);
    if (id == 1) return 25;
    for (std::size_t i = 0; i < kFormat2ParameterIds.size(); ++i)
        if (kFormat2ParameterIds[i] == id) return 26 + static_cast<int32_t>(i);
    return -1;
}

float parameterValue(const ParameterValues& values, uint32_t id) {
    int32_t index = parameterIndex(id);
    return index < 0 ? 0.0f : values[static_cast<std::size_t>(index)];
}

bool setParameterValue(ParameterValues& values, uint32_t id, double x) {
    int32_t index = parameterIndex(id);
    if (index < 0 || !std::isfinite(x)) return false;
    values[static_cast<std::size_t>(index)] = static_cast<float>(clampNormalized(x));
    return true;
}

void resetParametersToDefaults(ParameterValues& values) {
    for (const ParameterSpec& spec : kParameterSpecs) setParameterValue(values, spec.id, defaultNormalized(spec));
}

}
