/*
 * Checks the parameter table row by row, then the value store built on it. Ids, flags, list items,
 * ranges and mappings are written out again here as literals, so a changed row fails until its
 * expectation changes with it. The mapping tests go through each row's toPlain and toNormalized
 * functions. The store tests use ParameterValues, an array of floats in table order that is
 * addressed by id through parameterIndex.
 */
#include "plugin/parameter_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

using namespace PellionVB;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives a row by id. ASSERT_NE needs a function that returns void, so a missing row is only
// recorded as a failure and the pointer is dereferenced all the same. Pass only ids that have a
// row.
const ParameterSpec& spec(uint32_t id) {
    const ParameterSpec* s = findParameterSpec(id);
    EXPECT_NE(s, nullptr) << "id " << id;
    return *s;
}

// Selects the formula for the expected midpoint. Snapped rows share the linear midpoint and differ
// only close to 0 dB, where small values become exactly zero.
enum class Mapping { Linear, Exponential, Square, Snapped };

}

// The array is sized by kParameterCount, so a surplus id does not compile. A missing one leaves a
// 0 at the end, which matches no row.
TEST(ParameterTable, HoldsTheIdsInStorageOrder) {
    // As numbers: hosts and stored states know the parameters by them.
    const uint32_t ids[kParameterCount] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
                                           115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 1,   300, 301, 302, 303,
                                           304, 305, 306, 307, 308, 309, 310, 311, 500, 516, 517, 532, 533};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        SCOPED_TRACE(kParameterSpecs[i].title);
        EXPECT_EQ(kParameterSpecs[i].id, ids[i]);
        // Index to id, id to index and id to row must agree. The row is compared by address, so
        // the lookup has to return the table's own entry and not a copy.
        EXPECT_EQ(parameterIndex(ids[i]), static_cast<int32_t>(i));
        EXPECT_EQ(findParameterSpec(ids[i]), &kParameterSpecs[i]);
    }
    // These sit at the edges of the used id blocks: 99 and 125 around 100 to 124, 299 and 312
    // around 300 to 311, with 501 and 534 just past a used id. An off-by-one range check would
    // accept one of them.
    for (uint32_t id : {0u, 2u, 99u, 125u, 299u, 312u, 501u, 534u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(parameterIndex(id), -1);
        EXPECT_EQ(findParameterSpec(id), nullptr);
        EXPECT_FALSE(isFormat2Parameter(id));
    }
    for (std::size_t i = 0; i < kFormat2ParameterIds.size(); ++i) {
        EXPECT_TRUE(isFormat2Parameter(kFormat2ParameterIds[i]));
        // The format 2 ids fill consecutive rows from 26 on, after the 25 ids from 100 to 124 and
        // id 1. Inserting a row before them shifts the indices and fails here.
        EXPECT_EQ(parameterIndex(kFormat2ParameterIds[i]), 26 + static_cast<int32_t>(i));
    }
    EXPECT_FALSE(isFormat2Parameter(ParamId::kAlgorithm));
    EXPECT_FALSE(isFormat2Parameter(ParamId::kBypass));
}

TEST(ParameterTable, FlagsMarkAutomationBypassAndPresets) {
    // Only the exceptions are listed. A new row is expected to be automatable and part of presets
    // unless its id is added here.
    const std::set<uint32_t> notAutomatable = {ParamId::kAlgorithm,     ParamId::kRoomShape,     ParamId::kWallMaterial,
                                               ParamId::kFloorMaterial, ParamId::kCeilingMaterial, ParamId::kShimmerPitch};
    const std::set<uint32_t> notInPresets = {ParamId::kFreeze, ParamId::kBypass};
    for (const ParameterSpec& s : kParameterSpecs) {
        SCOPED_TRACE(s.title);
        EXPECT_EQ(s.canAutomate, notAutomatable.count(s.id) == 0);
        EXPECT_EQ(s.inPreset, notInPresets.count(s.id) == 0);
        EXPECT_EQ(s.isBypass, s.id == ParamId::kBypass);
        if (s.kind != ParameterKind::Range) {
            EXPECT_STREQ(s.units, "");
            // Only ranges carry mapping functions, so code must look at the kind before it calls
            // toPlain.
            EXPECT_EQ(s.toPlain, nullptr);
        }
        if (s.kind == ParameterKind::Toggle) {
            EXPECT_EQ(defaultNormalized(s), 0.0);
        }
    }
}

TEST(ParameterTable, ListRowsHaveTheirItemsAndDefaults) {
    struct Case {
        uint32_t id;
        const char* title;
        std::vector<std::string> items;
        double defaultNormalized;
    };
    const std::vector<std::string> materials = {"Concrete", "Brick", "Plaster", "Wood", "Glass", "Carpet", "Curtains", "Foam"};
    // A list default is its index over the item count minus one. Plaster is item 2 of eight, hence
    // 2/7, and +12 is item 3 of six, hence 3/5.
    const Case cases[] = {
        {ParamId::kAlgorithm, "Algorithm", {"Plate", "Room", "Hall", "Chamber", "Spring", "Shimmer", "Gated", "Convolution"}, 0.0},
        {ParamId::kPredelayNote, "Predelay Note", {"1/64", "1/32T", "1/32", "1/32D", "1/16T", "1/16", "1/16D", "1/8T", "1/8", "1/8D", "1/4T", "1/4"}, 0.0},
        {ParamId::kDuckSource, "Duck Source", {"Input", "Sidechain"}, 0.0},
        {ParamId::kRoomShape, "Room Shape", {"Shoebox", "Fan", "Hexagon"}, 0.0},
        {ParamId::kWallMaterial, "Wall Material", materials, 2.0 / 7.0},
        {ParamId::kFloorMaterial, "Floor Material", materials, 3.0 / 7.0},
        {ParamId::kCeilingMaterial, "Ceiling Material", materials, 2.0 / 7.0},
        {ParamId::kShimmerPitch, "Shimmer Pitch", {"-12", "+5", "+7", "+12", "+19", "+24"}, 3.0 / 5.0},
    };
    // Ties the table to the cases above: a further list row fails the count until it gets its own
    // case.
    int lists = 0;
    for (const ParameterSpec& s : kParameterSpecs) lists += s.kind == ParameterKind::List;
    EXPECT_EQ(lists, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const ParameterSpec& s = spec(c.id);
        EXPECT_STREQ(s.title, c.title);
        ASSERT_EQ(s.kind, ParameterKind::List);
        ASSERT_EQ(s.itemCount, c.items.size());
        for (std::size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(s.items[i], c.items[i]);
        EXPECT_EQ(defaultNormalized(s), c.defaultNormalized);
    }
}

TEST(ParameterTable, ShortListsAndOutOfRangeDefaultsStayInRange) {
    static const char* const one[] = {"Only"};
    // Works on a copy of the row, since the edits below must not reach the shared table.
    ParameterSpec s = spec(ParamId::kDuckSource);
    s.items = one;
    // With one item the divisor, count minus one, would be zero. With no items there is no valid
    // index either. Both must give 0 rather than NaN or infinity.
    s.itemCount = 1;
    EXPECT_EQ(defaultNormalized(s), 0.0);
    s.itemCount = 0;
    EXPECT_EQ(defaultNormalized(s), 0.0);
    s = spec(ParamId::kShimmerPitch);
    // Index 40 in a list of six is held to the last item, so the result is 1 and not 40/5 = 8.
    s.defaultIndex = 40;
    EXPECT_EQ(defaultNormalized(s), 1.0);
    s = spec(ParamId::kPredelaySync);
    // The table has no toggle that starts switched on, so the copy is the only check of that
    // branch.
    s.defaultIndex = 1;
    EXPECT_EQ(defaultNormalized(s), 1.0);
}

TEST(ParameterTable, RangeRowsMapOverTheirPlainRange) {
    struct Case {
        uint32_t id;
        const char* title;
        const char* units;
        double min, max, defaultValue;
        uint32_t precision;
        Mapping mapping;
    };
    using enum Mapping;
    const Case cases[] = {
        {ParamId::kMix, "Mix", "%", 0, 100, 100, 0, Linear},
        {ParamId::kPredelay, "Predelay", "ms", 0, 500, 18, 1, Square},
        {ParamId::kDecay, "Decay", "s", 0.1, 20, 1.8, 2, Exponential},
        {ParamId::kSize, "Size", "%", 0, 100, 50, 0, Linear},
        {ParamId::kDiffusion, "Diffusion", "%", 0, 100, 75, 0, Linear},
        {ParamId::kLowMult, "Low Mult", "x", 0.25, 4, 1, 2, Exponential},
        {ParamId::kLowFreq, "Low Freq", "Hz", 50, 1000, 300, 0, Exponential},
        {ParamId::kHighMult, "High Mult", "x", 0.1, 1.5, 0.6, 2, Exponential},
        {ParamId::kHighFreq, "High Freq", "Hz", 1000, 16000, 4500, 0, Exponential},
        {ParamId::kModDepth, "Mod Depth", "%", 0, 100, 30, 0, Linear},
        {ParamId::kModRate, "Mod Rate", "Hz", 0.05, 2, 0.5, 2, Exponential},
        {ParamId::kEarlyLevel, "Early Level", "dB", -60, 6, -60, 1, Linear},
        {ParamId::kLateLevel, "Late Level", "dB", -60, 6, 0, 1, Linear},
        {ParamId::kLowCut, "Low Cut", "Hz", 10, 1000, 250, 0, Exponential},
        {ParamId::kHighCut, "High Cut", "Hz", 1000, 22000, 9000, 0, Exponential},
        {ParamId::kWidth, "Width", "%", 0, 200, 100, 0, Linear},
        {ParamId::kDuckAmount, "Duck Amount", "dB", 0, 24, 0, 1, Linear},
        {ParamId::kDuckThreshold, "Duck Threshold", "dB", -60, 0, -30, 1, Linear},
        {ParamId::kDuckRelease, "Duck Release", "ms", 10, 2000, 150, 0, Exponential},
        {ParamId::kOutput, "Output", "dB", -24, 12, 0, 1, Snapped},
        {ParamId::kRoomWidth, "Room Width", "m", 2, 40, 9, 1, Exponential},
        {ParamId::kRoomDepth, "Room Depth", "m", 2, 60, 12, 1, Exponential},
        {ParamId::kRoomHeight, "Room Height", "m", 2, 20, 4, 1, Exponential},
        {ParamId::kSourceX, "Source X", "%", 0, 100, 50, 0, Linear},
        {ParamId::kSourceY, "Source Y", "%", 0, 100, 25, 0, Linear},
        {ParamId::kListenerX, "Listener X", "%", 0, 100, 50, 0, Linear},
        {ParamId::kListenerY, "Listener Y", "%", 0, 100, 65, 0, Linear},
        {ParamId::kSpringDrip, "Spring Drip", "%", 0, 100, 60, 0, Linear},
        {ParamId::kShimmer, "Shimmer", "%", 0, 100, 50, 0, Linear},
        {ParamId::kGateTime, "Gate Time", "ms", 60, 1000, 300, 0, Exponential},
        {ParamId::kGateShape, "Gate Shape", "dB", -24, 18, 0, 1, Snapped},
    };
    // Ranges are counted like the lists, so a new range row needs a case too.
    int ranges = 0;
    for (const ParameterSpec& s : kParameterSpecs) ranges += s.kind == ParameterKind::Range;
    EXPECT_EQ(ranges, static_cast<int>(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const ParameterSpec& s = spec(c.id);
        ASSERT_EQ(s.kind, ParameterKind::Range);
        EXPECT_STREQ(s.title, c.title);
        EXPECT_STREQ(s.units, c.units);
        EXPECT_EQ(s.min, c.min);
        EXPECT_EQ(s.max, c.max);
        EXPECT_EQ(s.defaultValue, c.defaultValue);
        EXPECT_EQ(s.precision, c.precision);
        EXPECT_DOUBLE_EQ(s.toPlain(0.0), c.min);
        EXPECT_DOUBLE_EQ(s.toPlain(1.0), c.max);
        // Halfway, an exponential row gives the geometric mean, for Decay sqrt(0.1 * 20) or about
        // 1.41 s. A square row starts at 0 and gives a quarter of its top, 125 ms for Predelay.
        // The others give the arithmetic mean, such as -27 dB for Early Level.
        double mid = c.mapping == Exponential ? std::sqrt(c.min * c.max)
                     : c.mapping == Square    ? 0.25 * c.max
                                              : 0.5 * (c.min + c.max);
        EXPECT_NEAR(s.toPlain(0.5), mid, 1e-9 * c.max);
        EXPECT_NEAR(s.toNormalized(mid), 0.5, 1e-12);
        // None of these points may fall where a snapped row rounds to zero, near 0.667 for Output
        // and 0.571 for Gate Shape, because values there do not come back unchanged.
        for (double x : {0.0, 0.1, 0.37, 0.9, 1.0}) EXPECT_NEAR(s.toNormalized(s.toPlain(x)), x, 1e-12) << x;
        EXPECT_NEAR(s.toPlain(defaultNormalized(s)), c.defaultValue, 1e-9 * (c.max - c.min));
        // Clamping comes first: NaN and values below the range give the bottom, above give the top.
        EXPECT_EQ(s.toPlain(kNaN), c.min);
        EXPECT_EQ(s.toPlain(-0.5), c.min);
        EXPECT_DOUBLE_EQ(s.toPlain(1.5), c.max);
        EXPECT_EQ(s.toNormalized(kNaN), 0.0);
        // For the exponential rows this input is zero or negative, -950 for Low Freq, and has no
        // finite logarithm. The result is 0 only if the clamp runs before the log.
        EXPECT_EQ(s.toNormalized(c.min - 1000.0), 0.0);
        EXPECT_EQ(s.toNormalized(c.max + 1000.0), 1.0);
    }
}

TEST(ParameterTable, MappingGoldenValues) {
    struct Case {
        const char* name;
        double got, want, tolerance;
    };
    // A tolerance of 0 asks for the exact value. Output spans 36 dB, so rounding 2/3 to float
    // moves it by less than 1e-6 dB, well inside the snap. A step of 1e-5 moves it by 3.6e-4 dB,
    // which is outside and must survive.
    const Case cases[] = {
        {"Decay normalized 1.5", spec(ParamId::kDecay).toPlain(1.5), 20.0, 0.0},
        {"Decay plain 50 s", spec(ParamId::kDecay).toNormalized(50.0), 1.0, 0.0},
        {"Predelay 18 ms", spec(ParamId::kPredelay).toNormalized(18.0), std::sqrt(0.036), 1e-15},
        {"Decay 1.8 s", spec(ParamId::kDecay).toNormalized(1.8), std::log(18.0) / std::log(200.0), 1e-15},
        {"Output default", defaultNormalized(spec(ParamId::kOutput)), 2.0 / 3.0, 1e-15},
        {"Gate Shape default", defaultNormalized(spec(ParamId::kGateShape)), 24.0 / 42.0, 1e-15},
        // The float-rounded defaults land within 1e-4 of zero and snap to it.
        {"Output 2/3 as float", spec(ParamId::kOutput).toPlain(static_cast<float>(2.0 / 3.0)), 0.0, 0.0},
        {"Gate Shape 24/42 as float", spec(ParamId::kGateShape).toPlain(static_cast<float>(24.0 / 42.0)), 0.0, 0.0},
        {"Output just outside the snap", spec(ParamId::kOutput).toPlain(2.0 / 3.0 + 1e-5), 36e-5, 1e-12},
        {"Early Level 0.5", spec(ParamId::kEarlyLevel).toPlain(0.5), -27.0, 1e-12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tolerance == 0.0) {
            EXPECT_EQ(c.got, c.want);
        } else {
            EXPECT_NEAR(c.got, c.want, c.tolerance);
        }
    }
}

TEST(ParameterValuesStore, SetParameterValueClampsAndRefuses) {
    struct Case {
        const char* name;
        uint32_t id;
        double x;
        bool stored;
        float want;
    };
    // Finite values out of range are clamped and stored. NaN, both infinities and unknown ids are
    // refused, and for a known id the old value, here the 0.125 fill, stays in place.
    const Case cases[] = {
        {"in range", ParamId::kDecay, 0.25, true, 0.25f},
        {"below zero", ParamId::kDecay, -0.5, true, 0.0f},
        {"above one", ParamId::kDecay, 7.0, true, 1.0f},
        {"bypass id", ParamId::kBypass, 1.0, true, 1.0f},
        {"last row", ParamId::kGateShape, 0.75, true, 0.75f},
        {"NaN", ParamId::kDecay, kNaN, false, 0.125f},
        {"+inf", ParamId::kDecay, kInf, false, 0.125f},
        {"-inf", ParamId::kDecay, -kInf, false, 0.125f},
        {"id 2", 2, 0.5, false, 0.0f},
        {"id 125", 125, 0.5, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterValues values;
        values.fill(0.125f);
        ParameterValues before = values;
        EXPECT_EQ(setParameterValue(values, c.id, c.x), c.stored);
        if (c.stored) {
            EXPECT_EQ(parameterValue(values, c.id), c.want);
            // Puts the fill value back into the one entry that was allowed to change, so the
            // comparison of whole arrays below proves that no other entry was touched.
            values[static_cast<std::size_t>(parameterIndex(c.id))] = 0.125f;
        } else {
            // Reading an unknown id gives 0 and not the fill, as there is no entry behind it.
            EXPECT_EQ(parameterValue(values, c.id), parameterIndex(c.id) < 0 ? 0.0f : c.want);
        }
        EXPECT_EQ(values, before);
    }
}

TEST(ParameterValuesStore, ResetStoresEveryDefault) {
    ParameterValues values;
    // No row has 0.9 as its default, so an entry that the reset skipped would show.
    values.fill(0.9f);
    resetParametersToDefaults(values);
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        SCOPED_TRACE(kParameterSpecs[i].title);
        // The store holds floats, so the double default is narrowed first. A value such as 2/3
        // would otherwise never compare equal.
        EXPECT_EQ(values[i], static_cast<float>(defaultNormalized(kParameterSpecs[i])));
    }
    // Fixed numbers, so these three do not depend on defaultNormalized being right.
    EXPECT_EQ(parameterValue(values, ParamId::kOutput), static_cast<float>(2.0 / 3.0));
    EXPECT_EQ(parameterValue(values, ParamId::kMix), 1.0f);
    EXPECT_EQ(parameterValue(values, ParamId::kBypass), 0.0f);
}
