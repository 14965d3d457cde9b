/*
 * Holds the one table that describes every host parameter, and the lookups that work from it. Each
 * row ties an id to its titles, range or items, default, mappings between normalized and plain
 * values, settings field and the algorithms that use it. A row's position is also its index in
 * ParameterValues, so kIndexOfId, built from the table at compile time, leads from an id to both
 * the row and the stored value. Static assertions stop the build when the row order, a settings
 * field or a key breaks the rules. Stored values are normalized floats; plain values arise only
 * through a row's mappings.
 */
#include "plugin/parameter_table.h"

#include <cmath>
#include <initializer_list>

namespace PellionVB {
namespace {

// Written so that NaN fails both comparisons and comes out as lo.
double clampPlain(double p, double lo, double hi) { return p > hi ? hi : (p >= lo ? p : lo); }

double linearToPlain(double x, double lo, double hi) { return lo + (hi - lo) * clampNormalized(x); }
// Clamps in plain units first, so an input outside the range lands on an end. lo and hi must
// differ, or this divides by zero.
double linearToNormalized(double p, double lo, double hi) { return (clampPlain(p, lo, hi) - lo) / (hi - lo); }

// For ranges that cross zero. Values are stored as floats, so 0 dB in -24..12, normalized 2/3,
// comes back as roughly 0.0000007; the snap makes it exactly 0. The way back needs no counterpart
// and uses linearToNormalized.
double snappedToPlain(double x, double lo, double hi) {
    double p = linearToPlain(x, lo, hi);
    return std::fabs(p) < 1e-4 ? 0.0 : p;
}

// Equal steps of x multiply the value by equal factors, so the middle is the geometric mean: for
// 0.1..20 an x of 0.5 gives about 1.41. Both bounds must be above 0, as the ratio and the
// logarithm depend on it.
double expToPlain(double x, double lo, double hi) { return lo * std::pow(hi / lo, clampNormalized(x)); }
double expToNormalized(double p, double lo, double hi) {
    return std::log(clampPlain(p, lo, hi) / lo) / std::log(hi / lo);
}

// A quadratic taper over 0..500 that gives the low end more travel: 0.5 maps to 125, and the
// default of 18 sits at about 0.19. An exponential mapping could not be used here because the
// range starts at 0.
double squareToPlain(double x) {
    double c = clampNormalized(x);
    return 500.0 * c * c;
}
double squareToNormalized(double p) { return std::sqrt(clampPlain(p, 0.0, 500.0) / 500.0); }

// The order of the items is the meaning of the stored index, and the item count sets the spacing
// of the normalized values, so adding or moving an item changes what saved values select.
constexpr const char* kDuckSourceItems[] = {"Input", "Sidechain"};
constexpr const char* kRoomShapeItems[] = {"Shoebox", "Fan", "Hexagon"};
constexpr const char* kShimmerPitchItems[] = {"-12", "+5", "+7", "+12", "+19", "+24"};

using S = VbSettings;

// The member pointer names the VbSettings field that the row feeds; fieldsMatchKinds checks that
// its type and kind suit the row.
constexpr SettingsField plainField(double S::*field) { return {SettingsKind::Plain, field}; }
// Only for rows whose plain range starts at 0.
constexpr SettingsField fractionField(double S::*field) { return {SettingsKind::Fraction, field}; }

// The default of every row: one use without a condition and an empty second one. usedBy replaces
// both.
constexpr ParameterUses kEveryAlgorithm = {{{kAllAlgorithms, UseCondition::Always}, {}}};

// The initializers are positional and must follow the member order of ParameterSpec. Range rows
// can be automated and belong to presets; they have no items, so the three entries after the
// mappings are empty.
constexpr ParameterSpec range(uint32_t id, const char* key, const char* title, const char* units, double lo,
                              double hi, double def, uint32_t precision, ParameterMapping toPlain,
                              ParameterMapping toNormalized, SettingsField field) {
    return {id,      title, units, ParameterKind::Range, lo,    hi,   def,   precision, toPlain, toNormalized,
            nullptr, 0,     0,     true,                 false, true, field, key,       kEveryAlgorithm};
}

// The default index is fixed at 0, so every toggle starts off. Freeze and Bypass pass false for
// inPreset, which marks them as not part of a preset.
constexpr ParameterSpec toggle(uint32_t id, const char* key, const char* title, bool S::*flag, bool inPreset = true,
                               bool isBypass = false) {
    return {id,       title, "", ParameterKind::Toggle, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, true, isBypass,
            inPreset, {SettingsKind::Flag, nullptr, nullptr, flag}, key, kEveryAlgorithm};
}

// Taking the array by reference lets N come from the array itself, so the item count cannot fall
// out of step with the names.
template <std::size_t N>
constexpr ParameterSpec list(uint32_t id, const char* key, const char* title, const char* const (&items)[N],
                             uint32_t defaultIndex, bool canAutomate, int32_t S::*index) {
    return {id,    title, "", ParameterKind::List, 0, 0, 0, 0, nullptr, nullptr, items, static_cast<uint32_t>(N),
            defaultIndex, canAutomate, false, true, {SettingsKind::Item, nullptr, index}, key, kEveryAlgorithm};
}

// A row that only some algorithms, or only one setting of the switches, make use of.
constexpr ParameterSpec usedBy(ParameterSpec spec, ParameterUse use, ParameterUse other = {}) {
    // Works on a copy and overwrites both uses, so the unconditional use given by range, toggle or
    // list does not survive beside the narrower one.
    spec.uses = {use, other};
    return spec;
}

// Folds the list into a mask with one bit per algorithm, the form in which ParameterUse keeps its
// algorithms.
constexpr uint32_t algorithms(std::initializer_list<VbDsp::Algorithm> list) {
    uint32_t bits = 0;
    for (VbDsp::Algorithm a : list) bits |= algorithmBit(a);
    return bits;
}

using namespace VbDsp;
// The feedback tanks: the FDN algorithms and the spring.
constexpr ParameterUse kTank = {algorithms({kAlgorithmPlate, kAlgorithmRoom, kAlgorithmHall, kAlgorithmChamber,
                                            kAlgorithmSpring, kAlgorithmShimmer})};
// The slots that take early reflections from the Room Designer.
constexpr uint32_t kRoomDesignerAlgorithms =
    algorithms({kAlgorithmPlate, kAlgorithmRoom, kAlgorithmHall, kAlgorithmChamber, kAlgorithmShimmer});
// The switch row itself carries no RoomDesignerOn condition; with it, the switch would count as
// unused exactly while it is off. The rows that it governs use kRoom instead.
constexpr ParameterUse kRoomDesignerSwitch = {kRoomDesignerAlgorithms};
constexpr ParameterUse kRoom = {kRoomDesignerAlgorithms, UseCondition::RoomDesignerOn};
// Plate has no early reflections of its own, only the Room Designer's.
constexpr ParameterUse kOwnEarly = {algorithms({kAlgorithmRoom, kAlgorithmHall, kAlgorithmChamber, kAlgorithmShimmer})};
// Predelay and Predelay Note carry opposite conditions, so just one of them is in use for a given
// state of Predelay Sync.
constexpr ParameterUse kFreePredelay = {kAllAlgorithms, UseCondition::PredelaySyncOff};
constexpr ParameterUse kSyncedPredelay = {kAllAlgorithms, UseCondition::PredelaySyncOn};
constexpr ParameterUse only(VbDsp::Algorithm a) { return {algorithmBit(a)}; }

}

// Each range row's pair of mappings, with its plain bounds fixed in.
#define PVB_LINEAR(lo, hi) [](double x) { return linearToPlain(x, lo, hi); }, [](double p) { return linearToNormalized(p, lo, hi); }
// Each macro expands to two arguments, toPlain and toNormalized. The lambdas capture nothing and
// so fit a constexpr table. The bounds stand twice in a row, as its lo and hi and as the macro's
// arguments; keep them equal, since no assertion compares them.
#define PVB_SNAPPED(lo, hi) [](double x) { return snappedToPlain(x, lo, hi); }, [](double p) { return linearToNormalized(p, lo, hi); }
#define PVB_EXP(lo, hi) [](double x) { return expToPlain(x, lo, hi); }, [](double p) { return expToNormalized(p, lo, hi); }

using namespace ParamId;

// Row order is storage order: a new parameter goes at the end, with its id at the end of
// kFormat2ParameterIds. Defaults of range rows are plain values, those of list rows are item
// indices. Early Level is the one row with two uses: Plate is missing from kOwnEarly, so only
// kRoom covers it, and that needs the Room Designer on.
constexpr std::array<ParameterSpec, kParameterCount> kParameterSpecs = {{
    list(kAlgorithm, "algorithm", "Algorithm", VbDsp::kAlgorithmNames, 0, false, &S::algorithm),
    range(kMix, "mix", "Mix", "%", 0, 100, 100, 0, PVB_LINEAR(0.0, 100.0), fractionField(&S::mix)),
    usedBy(range(kPredelay, "predelay", "Predelay", "ms", 0, 500, 18, 1, squareToPlain, squareToNormalized,
           plainField(&S::predelayMs)), kFreePredelay),
    toggle(kPredelaySync, "predelaySync", "Predelay Sync", &S::predelaySync),
    usedBy(list(kPredelayNote, "predelayNote", "Predelay Note", VbDsp::kPredelayNoteNames, 0, true, &S::predelayNote),
           kSyncedPredelay),
    usedBy(range(kDecay, "decay", "Decay", "s", 0.1, 20, 1.8, 2, PVB_EXP(0.1, 20.0), plainField(&S::decay)), kTank),
    usedBy(range(kSize, "size", "Size", "%", 0, 100, 50, 0, PVB_LINEAR(0.0, 100.0), fractionField(&S::size)), kTank),
    usedBy(range(kDiffusion, "diffusion", "Diffusion", "%", 0, 100, 75, 0, PVB_LINEAR(0.0, 100.0),
           fractionField(&S::diffusion)), kTank),
    usedBy(range(kLowMult, "lowMult", "Low Mult", "x", 0.25, 4, 1, 2, PVB_EXP(0.25, 4.0), plainField(&S::lowMult)),
           kTank),
    usedBy(range(kLowFreq, "lowFreq", "Low Freq", "Hz", 50, 1000, 300, 0, PVB_EXP(50.0, 1000.0),
           plainField(&S::lowFreq)), kTank),
    usedBy(range(kHighMult, "highMult", "High Mult", "x", 0.1, 1.5, 0.6, 2, PVB_EXP(0.1, 1.5),
           plainField(&S::highMult)), kTank),
    usedBy(range(kHighFreq, "highFreq", "High Freq", "Hz", 1000, 16000, 4500, 0, PVB_EXP(1000.0, 16000.0),
           plainField(&S::highFreq)), kTank),
    usedBy(range(kModDepth, "modDepth", "Mod Depth", "%", 0, 100, 30, 0, PVB_LINEAR(0.0, 100.0),
           fractionField(&S::modDepth)), kTank),
    usedBy(range(kModRate, "modRate", "Mod Rate", "Hz", 0.05, 2, 0.5, 2, PVB_EXP(0.05, 2.0), plainField(&S::modRate)),
           kTank),
    usedBy(range(kEarlyLevel, "earlyLevel", "Early Level", "dB", -60, 6, -60, 1, PVB_LINEAR(-60.0, 6.0),
           plainField(&S::earlyLevelDb)), kOwnEarly, kRoom),
    range(kLateLevel, "lateLevel", "Late Level", "dB", -60, 6, 0, 1, PVB_LINEAR(-60.0, 6.0),
          plainField(&S::lateLevelDb)),
    range(kLowCut, "lowCut", "Low Cut", "Hz", 10, 1000, 250, 0, PVB_EXP(10.0, 1000.0), plainField(&S::lowCut)),
    range(kHighCut, "highCut", "High Cut", "Hz", 1000, 22000, 9000, 0, PVB_EXP(1000.0, 22000.0),
          plainField(&S::highCut)),
    range(kWidth, "width", "Width", "%", 0, 200, 100, 0, PVB_LINEAR(0.0, 200.0), fractionField(&S::width)),
    range(kDuckAmount, "duckAmount", "Duck Amount", "dB", 0, 24, 0, 1, PVB_LINEAR(0.0, 24.0),
          plainField(&S::duckAmountDb)),
    range(kDuckThreshold, "duckThreshold", "Duck Threshold", "dB", -60, 0, -30, 1, PVB_LINEAR(-60.0, 0.0),
          plainField(&S::duckThresholdDb)),
    range(kDuckRelease, "duckRelease", "Duck Release", "ms", 10, 2000, 150, 0, PVB_EXP(10.0, 2000.0),
          plainField(&S::duckReleaseMs)),
    list(kDuckSource, "duckSource", "Duck Source", kDuckSourceItems, 0, true, &S::duckSource),
    toggle(kFreeze, "freeze", "Freeze", &S::freeze, false),
    range(kOutput, "output", "Output", "dB", -24, 12, 0, 1, PVB_SNAPPED(-24.0, 12.0), plainField(&S::outputDb)),
    toggle(kBypass, "bypass", "Bypass", &S::bypass, false, true),
    usedBy(toggle(kRoomDesigner, "roomDesigner", "Room Designer", &S::roomDesigner), kRoomDesignerSwitch),
    usedBy(list(kRoomShape, "roomShape", "Room Shape", kRoomShapeItems, 0, false, &S::roomShape), kRoom),
    usedBy(range(kRoomWidth, "roomWidth", "Room Width", "m", 2, 40, 9, 1, PVB_EXP(2.0, 40.0),
           plainField(&S::roomWidth)), kRoom),
    usedBy(range(kRoomDepth, "roomDepth", "Room Depth", "m", 2, 60, 12, 1, PVB_EXP(2.0, 60.0),
           plainField(&S::roomDepth)), kRoom),
    usedBy(range(kRoomHeight, "roomHeight", "Room Height", "m", 2, 20, 4, 1, PVB_EXP(2.0, 20.0),
           plainField(&S::roomHeight)), kRoom),
    usedBy(range(kSourceX, "sourceX", "Source X", "%", 0, 100, 50, 0, PVB_LINEAR(0.0, 100.0),
           fractionField(&S::sourceX)), kRoom),
    usedBy(range(kSourceY, "sourceY", "Source Y", "%", 0, 100, 25, 0, PVB_LINEAR(0.0, 100.0),
           fractionField(&S::sourceY)), kRoom),
    usedBy(range(kListenerX, "listenerX", "Listener X", "%", 0, 100, 50, 0, PVB_LINEAR(0.0, 100.0),
           fractionField(&S::listenerX)), kRoom),
    usedBy(range(kListenerY, "listenerY", "Listener Y", "%", 0, 100, 65, 0, PVB_LINEAR(0.0, 100.0),
           fractionField(&S::listenerY)), kRoom),
    usedBy(list(kWallMaterial, "wallMaterial", "Wall Material", VbDsp::kMaterialNames, 2, false, &S::wallMaterial),
           kRoom),
    usedBy(list(kFloorMaterial, "floorMaterial", "Floor Material", VbDsp::kMaterialNames, 3, false, &S::floorMaterial),
           kRoom),
    usedBy(list(kCeilingMaterial, "ceilingMaterial", "Ceiling Material", VbDsp::kMaterialNames, 2, false,
           &S::ceilingMaterial), kRoom),
    usedBy(range(kSpringDrip, "springDrip", "Spring Drip", "%", 0, 100, 60, 0, PVB_LINEAR(0.0, 100.0),
           fractionField(&S::drip)), only(kAlgorithmSpring)),
    usedBy(range(kShimmer, "shimmer", "Shimmer", "%", 0, 100, 50, 0, PVB_LINEAR(0.0, 100.0),
           fractionField(&S::shimmer)), only(kAlgorithmShimmer)),
    usedBy(list(kShimmerPitch, "shimmerPitch", "Shimmer Pitch", kShimmerPitchItems, 3, false, &S::shimmerPitch),
           only(kAlgorithmShimmer)),
    usedBy(range(kGateTime, "gateTime", "Gate Time", "ms", 60, 1000, 300, 0, PVB_EXP(60.0, 1000.0),
           plainField(&S::gateTimeMs)), only(kAlgorithmGated)),
    usedBy(range(kGateShape, "gateShape", "Gate Shape", "dB", -24, 18, 0, 1, PVB_SNAPPED(-24.0, 18.0),
           plainField(&S::gateShapeDb)), only(kAlgorithmGated)),
}};

#undef PVB_LINEAR
#undef PVB_SNAPPED
#undef PVB_EXP

namespace {

// Sizes kIndexOfId, so that each id in the table can be used directly as a subscript.
constexpr uint32_t largestId() {
    uint32_t largest = 0;
    for (const ParameterSpec& spec : kParameterSpecs) largest = spec.id > largest ? spec.id : largest;
    return largest;
}

// Table index by id; -1 where no row has the id.
constexpr auto kIndexOfId = [] {
    // The extra entry makes room for the largest id itself. int8_t can hold row numbers up to 127,
    // with -1 left for the gaps between ids.
    std::array<int8_t, largestId() + 1> index{};
    index.fill(-1);
    // If two rows had the same id, only the later one would be reachable through the index.
    for (std::size_t i = 0; i < kParameterSpecs.size(); ++i) index[kParameterSpecs[i].id] = static_cast<int8_t>(i);
    return index;
}();

// The storage index stored formats rely on: 100..124 first, then Bypass, then the second-generation ids.
constexpr bool storageOrderHolds() {
    // Goes over the ids rather than the rows, so it also catches a row whose id has no assigned
    // place: there -1 is expected and a real index is found.
    for (uint32_t id = 0; id < kIndexOfId.size(); ++id) {
        int32_t expected = -1;
        // The first id maps to 0 and kOutput, 24 ids later, to 24. Bypass follows at 25, and the
        // first entry of kFormat2ParameterIds lands on 26.
        if (id >= kAlgorithm && id <= kOutput) expected = static_cast<int32_t>(id - kAlgorithm);
        if (id == kBypass) expected = 25;
        for (std::size_t i = 0; i < kFormat2ParameterIds.size(); ++i)
            if (kFormat2ParameterIds[i] == id) expected = 26 + static_cast<int32_t>(i);
        if (kIndexOfId[id] != expected) return false;
    }
    return true;
}
static_assert(storageOrderHolds(), "rows out of storage order, or an id twice");

// Checks that the member pointer for the row's kind is set and that the field's kind agrees. A
// Fraction field also needs a minimum of 0: Width, 0..200, passes, while Late Level, which starts
// at -60, has to be Plain. ok starts false, so a kind without a case fails too.
constexpr bool fieldsMatchKinds() {
    for (const ParameterSpec& spec : kParameterSpecs) {
        const SettingsField& f = spec.field;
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

constexpr bool sameText(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Accepts ASCII letters, digits and underscores, with no digit in front. An empty key fails too,
// because its terminator is not a letter.
constexpr bool isIdentifier(const char* key) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!key || !letter(*key)) return false;
    for (++key; *key; ++key)
        if (!letter(*key) && !(*key >= '0' && *key <= '9')) return false;
    return true;
}

// Compares each key with the ones before it. The identifier check comes first, so a null key is
// rejected before sameText could read through it.
constexpr bool keysAreUniqueIdentifiers() {
    for (std::size_t i = 0; i < kParameterSpecs.size(); ++i) {
        if (!isIdentifier(kParameterSpecs[i].key)) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (sameText(kParameterSpecs[i].key, kParameterSpecs[j].key)) return false;
    }
    return true;
}
static_assert(keysAreUniqueIdentifiers(), "a row's page key is missing, twice or not an identifier");

}

// Turns the row's default into the normalized form that ParameterValues stores. A range goes
// through its own mapping, so 18 ms of predelay becomes about 0.19. A list spreads its items
// evenly over 0..1: index 3 of the six shimmer pitches gives 3/5, or 0.6.
double defaultNormalized(const ParameterSpec& spec) {
    switch (spec.kind) {
    case ParameterKind::Range:
        return spec.toNormalized(spec.defaultValue);
    case ParameterKind::Toggle:
        return spec.defaultIndex != 0 ? 1.0 : 0.0;
    case ParameterKind::List:
        // A single item would make the divisor below zero.
        if (spec.itemCount < 2) return 0.0;
        {
            uint32_t last = spec.itemCount - 1;
            uint32_t index = spec.defaultIndex > last ? last : spec.defaultIndex;
            return static_cast<double>(index) / static_cast<double>(last);
        }
    }
    return 0.0;
}

// The pointer leads into the static table, so it stays valid and the caller does not own it; an id
// without a row gives null.
const ParameterSpec* findParameterSpec(uint32_t id) {
    const int32_t index = parameterIndex(id);
    return index < 0 ? nullptr : &kParameterSpecs[static_cast<std::size_t>(index)];
}

// Tells the second-generation ids from the first 25 and Bypass, all of which give false.
bool isFormat2Parameter(uint32_t id) {
    for (uint32_t f : kFormat2ParameterIds)
        if (f == id) return true;
    return false;
}

// The bound is tested before the lookup because callers may pass arbitrary ids. Ids past the
// largest and gaps inside the array both give -1, and the functions around this one rely on that
// for unknown ids.
int32_t parameterIndex(uint32_t id) { return id < kIndexOfId.size() ? kIndexOfId[id] : -1; }

// An unknown id reads as 0, which looks the same as a stored 0; use parameterIndex where the
// difference matters.
float parameterValue(const ParameterValues& values, uint32_t id) {
    int32_t index = parameterIndex(id);
    return index < 0 ? 0.0f : values[static_cast<std::size_t>(index)];
}

// NaN and infinity are refused before the clamp, so the stored value keeps its old content. True
// means that the id exists and the value was stored, not that it changed.
bool setParameterValue(ParameterValues& values, uint32_t id, double x) {
    int32_t index = parameterIndex(id);
    if (index < 0 || !std::isfinite(x)) return false;
    values[static_cast<std::size_t>(index)] = static_cast<float>(clampNormalized(x));
    return true;
}

// Covers every row, including those outside presets, so Freeze and Bypass are switched off as
// well. Going through setParameterValue gives defaults the same clamping and float rounding as any
// other value.
void resetParametersToDefaults(ParameterValues& values) {
    for (const ParameterSpec& spec : kParameterSpecs) setParameterValue(values, spec.id, defaultNormalized(spec));
}

}
