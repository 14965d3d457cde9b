/*
 * Drives the whole reverb engine at the ends of its parameter ranges, at several sample rates and
 * with indices outside their tables. Most of the work goes through one helper that plays noise,
 * then silence, and reports whether the output stayed finite and how loud the wet signal was at
 * the start and end of the silence. The parameterized tests judge those reports for each
 * algorithm. The remaining tests check that bad rates and indices act exactly like their fallback
 * values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "engine/reverb_engine.h"
#include "engine_render.h"

using namespace VbDsp;
using pvbtest::Stereo;

namespace {

// The algorithm keeps its default here because the tests overwrite it for each case.
VbSettings minimumSettings() {
    VbSettings s;
    s.mix = 0.0;
    s.predelayMs = 0.0;
    s.decay = 0.1;
    s.size = 0.0;
    s.diffusion = 0.0;
    s.lowMult = 0.25;
    s.lowFreq = 50.0;
    s.highMult = 0.1;
    s.highFreq = 1000.0;
    s.modDepth = 0.0;
    s.modRate = 0.05;
    s.earlyLevelDb = -60.0;
    s.lateLevelDb = -60.0;
    s.lowCut = 10.0;
    s.highCut = 1000.0;
    s.width = 0.0;
    s.duckAmountDb = 0.0;
    s.duckThresholdDb = -60.0;
    s.duckReleaseMs = 10.0;
    s.outputDb = -24.0;
    s.drip = 0.0;
    s.shimmer = 0.0;
    s.shimmerPitch = 0;
    s.gateTimeMs = 60.0;
    s.gateShapeDb = -24.0;
    return s;
}

// The minimum with the wet signal audible, so that its tail can be measured.
VbSettings minimumAudibleSettings() {
    VbSettings s = minimumSettings();
    s.mix = 1.0;
    s.earlyLevelDb = 6.0;
    s.lateLevelDb = 6.0;
    s.outputDb = 0.0;
    return s;
}

// Sync is on, so the predelay follows the note and tempo as well as being set to its largest value
// in milliseconds.
VbSettings maximumSettings() {
    VbSettings s;
    s.mix = 1.0;
    s.predelayMs = 500.0;
    s.predelaySync = true;
    s.predelayNote = 11;
    s.decay = 20.0;
    s.size = 1.0;
    s.diffusion = 1.0;
    s.lowMult = 4.0;
    s.lowFreq = 1000.0;
    s.highMult = 1.5;
    s.highFreq = 16000.0;
    s.modDepth = 1.0;
    s.modRate = 2.0;
    s.earlyLevelDb = 6.0;
    s.lateLevelDb = 6.0;
    s.lowCut = 1000.0;
    s.highCut = 22000.0;
    s.width = 2.0;
    s.duckAmountDb = 24.0;
    s.duckThresholdDb = 0.0;
    s.duckReleaseMs = 2000.0;
    s.duckSource = 1;
    s.outputDb = 12.0;
    s.drip = 1.0;
    s.shimmer = 1.0;
    s.shimmerPitch = 5;
    s.gateTimeMs = 1000.0;
    s.gateShapeDb = 18.0;
    s.roomDesigner = true;
    return s;
}

// audible marks the sets whose wet tail is loud enough to be required to fall, not merely not to
// grow.
struct Named {
    const char* name;
    VbSettings settings;
    bool audible;
};

// The position in this list is the first test parameter, so its length must agree with the range
// given to the suite below.
std::vector<Named> extremeSettings() {
    VbSettings shortSmall, longLarge;
    shortSmall.decay = 0.1;
    shortSmall.size = 0.0;
    longLarge.decay = 20.0;
    longLarge.size = 1.0;
    return {{"minimum", minimumSettings(), false},
            {"minimum audible", minimumAudibleSettings(), true},
            {"maximum", maximumSettings(), true},
            {"decay 0.1 size 0", shortSmall, true},
            {"decay 20 size 1", longLarge, true}};
}

struct TailReport {
    bool finite = true;
    double silenceStart = 0.0;  // wet RMS over the first half second of silence
    double silenceEnd = 0.0;    // wet RMS over the last half second
};

// Full-scale noise, then silence; watches the output for non-finite values and the wet level in the silence.
TailReport noiseThenSilence(double fs, const VbSettings& s, double noiseSeconds, double silenceSeconds) {
    ReverbEngine e;
    e.setSettings(s);
    // At 60 beats per minute a beat lasts one second, so note 11, one beat, asks for 1000 ms,
    // twice the 500 ms predelay limit.
    e.setTempo(60.0);
    e.prepare(fs);
    // Mirrors the engine's own fallback, so that the block counts below also hold for a rate of 0.
    const double rate = fs > 0.0 ? fs : 48000.0;
    const size_t block = 512;
    const auto noiseBlocks = static_cast<size_t>(noiseSeconds * rate) / block;
    const auto silenceBlocks = static_cast<size_t>(silenceSeconds * rate) / block;
    // The counts are whole blocks, rounded down: half a second at 48 kHz is 24000 / 512 = 46
    // blocks, or 23552 samples. Four seconds of silence are 375 blocks, so the two measuring
    // windows do not overlap.
    const size_t half = static_cast<size_t>(0.5 * rate) / block;
    Stereo noise = pvbtest::noise(block * 64, 1.0f, 9);
    Stereo zeros(block), out(block);
    std::vector<float> wet(block);
    TailReport r;
    double start = 0.0, end = 0.0;
    for (size_t b = 0; b < noiseBlocks + silenceBlocks; ++b) {
        const bool loud = b < noiseBlocks;
        // The noise buffer is 64 blocks long and is replayed from its start when it runs out.
        const size_t o = (b % 64) * block;
        const float* inL = loud ? noise.left.data() + o : zeros.left.data();
        const float* inR = loud ? noise.right.data() + o : zeros.right.data();
        e.processBlock(inL, inR, inL, nullptr, out.left.data(), out.right.data(), block, wet.data(), nullptr);
        for (size_t i = 0; i < block; ++i) {
            r.finite = r.finite && std::isfinite(out.left[i]) && std::isfinite(out.right[i]) && std::isfinite(wet[i]);
            // The test of loud has to come first: b - noiseBlocks is unsigned and would wrap to a
            // huge number during the noise.
            if (!loud && b - noiseBlocks < half) start += static_cast<double>(wet[i]) * wet[i];
            if (!loud && b >= noiseBlocks + silenceBlocks - half) end += static_cast<double>(wet[i]) * wet[i];
        }
    }
    // half must not be 0, or this divides by zero; at 8 kHz, the lowest rate used, it is 4000 /
    // 512 = 7.
    r.silenceStart = std::sqrt(start / (half * block));
    r.silenceEnd = std::sqrt(end / (half * block));
    return r;
}

}

// One case per settings set and algorithm, so each runs as its own test.
class ExtremeSettings : public testing::TestWithParam<std::tuple<size_t, int32_t>> {};

TEST_P(ExtremeSettings, StayFiniteAndTheirTailsFallAfterTenSecondsOfNoise) {
    const Named n = extremeSettings()[std::get<0>(GetParam())];
    const int32_t a = std::get<1>(GetParam());
    SCOPED_TRACE(testing::Message() << n.name << " " << kAlgorithmNames[a]);
    VbSettings s = n.settings;
    s.algorithm = a;
    const TailReport r = noiseThenSilence(48000.0, s, 10.0, 4.0);
    EXPECT_TRUE(r.finite);
    // Equality is allowed so that a wet signal that is silent in both windows passes.
    EXPECT_LE(r.silenceEnd, r.silenceStart);
    const bool tank = a == kAlgorithmPlate || a == kAlgorithmRoom || a == kAlgorithmHall ||
                      a == kAlgorithmChamber || a == kAlgorithmShimmer;
    // The windows are about 3.5 s apart. A fall of 60 dB in 20 s loses about 10 dB over that time,
    // leaving roughly 0.3 of the level, so 0.9 still leaves room for parts that decay more slowly.
    if (tank && n.audible) {
        EXPECT_GT(r.silenceStart, 0.0);
        EXPECT_LT(r.silenceEnd, 0.9 * r.silenceStart);
    }
}

// The 5 is the number of sets in extremeSettings. A larger value would index past the end of that
// list, and a smaller one would silently leave sets out.
INSTANTIATE_TEST_SUITE_P(EdgeRanges, ExtremeSettings,
                         testing::Combine(testing::Range<size_t>(0, 5), testing::Range<int32_t>(0, kAlgorithmCount)));

class SampleRates : public testing::TestWithParam<double> {};

TEST_P(SampleRates, StayFiniteAndFall) {
    const double fs = GetParam();
    const VbSettings sets[] = {VbSettings{}, maximumSettings(), minimumAudibleSettings()};
    for (const VbSettings& base : sets) {
        for (int32_t a = 0; a < kAlgorithmCount; ++a) {
            // The decay value tells the three sets apart in a failure message: 1.8 is the default,
            // 20 the maximum and 0.1 the minimum.
            SCOPED_TRACE(testing::Message() << fs << " Hz " << kAlgorithmNames[a] << " decay " << base.decay);
            VbSettings s = base;
            s.algorithm = a;
            // Long enough for the longest gate (500 ms predelay + 1 s gate, which may swell) to end.
            const TailReport r = noiseThenSilence(fs, s, 1.0, 2.5);
            EXPECT_TRUE(r.finite);
            EXPECT_LE(r.silenceEnd, r.silenceStart);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EdgeRanges, SampleRates, testing::Values(8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 0.0),
                         [](const testing::TestParamInfo<double>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // cast removes the decimal point that to_string would print for a
                             // double.
                             return std::to_string(static_cast<int>(info.param)) + "Hz";
                         });

// Zero and negative rates both become 48000. The derived lengths must follow the replaced rate:
// 2400 samples are 50 ms and 24000 are 500 ms.
TEST(EdgeRanges, ZeroRateRunsAs48k) {
    ReverbEngine e;
    e.prepare(0.0);
    EXPECT_EQ(e.sampleRate(), 48000.0);
    EXPECT_EQ(e.switchLength(), 2400);
    EXPECT_EQ(e.predelay().maxDelay, 24000);
    ReverbEngine n;
    n.prepare(-1.0);
    EXPECT_EQ(n.sampleRate(), 48000.0);
}

TEST(EdgeRanges, OutOfRangeIndicesRunAsTheirFallbacks) {
    struct Case {
        const char* name;
        VbSettings odd, fallback;
    };
    // Builds a settings value from the defaults, raises the early level from its -60 dB default,
    // and then lets f make the case's own changes.
    auto with = [](auto f) {
        VbSettings s;
        s.earlyLevelDb = 0.0;
        f(s);
        return s;
    };
    // The fallbacks differ by field. A bad algorithm becomes 0 on either side, and a bad shimmer
    // pitch becomes the default 3 rather than the nearest end, while predelay notes clamp, 40 to
    // 11 and -2 to 0.
    const Case cases[] = {
        {"algorithm 8", with([](VbSettings& s) { s.algorithm = 8; }), with([](VbSettings& s) { s.algorithm = 0; })},
        {"algorithm -3", with([](VbSettings& s) { s.algorithm = -3; }), with([](VbSettings& s) { s.algorithm = 0; })},
        {"shimmer pitch 9",
         with([](VbSettings& s) { s.algorithm = kAlgorithmShimmer; s.shimmerPitch = 9; }),
         with([](VbSettings& s) { s.algorithm = kAlgorithmShimmer; s.shimmerPitch = 3; })},
        {"predelay note 40",
         with([](VbSettings& s) { s.predelaySync = true; s.predelayNote = 40; }),
         with([](VbSettings& s) { s.predelaySync = true; s.predelayNote = 11; })},
        {"predelay note -2",
         with([](VbSettings& s) { s.predelaySync = true; s.predelayNote = -2; }),
         with([](VbSettings& s) { s.predelaySync = true; s.predelayNote = 0; })},
    };
    const Stereo in = pvbtest::noise(24000, 0.5f, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReverbEngine odd, fallback;
        odd.setSettings(c.odd);
        fallback.setSettings(c.fallback);
        odd.prepare(48000.0);
        fallback.prepare(48000.0);
        const Stereo a = pvbtest::render(odd, in);
        const Stereo b = pvbtest::render(fallback, in);
        // Both engines are new and get the same input, so the outputs must agree exactly, with no
        // tolerance.
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
}
