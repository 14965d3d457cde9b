/*
 * Checks the mapping between normalized parameter values, floats from 0 to 1, and the VbSettings
 * record in plain units, in both directions. settingsFromParameters is fed a default array in
 * which withValue replaces one entry, so a change in the record can be traced to that parameter.
 * normalizedFromSettings is tested on edited records and on round trips that store its results
 * through setParameterValue. The last tests cover conversion between the eight current algorithm
 * indices and the older three-entry list, and the impulse picked when Convolution has none
 * selected.
 */
#include "plugin/settings_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

using namespace PellionVB;

namespace {

// Starts from the parameter table's own defaults rather than from VbSettings, so comparing the two
// reveals a default changed in one place but not the other.
ParameterValues defaults() {
    ParameterValues v;
    resetParametersToDefaults(v);
    return v;
}

// Writes x straight into the array, past setParameterValue, so NaN and out-of-range values reach
// settingsFromParameters as they are. The id must have a table row, because the index is used
// unchecked.
VbSettings withValue(uint32_t id, float x) {
    ParameterValues v = defaults();
    v[static_cast<std::size_t>(parameterIndex(id))] = x;
    return settingsFromParameters(v);
}

// Stands for a broken host value; the tests expect it to land on the lowest entry, "off" or the
// range minimum.
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

}

TEST(SettingsFromParameters, DefaultsGiveTheDefaultRecord) {
    VbSettings s = settingsFromParameters(defaults());
    VbSettings d;
    // Output reaches 0 dB at 2/3 of its range, a fraction no float holds exactly, so demanding an
    // exact 0.0 catches a tiny rounding residue that a tolerance would hide.
    EXPECT_EQ(s.outputDb, 0.0);
    EXPECT_EQ(s.gateShapeDb, 0.0);
    // List indices and switches are whole values with no rounding, so they must match the default
    // record exactly.
    EXPECT_EQ(s.algorithm, d.algorithm);
    EXPECT_EQ(s.predelaySync, d.predelaySync);
    EXPECT_EQ(s.predelayNote, d.predelayNote);
    EXPECT_EQ(s.duckSource, d.duckSource);
    EXPECT_EQ(s.freeze, d.freeze);
    EXPECT_EQ(s.bypass, d.bypass);
    EXPECT_EQ(s.roomDesigner, d.roomDesigner);
    EXPECT_EQ(s.roomShape, d.roomShape);
    EXPECT_EQ(s.wallMaterial, d.wallMaterial);
    EXPECT_EQ(s.floorMaterial, d.floorMaterial);
    EXPECT_EQ(s.ceilingMaterial, d.ceilingMaterial);
    EXPECT_EQ(s.shimmerPitch, d.shimmerPitch);
    // Pointers to members let one loop compare all the double fields; the name serves only to
    // identify the field in a failure message.
    struct Field {
        const char* name;
        double VbSettings::*field;
    };
    const Field fields[] = {
        {"mix", &VbSettings::mix},           {"predelayMs", &VbSettings::predelayMs},
        {"decay", &VbSettings::decay},       {"size", &VbSettings::size},
        {"diffusion", &VbSettings::diffusion}, {"lowMult", &VbSettings::lowMult},
        {"lowFreq", &VbSettings::lowFreq},   {"highMult", &VbSettings::highMult},
        {"highFreq", &VbSettings::highFreq}, {"modDepth", &VbSettings::modDepth},
        {"modRate", &VbSettings::modRate},   {"earlyLevelDb", &VbSettings::earlyLevelDb},
        {"lateLevelDb", &VbSettings::lateLevelDb}, {"lowCut", &VbSettings::lowCut},
        {"highCut", &VbSettings::highCut},   {"width", &VbSettings::width},
        {"duckAmountDb", &VbSettings::duckAmountDb}, {"duckThresholdDb", &VbSettings::duckThresholdDb},
        {"duckReleaseMs", &VbSettings::duckReleaseMs}, {"roomWidth", &VbSettings::roomWidth},
        {"roomDepth", &VbSettings::roomDepth}, {"roomHeight", &VbSettings::roomHeight},
        {"sourceX", &VbSettings::sourceX},   {"sourceY", &VbSettings::sourceY},
        {"listenerX", &VbSettings::listenerX}, {"listenerY", &VbSettings::listenerY},
        {"drip", &VbSettings::drip},         {"shimmer", &VbSettings::shimmer},
        {"gateTimeMs", &VbSettings::gateTimeMs},
    };
    // The tolerance scales with the default and has a fixed floor. The decay default of 1.8 allows
    // 1.8e-6 + 1e-5 = 1.18e-5, and a default of 0 still gets 1e-5.
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        // Stored values are floats, so plain values agree to float precision.
        EXPECT_NEAR(s.*f.field, d.*f.field, 1e-6 * std::fabs(d.*f.field) + 1e-5);
    }
}

TEST(SettingsFromParameters, ListsTogglesAndFractions) {
    struct Case {
        const char* name;
        uint32_t id;
        float x;
        // Returning double lets list indices, switches and continuous fields share one comparison.
        std::function<double(const VbSettings&)> field;
        double want;
    };
    auto alg = [](const VbSettings& s) { return double(s.algorithm); };
    auto freeze = [](const VbSettings& s) { return double(s.freeze); };
    // The list rows follow min(n - 1, floor(x * n)), which cuts the range into n equal bands. With
    // eight algorithms, 0.124 * 8 = 0.992 gives entry 0, 0.125 * 8 = 1 gives entry 1, and 1.0
    // gives 8, held to 7. Switches turn on at exactly 0.5. NaN falls to the low end, which for
    // Decay is 0.1 s and not zero.
    const Case cases[] = {
        {"Algorithm 6/7 as float is Gated", 100, static_cast<float>(6.0 / 7.0), alg, 6},
        {"Algorithm 1.0 is Convolution", 100, 1.0f, alg, 7},
        {"Algorithm 0.124 is Plate", 100, 0.124f, alg, 0},
        {"Algorithm 0.125 is Room", 100, 0.125f, alg, 1},
        {"Algorithm NaN is Plate", 100, kNaNf, alg, 0},
        {"Algorithm above one is Convolution", 100, 3.0f, alg, 7},
        {"Algorithm below zero is Plate", 100, -1.0f, alg, 0},
        {"toggle at 0.5 is on", 123, 0.5f, freeze, 1},
        {"toggle at 0.4999 is off", 123, 0.4999f, freeze, 0},
        {"toggle NaN is off", 123, kNaNf, freeze, 0},
        {"Bypass on", 1, 1.0f, [](const VbSettings& s) { return double(s.bypass); }, 1},
        {"Predelay Sync on", 103, 0.75f, [](const VbSettings& s) { return double(s.predelaySync); }, 1},
        {"Room Designer on", 300, 0.5f, [](const VbSettings& s) { return double(s.roomDesigner); }, 1},
        {"Width 0.5 is factor 1", 118, 0.5f, [](const VbSettings& s) { return s.width; }, 1.0},
        {"Width 1 is factor 2", 118, 1.0f, [](const VbSettings& s) { return s.width; }, 2.0},
        {"Mix 1 is 1", 101, 1.0f, [](const VbSettings& s) { return s.mix; }, 1.0},
        {"Mix NaN is 0", 101, kNaNf, [](const VbSettings& s) { return s.mix; }, 0.0},
        {"Decay NaN is the minimum", 105, kNaNf, [](const VbSettings& s) { return s.decay; }, 0.1},
        {"Decay 1 is 20 s", 105, 1.0f, [](const VbSettings& s) { return s.decay; }, 20.0},
        {"Predelay 1 is 500 ms", 102, 1.0f, [](const VbSettings& s) { return s.predelayMs; }, 500.0},
        {"Duck Source 0.5 is Sidechain", 122, 0.5f, [](const VbSettings& s) { return double(s.duckSource); }, 1},
        {"Duck Source 0.49 is Input", 122, 0.49f, [](const VbSettings& s) { return double(s.duckSource); }, 0},
        {"Shimmer Pitch 1 is +24", 517, 1.0f, [](const VbSettings& s) { return double(s.shimmerPitch); }, 5},
        {"Predelay Note 0.99 is 1/4", 104, 0.99f, [](const VbSettings& s) { return double(s.predelayNote); }, 11},
        {"Output 1 is 12 dB", 124, 1.0f, [](const VbSettings& s) { return s.outputDb; }, 12.0},
        {"Gate Shape 0 is -24 dB", 533, 0.0f, [](const VbSettings& s) { return s.gateShapeDb; }, -24.0},
        {"Early Level 1 is 6 dB", 114, 1.0f, [](const VbSettings& s) { return s.earlyLevelDb; }, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Such a tight tolerance works because the continuous rows use only 0, 0.5, 1 or NaN, so
        // no float rounding of the input enters the result.
        EXPECT_NEAR(c.field(withValue(c.id, c.x)), c.want, 1e-12);
    }
}

// Each parameter moves its own field of the record and nothing else, and is read back from that field.
TEST(SettingsFromParameters, EveryParameterFeedsItsOwnField) {
    struct Field {
        uint32_t id;
        const char* name;
        // A plain function pointer is enough since the lambdas made by PVB_FIELD capture nothing.
        double (*get)(const VbSettings&);
    };
// The field name is used both as the accessor and, through #f, as the failure label, so the two
// cannot drift apart. The cast brings bool, integer and double fields to one type.
#define PVB_FIELD(id, f) {id, #f, [](const VbSettings& s) { return static_cast<double>(s.f); }}
    const Field fields[] = {
        PVB_FIELD(100, algorithm),     PVB_FIELD(101, mix),           PVB_FIELD(102, predelayMs),
        PVB_FIELD(103, predelaySync),  PVB_FIELD(104, predelayNote),  PVB_FIELD(105, decay),
        PVB_FIELD(106, size),          PVB_FIELD(107, diffusion),     PVB_FIELD(108, lowMult),
        PVB_FIELD(109, lowFreq),       PVB_FIELD(110, highMult),      PVB_FIELD(111, highFreq),
        PVB_FIELD(112, modDepth),      PVB_FIELD(113, modRate),       PVB_FIELD(114, earlyLevelDb),
        PVB_FIELD(115, lateLevelDb),   PVB_FIELD(116, lowCut),        PVB_FIELD(117, highCut),
        PVB_FIELD(118, width),         PVB_FIELD(119, duckAmountDb),  PVB_FIELD(120, duckThresholdDb),
        PVB_FIELD(121, duckReleaseMs), PVB_FIELD(122, duckSource),    PVB_FIELD(123, freeze),
        PVB_FIELD(124, outputDb),      PVB_FIELD(1, bypass),          PVB_FIELD(300, roomDesigner),
        PVB_FIELD(301, roomShape),     PVB_FIELD(302, roomWidth),     PVB_FIELD(303, roomDepth),
        PVB_FIELD(304, roomHeight),    PVB_FIELD(305, sourceX),       PVB_FIELD(306, sourceY),
        PVB_FIELD(307, listenerX),     PVB_FIELD(308, listenerY),     PVB_FIELD(309, wallMaterial),
        PVB_FIELD(310, floorMaterial), PVB_FIELD(311, ceilingMaterial), PVB_FIELD(500, drip),
        PVB_FIELD(516, shimmer),       PVB_FIELD(517, shimmerPitch),  PVB_FIELD(532, gateTimeMs),
        PVB_FIELD(533, gateShapeDb),
    };
#undef PVB_FIELD
    // A parameter added to the table without a row here stops the test at this point, so the
    // isolation check below cannot silently skip it.
    ASSERT_EQ(std::size(fields), kParameterCount);
    const VbSettings base = settingsFromParameters(defaults());
    for (const Field& target : fields) {
        // The spec supplies the default needed to pick a test value, and the null check must come
        // before it is dereferenced.
        const ParameterSpec* spec = findParameterSpec(target.id);
        ASSERT_NE(spec, nullptr) << target.name;
        SCOPED_TRACE(spec->title);
        // The far end of the range from the default, so every kind of row changes its field.
        const float x = defaultNormalized(*spec) > 0.5 ? 0.0f : 1.0f;
        // Freeze, for example, defaults to off, so x is 1; a parameter whose default lies above
        // 0.5 is sent to 0 instead.
        const VbSettings moved = withValue(target.id, x);
        // Comparing every field with the base record exposes two parameters wired to the same
        // field, as well as a parameter wired to the wrong one.
        for (const Field& other : fields) {
            if (&other == &target)
                EXPECT_NE(target.get(moved), target.get(base)) << other.name;
            else
                EXPECT_EQ(other.get(moved), other.get(base)) << other.name;
        }
        // The reverse mapping must read the same field. Together with the loop above, this catches
        // a pair of ids swapped in one direction only.
        EXPECT_NEAR(normalizedFromSettings(target.id, moved), x, 1e-6);
    }
}

// Hosts address entry k of an n-entry list as k / (n - 1), while selection uses n equal bands. The
// two agree because k / (n - 1) * n = k + k / (n - 1), which is never below k: for entry 6 of 8,
// 6/7 * 8 is about 6.86 and gives 6. The last entry reaches n and relies on the clamp.
TEST(SettingsFromParameters, HostListValuesSelectTheirEntry) {
    for (const ParameterSpec& spec : kParameterSpecs) {
        if (spec.kind != ParameterKind::List) continue;
        SCOPED_TRACE(spec.title);
        const uint32_t n = spec.itemCount;
        for (uint32_t k = 0; k < n; ++k) {
            // The division is done in double and then narrowed, so the rounding of a float host
            // value is part of the test. A list needs at least two entries, or the divisor would
            // be zero.
            float x = static_cast<float>(static_cast<double>(k) / (n - 1));
            VbSettings s = withValue(spec.id, x);
            // A list parameter with no case below leaves -1 here, which matches no entry, so a new
            // list must be added to the switch to pass.
            int32_t got = -1;
            switch (spec.id) {
            case 100: got = s.algorithm; break;
            case 104: got = s.predelayNote; break;
            case 122: got = s.duckSource; break;
            case 301: got = s.roomShape; break;
            case 309: got = s.wallMaterial; break;
            case 310: got = s.floorMaterial; break;
            case 311: got = s.ceilingMaterial; break;
            case 517: got = s.shimmerPitch; break;
            }
            EXPECT_EQ(got, static_cast<int32_t>(k)) << "entry " << k;
            // The way back starts from the whole index, so the result is k / (n - 1) in double
            // precision without the float rounding of x.
            EXPECT_DOUBLE_EQ(normalizedFromSettings(spec.id, s), static_cast<double>(k) / (n - 1));
        }
    }
}

TEST(NormalizedFromSettings, ClampsAndFallsBack) {
    struct Case {
        const char* name;
        uint32_t id;
        // Changes a default-constructed record. An empty edit therefore tests the default itself,
        // as with Decay 1.8 or Width 1.
        std::function<void(VbSettings&)> edit;
        double want;
    };
    // Out-of-range indices clamp to the first or last entry, and both NaN and an id with no table
    // row give 0. Decay is logarithmic from 0.1 to 20 s, so 1.8 s maps to log(1.8 / 0.1) / log(20
    // / 0.1), about 0.546. Hall must give 2/7, its place among eight entries, and not the 1.0 it
    // has in the old three-entry list.
    const Case cases[] = {
        {"Width 3 clamps to 1", 118, [](VbSettings& s) { s.width = 3.0; }, 1.0},
        {"Width 1 is 0.5", 118, [](VbSettings&) {}, 0.5},
        {"Algorithm 9 clamps to 1", 100, [](VbSettings& s) { s.algorithm = 9; }, 1.0},
        {"Algorithm -2 clamps to 0", 100, [](VbSettings& s) { s.algorithm = -2; }, 0.0},
        {"Algorithm Hall is 2/7, not the old value", 100, [](VbSettings& s) { s.algorithm = 2; }, 2.0 / 7.0},
        {"id without a row", 2, [](VbSettings&) {}, 0.0},
        {"NaN decay", 105, [](VbSettings& s) { s.decay = std::nan(""); }, 0.0},
        {"NaN fraction", 101, [](VbSettings& s) { s.mix = std::nan(""); }, 0.0},
        {"fraction above one", 305, [](VbSettings& s) { s.sourceX = 1.7; }, 1.0},
        {"Decay 1.8", 105, [](VbSettings&) {}, std::log(18.0) / std::log(200.0)},
        {"Freeze on", 123, [](VbSettings& s) { s.freeze = true; }, 1.0},
        {"Bypass off", 1, [](VbSettings&) {}, 0.0},
        {"Material 12 clamps to Foam", 310, [](VbSettings& s) { s.floorMaterial = 12; }, 1.0},
        {"Shimmer Pitch -1 clamps to -12", 517, [](VbSettings& s) { s.shimmerPitch = -1; }, 0.0},
        {"Output -0 dB", 124, [](VbSettings&) {}, 2.0 / 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case keeps one edit from leaking into the next.
        VbSettings s;
        c.edit(s);
        EXPECT_NEAR(normalizedFromSettings(c.id, s), c.want, 1e-12);
    }
}

TEST(NormalizedFromSettings, RoundTripsARecord) {
    VbSettings s;
    s.algorithm = 5;
    s.mix = 0.4;
    s.predelayMs = 42;
    s.predelaySync = true;
    s.predelayNote = 7;
    s.decay = 6.5;
    s.width = 1.5;
    s.earlyLevelDb = -12;
    s.duckSource = 1;
    s.freeze = true;
    s.outputDb = -3;
    s.roomDesigner = true;
    s.roomShape = 2;
    s.roomDepth = 30;
    s.ceilingMaterial = 6;
    s.shimmerPitch = 0;
    s.gateTimeMs = 120;
    s.gateShapeDb = 6;
    ParameterValues values;
    // This is the path a whole record takes into the parameter array: each value is computed in
    // double and then stored as a float.
    for (const ParameterSpec& spec : kParameterSpecs) setParameterValue(values, spec.id, normalizedFromSettings(spec.id, s));
    VbSettings back = settingsFromParameters(values);
    EXPECT_EQ(back.algorithm, 5);
    EXPECT_EQ(back.predelayNote, 7);
    EXPECT_TRUE(back.predelaySync);
    EXPECT_TRUE(back.freeze);
    EXPECT_TRUE(back.roomDesigner);
    EXPECT_EQ(back.roomShape, 2);
    EXPECT_EQ(back.ceilingMaterial, 6);
    EXPECT_EQ(back.shimmerPitch, 0);
    EXPECT_EQ(back.duckSource, 1);
    // Continuous fields return only to float precision. A fractional error grows with the width of
    // the range, so predelayMs with its 500 ms span is allowed 1e-4 where mix is allowed 1e-6.
    EXPECT_NEAR(back.mix, 0.4, 1e-6);
    EXPECT_NEAR(back.predelayMs, 42, 1e-4);
    EXPECT_NEAR(back.decay, 6.5, 1e-5);
    EXPECT_NEAR(back.width, 1.5, 1e-6);
    EXPECT_NEAR(back.earlyLevelDb, -12, 1e-5);
    EXPECT_NEAR(back.outputDb, -3, 1e-5);
    EXPECT_NEAR(back.roomDepth, 30, 1e-4);
    EXPECT_NEAR(back.gateTimeMs, 120, 1e-4);
    EXPECT_NEAR(back.gateShapeDb, 6, 1e-5);
}

TEST(LegacyAlgorithm, MapsToTheThreeOldEntries) {
    struct Case {
        int32_t index;
        int32_t legacyIndex;
        double legacyValue;
    };
    // Several current algorithms share one old entry: 1, 3 and 6 all become 1, whose old value is
    // 1 / 2 = 0.5. An index outside the list passes through legacyAlgorithmIndex unchanged, while
    // legacyAlgorithmValue clamps, so 9 stays 9 but gives 1.0.
    const Case cases[] = {
        {0, 0, 0.0}, {1, 1, 0.5}, {2, 2, 1.0}, {3, 1, 0.5}, {4, 0, 0.0},
        {5, 2, 1.0}, {6, 1, 0.5}, {7, 2, 1.0}, {9, 9, 1.0}, {-1, -1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(legacyAlgorithmIndex(c.index), c.legacyIndex);
        EXPECT_EQ(legacyAlgorithmValue(c.index), c.legacyValue);
    }
}

TEST(LegacyAlgorithm, ConvertsOldAndCurrentValues) {
    struct Case {
        double x;
        int32_t fromLegacy;
        int32_t current;
    };
    // The same number means different things in the two lists: 0.5 falls in band floor(0.5 * 3) =
    // 1 of the old one and floor(0.5 * 8) = 4 of the current one. A caller must know which list a
    // value came from.
    const Case cases[] = {
        {0.0, 0, 0}, {0.2, 0, 1}, {0.5, 1, 4}, {0.7, 2, 5}, {1.0, 2, 7}, {-3.0, 0, 0}, {std::nan(""), 0, 0}, {4.0, 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(algorithmFromLegacy(c.x), c.fromLegacy);
        EXPECT_EQ(normalizedToAlgorithm(c.x), c.current);
    }
    // Upgrading an old value takes both steps: old 0.5 becomes index 1, which is 1/7 on the
    // current scale.
    EXPECT_EQ(algorithmToNormalized(algorithmFromLegacy(0.5)), 1.0 / 7.0);
    EXPECT_EQ(algorithmToNormalized(algorithmFromLegacy(1.0)), 2.0 / 7.0);
    EXPECT_EQ(algorithmToNormalized(12), 1.0);
    EXPECT_EQ(algorithmToNormalized(-4), 0.0);
    // Narrowing to float must not push any of the eight entries into a neighbouring band.
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(normalizedToAlgorithm(static_cast<float>(algorithmToNormalized(i))), i);
}

TEST(WithDefaultImpulse, ConvolutionWithoutAResponsePlaysBuiltinZero) {
    using VbDsp::ImpulseSelection;
    struct Case {
        const char* name;
        ImpulseSelection selection;
        int32_t algorithm;
        ImpulseSelection want;
    };
    // The fields are kind, built-in index and path, where kind 0 selects nothing, 1 a built-in and
    // 2 a file. Replacement depends on kind 0 together with Convolution, and yields a clean {1, 0,
    // ""}: the leftover index 4 and stray path must not survive. Existing selections pass through
    // untouched.
    const Case cases[] = {
        {"none under Convolution", {}, VbDsp::kAlgorithmConvolution, {1, 0, ""}},
        {"a stray path goes with none", {0, 4, "/left/over.wav"}, VbDsp::kAlgorithmConvolution, {1, 0, ""}},
        {"none under Hall stays none", {}, VbDsp::kAlgorithmHall, {}},
        {"a built-in stays", {1, 3, ""}, VbDsp::kAlgorithmConvolution, {1, 3, ""}},
        {"a file stays", {2, 0, "/ir/room.wav"}, VbDsp::kAlgorithmConvolution, {2, 0, "/ir/room.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withDefaultImpulse(c.selection, c.algorithm), c.want);
    }
}
