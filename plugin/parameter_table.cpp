/*
 * Holds the table that describes each parameter once, with its range, default, value mapping and
 * settings field, and answers lookups by id. A row's position is also its index in
 * ParameterValues, so row order is part of the stored format; compile-time checks reject a table
 * that breaks it. Stored values are normalized, and each range row carries a pair of functions to
 * convert to and from plain units. Reads and writes by id go through parameterIndex, which turns
 * an unknown id into -1.
 */
#include "plugin/parameter_table.h"

#include <cmath>

namespace PellionVB {
namespace {

// NaN fails both comparisons and comes out as lo, so the inverse mappings below never pass it on.
double clampPlain(double p, double lo, double hi) { return p > hi ? hi : (p >= lo ? p : lo); }

double linearToPlain(double x, double lo, double hi) { return lo + (hi - lo) * clampNormalized(x); }
// Needs hi different from lo, or the division has a zero divisor.
double linearToNormalized(double p, double lo, double hi) { return (clampPlain(p, lo, hi) - lo) / (hi - lo); }

// Makes 0 dB exact. In -24..12 it lies at 2/3, which a float holds about 2e-8 too high; without
// the snap that would come out as roughly 7e-7 instead of 0.
double snappedToPlain(double x, double lo, double hi) {
    double p = linearToPlain(x, lo, hi);
    return std::fabs(p) < 1e-4 ? 0.0 : p;
}

// Equal steps of x multiply the value by equal factors, so low values get as much travel as high
// ones: 0.1..20 at x = 0.5 gives about 1.41. Both bounds must be above 0 for the ratio and the
// logarithm to work.
double expToPlain(double x, double lo, double hi) { return lo * std::pow(hi / lo, clampNormalized(x)); }
double expToNormalized(double p, double lo, double hi) {
    return std::log(clampPlain(p, lo, hi) / lo) / std::log(hi / lo);
}

// Gives short times finer control: 0.5 maps to 125, not 250.
double squareToPlain(double x) {
    double c = clampNormalized(x);
    return 500.0 * c * c;
}
// The inverse of squareToPlain; 18 gives about 0.19. The 500 stands in both functions and in the
// Predelay row, so the three must change together.
double squareToNormalized(double p) { return std::sqrt(clampPlain(p, 0.0, 500.0) / 500.0); }

constexpr const char* kDuckSourceItems[] = {"Input", "Sidechain"};
constexpr const char* kRoomShapeItems[] = {"Shoebox", "Fan", "Hexagon"};
constexpr const char* kShimmerPitchItems[] = {"-12", "+5", "+7", "+12", "+19", "+24"};

using S = VbSettings;

constexpr SettingsField plainField(double S::*field) { return {SettingsKind::Plain, field}; }
// Only for rows whose plain range starts at 0.
constexpr SettingsField fractionField(double S::*field) { return {SettingsKind::Fraction, field}; }

// Here lo, hi and def are in plain units. The bounds are also written into the mapping pair, so an
// edit to one must be made in the other. Range rows have no items and can all be automated.
constexpr ParameterSpec range(uint32_t id, const char* title, const char* units, double lo, double hi, double def,
                              uint32_t precision, ParameterMapping toPlain, ParameterMapping toNormalized,
                              SettingsField field) {
    return {id,      title, units, ParameterKind::Range, lo, hi, def, precision, toPlain, toNormalized,
            nullptr, 0,     0,     true,                 false, true, field};
}

// The default index is fixed at 0, so every toggle starts off. A settings field has slots for
// number, index and flag in that order; only the flag is filled here.
constexpr ParameterSpec toggle(uint32_t id, const char* title, bool S::*flag, bool inPreset = true,
                               bool isBypass = false) {
    return {id,      title,   "", ParameterKind::Toggle, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, true, isBypass,
            inPreset, {SettingsKind::Flag, nullptr, nullptr, flag}};
}

// The item count is taken from the array type, so adding a name to an array updates its row
// without further edits. That also changes the normalized position of the existing items, since
// these are spread over count - 1 steps.
template <std::size_t N>
constexpr ParameterSpec list(uint32_t id, const char* title, const char* const (&items)[N], uint32_t defaultIndex,
                             bool canAutomate, int32_t S::*index) {
    return {id,    title,       "",          ParameterKind::List, 0, 0, 0, 0, nullptr, nullptr, items,
            static_cast<uint32_t>(N), defaultIndex, canAutomate, false, true, {SettingsKind::Item, nullptr, index}};
}

}

// Each range row's pair of mappings, with its plain bounds fixed in.
#define PVB_LINEAR(lo, hi) [](double x) { return linearToPlain(x, lo, hi); }, [](double p) { return linearToNormalized(p, lo, hi); }
// The way back is plain linear: snapping moves a value by less than 1e-4, so it needs no inverse
// of its own.
#define PVB_SNAPPED(lo, hi) [](double x) { return snappedToPlain(x, lo, hi); }, [](double p) { return linearToNormalized(p, lo, hi); }
// The lambdas capture nothing because the bounds are pasted in as literals, which lets them
// convert to plain function pointers.
#define PVB_EXP(lo, hi) [](double x) { return expToPlain(x, lo, hi); }, [](double p) { return expToNormalized(p, lo, hi); }

using namespace ParamId;

// Rows must stay in storage order; a row put in the middle would shift the index of each one after
// it. List defaults are item numbers, not values: the 3 of Shimmer Pitch selects "+12". Freeze and
// Bypass are the two rows kept out of presets.
constexpr std::array<ParameterSpec, kParameterCount> kParameterSpecs = {{
    list(kAlgorithm, "Algorithm", VbDsp::kAlgorithmNames, 0, false, &S::algorithm),
    range(kMix, "Mix", "%", 0, 100, 100, 0, PVB_LINEAR(0.0, 100.0), fractionField(&S::mix)),
    range(kPredelay, "Predelay", "ms", 0, 500, 18, 1, squareToPlain, squareToNormalized, plainField(&S::predelayMs)),
    toggle(kPredelaySync, "Predelay Sync", &S::predelaySync),
    list(kPredelayNote, "Predelay Note", VbDsp::kPredelayNoteNames, 0, true, &S::predelayNote),
    range(kDecay, "Decay", "s", 0.1, 20, 1.8, 2, PVB_EXP(0.1, 20.0), plainField(&S::decay)),
    range(kSize, "Size", "%", 0, 100, 50, 0, PVB_LINEAR(0.0, 100.0), fractionField(&S::size)),
    range(kDiffusion, "Diffusion", "%", 0, 100, 75, 0, PVB_LINEAR(0.0, 100.0), fractionField(&S::diffusion)),
    range(kLowMult, "Low Mult", "x", 0.25, 4, 1, 2, PVB_EXP(0.25, 4.0), plainField(&S::lowMult)),
    range(kLowFreq, "Low Freq", "Hz", 50, 1000, 300, 0, PVB_EXP(50.0, 1000.0), plainField(&S::lowFreq)),
    range(kHighMult, "High Mult", "x", 0.1, 1.5, 0.6, 2, PVB_EXP(0.1, 1.5), plainField(&S::highMult)),
    range(kHighFreq, "High Freq", "Hz", 1000, 16000, 4500, 0, PVB_EXP(1000.0, 16000.0), plainField(&S::highFreq)),
    range(kModDepth, "Mod Depth", "%", 0, 100, 30, 0, PVB_LINEAR(0.0, 100.0), fractionField(&S::modDepth)),
    range(kModRate, "Mod Rate", "Hz", 0.05, 2, 0.5, 2, PVB_EXP(0.05, 2.0), plainField(&S::modRate)),
    range(kEarlyLevel, "Early Level", "dB", -60, 6, -60, 1, PVB_LINEAR(-60.0, 6.0), plainField(&S::earlyLevelDb)),
    range(kLateLevel, "Late Level", "dB", -60, 6, 0, 1, PVB_LINEAR(-60.0, 6.0), plainField(&S::lateLevelDb)),
    range(kLowCut, "Low Cut", "Hz", 10, 1000, 250, 0, PVB_EXP(10.0, 1000.0), plainField(&S::lowCut)),
    range(kHighCut, "High Cut", "Hz", 1000, 22000, 9000, 0, PVB_EXP(1000.0, 22000.0), plainField(&S::highCut)),
    range(kWidth, "Width", "%", 0, 200, 100, 0, PVB_LINEAR(0.0, 200.0), fractionField(&S::width)),
    range(kDuckAmount, "Duck Amount", "dB", 0, 24, 0, 1, PVB_LINEAR(0.0, 24.0), plainField(&S::duckAmountDb)),
    range(kDuckThreshold, "Duck Threshold", "dB", -60, 0, -30, 1, PVB_LINEAR(-60.0, 0.0),
          plainField(&S::duckThresholdDb)),
    range(kDuckRelease, "Duck Release", "ms", 10, 2000, 150, 0, PVB_EXP(10.0, 2000.0), plainField(&S::duckReleaseMs)),
    list(kDuckSource, "Duck Source", kDuckSourceItems, 0, true, &S::duckSource),
    toggle(kFreeze, "Freeze", &S::freeze, false),
    range(kOutput, "Output", "dB", -24, 12, 0, 1, PVB_SNAPPED(-24.0, 12.0), plainField(&S::outputDb)),
    toggle(kBypass, "Bypass", &S::bypass, false, true),
    toggle(kRoomDesigner, "Room Designer", &S::roomDesigner),
    list(kRoomShape, "Room Shape", kRoomShapeItems, 0, false, &S::roomShape),
    range(kRoomWidth, "Room Width", "m", 2, 40, 9, 1, PVB_EXP(2.0, 40.0), plainField(&S::roomWidth)),
    range(kRoomDepth, "Room Depth", "m", 2, 60, 12, 1, PVB_EXP(2.0, 60.0), plainField(&S::roomDepth)),
    range(kRoomHeight, "Room Height", "m", 2, 20, 4, 1, PVB_EXP(2.0, 20.0), plainField(&S::roomHeight)),
    range(kSourceX, "Source X", "%", 0, 100, 50, 0, PVB_LINEAR(0.0, 100.0), fractionField(&S::sourceX)),
    range(kSourceY, "Source Y", "%", 0, 100, 25, 0, PVB_LINEAR(0.0, 100.0), fractionField(&S::sourceY)),
    range(kListenerX, "Listener X", "%", 0, 100, 50, 0, PVB_LINEAR(0.0, 100.0), fractionField(&S::listenerX)),
    range(kListenerY, "Listener Y", "%", 0, 100, 65, 0, PVB_LINEAR(0.0, 100.0), fractionField(&S::listenerY)),
    list(kWallMaterial, "Wall Material", VbDsp::kMaterialNames, 2, false, &S::wallMaterial),
    list(kFloorMaterial, "Floor Material", VbDsp::kMaterialNames, 3, false, &S::floorMaterial),
    list(kCeilingMaterial, "Ceiling Material", VbDsp::kMaterialNames, 2, false, &S::ceilingMaterial),
    range(kSpringDrip, "Spring Drip", "%", 0, 100, 60, 0, PVB_LINEAR(0.0, 100.0), fractionField(&S::drip)),
    range(kShimmer, "Shimmer", "%", 0, 100, 50, 0, PVB_LINEAR(0.0, 100.0), fractionField(&S::shimmer)),
    list(kShimmerPitch, "Shimmer Pitch", kShimmerPitchItems, 3, false, &S::shimmerPitch),
    range(kGateTime, "Gate Time", "ms", 60, 1000, 300, 0, PVB_EXP(60.0, 1000.0), plainField(&S::gateTimeMs)),
    range(kGateShape, "Gate Shape", "dB", -24, 18, 0, 1, PVB_SNAPPED(-24.0, 18.0), plainField(&S::gateShapeDb)),
}};

#undef PVB_LINEAR
#undef PVB_SNAPPED
#undef PVB_EXP

namespace {

// Sizes the lookup array below, so a new highest id needs no other change there.
constexpr uint32_t largestId() {
    uint32_t largest = 0;
    for (const ParameterSpec& spec : kParameterSpecs) largest = spec.id > largest ? spec.id : largest;
    return largest;
}

// Table index by id; -1 where no row has the id.
constexpr auto kIndexOfId = [] {
    // An int8_t entry reaches 127, which limits the table to 128 rows. If two rows share an id,
    // the later one overwrites the earlier.
    std::array<int8_t, largestId() + 1> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < kParameterSpecs.size(); ++i) index[kParameterSpecs[i].id] = static_cast<int8_t>(i);
    return index;
}();

// The storage index stored formats rely on: 100..124 first, then Bypass, then the second-generation ids.
constexpr bool storageOrderHolds() {
    // Walks each id up to the largest, gaps included, so an id that belongs to no group must map
    // to -1. Id 102, for example, has to be row 2.
    for (uint32_t id = 0; id < kIndexOfId.size(); ++id) {
        int32_t expected = -1;
        if (id >= kAlgorithm && id <= kOutput) expected = static_cast<int32_t>(id - kAlgorithm);
        if (id == kBypass) expected = 25;
        // The position in kFormat2ParameterIds sets the row: its first id must be row 26, directly
        // after Bypass. That list and the table have to be extended in the same order.
        for (std::size_t i = 0; i < kFormat2ParameterIds.size(); ++i)
            if (kFormat2ParameterIds[i] == id) expected = 26 + static_cast<int32_t>(i);
        if (kIndexOfId[id] != expected) return false;
    }
    return true;
}
static_assert(storageOrderHolds(), "rows out of storage order, or an id twice");

// Each row must carry the member pointer its kind uses, so a mismatch stops the build. A Fraction
// field also needs a range that starts at 0.
constexpr bool fieldsMatchKinds() {
    for (const ParameterSpec& spec : kParameterSpecs) {
        const SettingsField& f = spec.field;
        // Starting from false means a kind without a case here is rejected too.
        bool ok = false;
        switch (spec.kind) {
        case ParameterKind::Range:
            ok = f.number && (f.kind == SettingsKind::Plain || (f.kind == SettingsKind::Fraction && spec.min == 0));
            break;
        case ParameterKind::Toggle: ok = f.flag && f.kind == SettingsKind::Flag; break;
        case ParameterKind::List: ok = f.index && f.kind == SettingsKind::Item; break;
        }
        if (!ok) return false;
    }
    return true;
}
static_assert(fieldsMatchKinds(), "a row without a settings field of its kind");

}

// Puts the three kinds of default on one 0..1 scale. Range rows go through their own mapping, so
// Decay's 1.8 s becomes about 0.545; a list gives index / last, so item 3 of 6 is 3 / 5 = 0.6.
double defaultNormalized(const ParameterSpec& spec) {
    switch (spec.kind) {
    case ParameterKind::Range:
        return spec.toNormalized(spec.defaultValue);
    case ParameterKind::Toggle:
        return spec.defaultIndex != 0 ? 1.0 : 0.0;
    case ParameterKind::List:
        // One item would make last 0 and divide by zero; no items would wrap the unsigned
        // subtraction to a huge number.
        if (spec.itemCount < 2) return 0.0;
        {
            uint32_t last = spec.itemCount - 1;
            // A default past the end selects the last item, which keeps the result within 0..1.
            uint32_t index = spec.defaultIndex > last ? last : spec.defaultIndex;
            return static_cast<double>(index) / static_cast<double>(last);
        }
    }
    return 0.0;
}

// Returns null for an unknown id. Otherwise the pointer refers to the constant table and stays
// valid while the program runs.
const ParameterSpec* findParameterSpec(uint32_t id) {
    const int32_t index = parameterIndex(id);
    return index < 0 ? nullptr : &kParameterSpecs[static_cast<std::size_t>(index)];
}

bool isFormat2Parameter(uint32_t id) {
    for (uint32_t f : kFormat2ParameterIds)
        if (f == id) return true;
    return false;
}

// The bounds check covers ids above the largest; gaps below it already hold -1.
int32_t parameterIndex(uint32_t id) { return id < kIndexOfId.size() ? kIndexOfId[id] : -1; }

// An unknown id reads as 0, the same as a stored 0; parameterIndex tells the two apart.
float parameterValue(const ParameterValues& values, uint32_t id) {
    int32_t index = parameterIndex(id);
    return index < 0 ? 0.0f : values[static_cast<std::size_t>(index)];
}

bool setParameterValue(ParameterValues& values, uint32_t id, double x) {
    int32_t index = parameterIndex(id);
    // Infinity and NaN are refused before any clamping, so the old value stays and the caller gets
    // false.
    if (index < 0 || !std::isfinite(x)) return false;
    // Narrowed to float, so a value read back can differ from x in the last digits.
    values[static_cast<std::size_t>(index)] = static_cast<float>(clampNormalized(x));
    return true;
}

// Overwrites each stored value, including Freeze and Bypass, which presets leave out.
void resetParametersToDefaults(ParameterValues& values) {
    for (const ParameterSpec& spec : kParameterSpecs) setParameterValue(values, spec.id, defaultNormalized(spec));
}

}
