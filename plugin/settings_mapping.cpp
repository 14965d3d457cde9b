#include "plugin/settings_mapping.h"

#include <cmath>
#include <cstddef>

namespace PellionVB {
namespace {

int32_t listIndex(double x, int32_t count) {
    int32_t i = static_cast<int32_t>(std::floor(clampNormalized(x) * count));
    return i < count - 1 ? i : count - 1;
}

double indexToNormalized(int32_t index, int32_t count) {
    int32_t i = index < 0 ? 0 : (index > count - 1 ? count - 1 : index);
    return static_cast<double>(i) / static_cast<double>(count - 1);
}

const ParameterSpec& row(uint32_t id) { return kParameterSpecs[static_cast<std::size_t>(parameterIndex(id))]; }

struct Reader {
    const ParameterValues& values;
    float stored(uint32_t id) const { return values[static_cast<std::size_t>(parameterIndex(id))]; }
    double x(uint32_t id) const { return clampNormalized(static_cast<double>(stored(id))); }
    double plain(uint32_t id) const { return row(id).toPlain(x(id)); }
    int32_t item(uint32_t id) const { return listIndex(x(id), static_cast<int32_t>(row(id).itemCount)); }
    bool on(uint32_t id) const { return stored(id) >= 0.5f; }
};

}

VbSettings settingsFromParameters(const ParameterValues& values) {
    Reader r{values};
    VbSettings s;
    s.algorithm = r.item(100);
    s.mix = r.x(101);
    s.predelayMs = r.plain(102);
    s.predelaySync = r.on(103);
    s.predelayNote = r.item(104);
    s.decay = r.plain(105);
    s.size = r.x(106);
    s.diffusion = r.x(107);
    s.lowMult = r.plain(108);
    s.lowFreq = r.plain(109);
    s.highMult = r.plain(110);
    s.highFreq = r.plain(111);
    s.modDepth = r.x(112);
    s.modRate = r.plain(113);
    s.earlyLevelDb = r.plain(114);
    s.lateLevelDb = r.plain(115);
    s.lowCut = r.plain(116);
    s.highCut = r.plain(117);
    s.width = 2.0 * r.x(118);
    s.duckAmountDb = r.plain(119);
    s.duckThresholdDb = r.plain(120);
    s.duckReleaseMs = r.plain(121);
    s.duckSource = r.item(122);
    s.freeze = r.on(123);
    s.outputDb = r.plain(124);
    s.bypass = r.on(1);
    s.roomDesigner = r.on(300);
    s.roomShape = r.item(301);
    s.roomWidth = r.plain(302);
    s.roomDepth = r.plain(303);
    s.roomHeight = r.plain(304);
    s.sourceX = r.x(305);
    s.sourceY = r.x(306);
    s.listenerX = r.x(307);
    s.listenerY = r.x(308);
    s.wallMaterial = r.item(309);
    s.floorMaterial = r.item(310);
    s.ceilingMaterial = r.item(311);
    s.drip = r.x(500);
    s.shimmer = r.x(516);
    s.shimmerPitch = r.item(517);
    s.gateTimeMs = r.plain(532);
    s.gateShapeDb = r.plain(533);
    return s;
}

double normalizedFromSettings(uint32_t id, const VbSettings& s) {
    const ParameterSpec* spec = findParameterSpec(id);
    if (!spec) return 0.0;
    auto fraction = [&](double f) { return spec->toNormalized(f * 100.0); };
    auto plain = [&](double p) { return spec->toNormalized(p); };
    auto item = [&](int32_t i) { return indexToNormalized(i, static_cast<int32_t>(spec->itemCount)); };
    auto flag = [](bool b) { return b ? 1.0 : 0.0; };
    switch (id) {
    case 100: return algorithmToNormalized(s.algorithm);
    case 101: return fraction(s.mix);
    case 102: return plain(s.predelayMs);
    case 103: return flag(s.predelaySync);
    case 104: return item(s.predelayNote);
    case 105: return plain(s.decay);
    case 106: return fraction(s.size);
    case 107: return fraction(s.diffusion);
    case 108: return plain(s.lowMult);
    case 109: return plain(s.lowFreq);
    case 110: return plain(s.highMult);
    case 111: return plain(s.highFreq);
    case 112: return fraction(s.modDepth);
    case 113: return plain(s.modRate);
    case 114: return plain(s.earlyLevelDb);
    case 115: return plain(s.lateLevelDb);
    case 116: return plain(s.lowCut);
    case 117: return plain(s.highCut);
    case 118: return fraction(s.width);
    case 119: return plain(s.duckAmountDb);
    case 120: return plain(s.duckThresholdDb);
    case 121: return plain(s.duckReleaseMs);
    case 122: return item(s.duckSource);
    case 123: return flag(s.freeze);
    case 124: return plain(s.outputDb);
    case 1: return flag(s.bypass);
    case 300: return flag(s.roomDesigner);
    case 301: return item(s.roomShape);
    case 302: return plain(s.roomWidth);
    case 303: return plain(s.roomDepth);
    case 304: return plain(s.roomHeight);
    case 305: return fraction(s.sourceX);
    case 306: return fraction(s.sourceY);
    case 307: return fraction(s.listenerX);
    case 308: return fraction(s.listenerY);
    case 309: return item(s.wallMaterial);
    case 310: return item(s.floorMaterial);
    case 311: return item(s.ceilingMaterial);
    case 500: return fraction(s.drip);
    case 516: return fraction(s.shimmer);
    case 517: return item(s.shimmerPitch);
    case 532: return plain(s.gateTimeMs);
    case 533: return plain(s.gateShapeDb);
    }
    return 0.0;
}

int32_t normalizedToAlgorithm(double x) { return listIndex(x, 8); }

double algorithmToNormalized(int32_t index) { return indexToNormalized(index, 8); }

int32_t legacyAlgorithmIndex(int32_t index) {
    static constexpr int32_t kNearest[8] = {0, 1, 2, 1, 0, 2, 1, 2};
    return index >= 0 && index < 8 ? kNearest[index] : index;
}

double legacyAlgorithmValue(int32_t index) {
    int32_t legacy = legacyAlgorithmIndex(index);
    return 0.5 * (legacy < 0 ? 0 : (legacy > 2 ? 2 : legacy));
}

int32_t algorithmFromLegacy(double x) { return listIndex(x, 3); }

}
