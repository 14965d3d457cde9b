/*
 * Checks how ReverbEngine configures its two algorithm slots, crossfades between them and hands
 * convolvers over by raw pointer. Settings that arrive before the first rendered sample take
 * effect at once; after audio has run, a change of algorithm or of the room designer loads the
 * other slot and crossfades to it. Tests that need a real switch therefore render first. A
 * convolver goes from waiting to current to retired, and during convolution a waiting one is held
 * back while the retired place is occupied. Durations are sample counts at 48 kHz: 480 samples are
 * 10 ms and 2400 are 50 ms.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "engine/convolution_engine.h"
#include "engine/reverb_engine.h"
#include "engine_render.h"

using namespace VbDsp;
using pvbtest::render;
using pvbtest::Stereo;

TEST(AlgorithmSlot, ConfigurationFollowsTheAlgorithm) {
    struct Case {
        int32_t algorithm;
        bool roomDesigner;
        TankType tankType;
        bool earlyOn, roomEarly, shimmerOn;
        SlotMode mode;
    };
    // The rows for -1 and 8 pin the out-of-range rule: the slot reports the number it was given
    // but is set up like algorithm 0. The roomDesigner rows show that the flag turns on both early
    // flags for tank algorithms 0 and 2, while spring (4) and convolution (7) ignore it.
    const Case cases[] = {
        {0, false, TankType::kPlate, false, false, false, SlotMode::kTank},
        {1, false, TankType::kRoom, true, false, false, SlotMode::kTank},
        {2, false, TankType::kHall, true, false, false, SlotMode::kTank},
        {3, false, TankType::kChamber, true, false, false, SlotMode::kTank},
        {4, false, TankType::kPlate, false, false, false, SlotMode::kSpring},
        {5, false, TankType::kHall, true, false, true, SlotMode::kTank},
        {6, false, TankType::kPlate, false, false, false, SlotMode::kGated},
        {7, false, TankType::kPlate, false, false, false, SlotMode::kConvolution},
        {-1, false, TankType::kPlate, false, false, false, SlotMode::kTank},
        {8, false, TankType::kPlate, false, false, false, SlotMode::kTank},
        {0, true, TankType::kPlate, true, true, false, SlotMode::kTank},
        {2, true, TankType::kHall, true, true, false, SlotMode::kTank},
        {4, true, TankType::kPlate, false, false, false, SlotMode::kSpring},
        {7, true, TankType::kPlate, false, false, false, SlotMode::kConvolution},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.algorithm << " room " << c.roomDesigner);
        ReverbEngine e;
        // The settings go in before prepare, so the slot read below is configured directly and no
        // crossfade is under way.
        pvbtest::changeSettings(e, [&](VbSettings& v) { v.algorithm = c.algorithm; v.roomDesigner = c.roomDesigner; });
        e.prepare(48000.0);
        const AlgorithmSlot& s = e.slots()[e.activeSlot()];
        EXPECT_EQ(s.algorithm(), c.algorithm);
        EXPECT_EQ(s.fdn().type(), c.tankType);
        EXPECT_EQ(s.earlyOn(), c.earlyOn);
        EXPECT_EQ(s.roomEarly(), c.roomEarly);
        EXPECT_EQ(s.shimmerOn(), c.shimmerOn);
        EXPECT_EQ(s.mode(), c.mode);
    }
    // Shimmer plays Hall's reflections.
    ReverbEngine e;
    pvbtest::changeSettings(e, [&](VbSettings& v) { v.algorithm = kAlgorithmShimmer; });
    e.prepare(48000.0);
    const ErTapList hall = generateErTaps(kAlgorithmHall, 0);
    EXPECT_EQ(e.slots()[0].earlyReflections().taps(0).count, hall.count);
    EXPECT_EQ(e.slots()[0].earlyReflections().taps(0).taps[3].ms, hall.taps[3].ms);
}

TEST(AlgorithmSlot, ShimmerAmountFollowsDecayAndLoopLength) {
    struct Case {
        double decay, shimmer;
        int32_t pitch;
        double expected;  // < 0: the full formula
    };
    // 0.2952 is a worked value that does not depend on the formula repeated below: decay 1.8 and
    // shimmer 0.5 give w = 0.5 and t = 0.12956, so 0.25 / 0.35994 * 0.85 * 0.5 = 0.29518. The zero
    // rows cover a decay at the 0.6 threshold, one below it, where the clamp stops a negative
    // amount, and a shimmer of 0.
    const Case cases[] = {
        {1.8, 0.5, 3, 0.2952}, {0.6, 0.5, 3, 0.0}, {0.5, 1.0, 3, 0.0}, {1.8, 0.0, 3, 0.0}, {0.8, 1.0, 3, -1.0},
        {1.0, 1.0, 0, -1.0},   {4.0, 1.0, 5, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.decay << " " << c.shimmer << " " << c.pitch);
        ReverbEngine e;
        pvbtest::changeSettings(e, [&](VbSettings& v) {
            v.algorithm = kAlgorithmShimmer;
            v.decay = c.decay;
            v.shimmer = c.shimmer;
            v.shimmerPitch = c.pitch;
        });
        e.prepare(48000.0);
        render(e, Stereo(64));
        const AlgorithmSlot& s = e.slots()[e.activeSlot()];
        double sum = 0.0;
        for (double m : s.fdn().loopFilters().loopLengths()) sum += m;
        // The divisor is fixed, so it must match the number of loop lengths the tank reports; a
        // mean of 3016.875 corresponds to a sum of 48270 samples.
        const double mean = sum / 16.0;
        if (c.decay == 1.8) {
            EXPECT_DOUBLE_EQ(mean, 3016.875);
        }
        double expected = c.expected;
        if (expected < 0.0) {
            // The weight rises linearly from 0 at a decay of 0.6 to full at 1.0: decay 0.8 with
            // shimmer 1 gives 0.2 * 2.5 = 0.5, and decay 4.0 is clamped to 1.
            const double w = c.shimmer * std::clamp((c.decay - 0.6) * 2.5, 0.0, 1.0);
            const double t = 0.004523900853158873 / mean * c.decay * 48000.0;
            expected = 0.25 / std::sqrt(t) * (c.pitch == 0 ? 0.68 : 0.85) * w;
        }
        // The tolerance is half a unit in the last digit of the four-digit value 0.2952.
        EXPECT_NEAR(s.shimmerLoop().shimmerAmount, expected, 5e-5);
    }
}

TEST(AlgorithmSlot, ShimmerLoopAllpassesDoubleForTheDownwardShift) {
    struct Case {
        int32_t pitch;
        std::array<int32_t, 6> delays;
        double gain;
    };
    // The second row is not exactly twice the first: 542 becomes 1085 and 850 becomes 1699.
    // Doubling the whole-sample delays would miss by one, so both rows are written out.
    const Case cases[] = {
        {3, {341, 542, 811, 379, 581, 850}, 0.55},
        {0, {682, 1085, 1622, 758, 1162, 1699}, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        ReverbEngine e;
        pvbtest::changeSettings(e, [&](VbSettings& v) { v.algorithm = kAlgorithmShimmer; v.shimmerPitch = c.pitch; });
        e.prepare(48000.0);
        const AlgorithmSlot& s = e.slots()[0];
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(s.shimmerLoop().shimmerAllpasses[i].delay, c.delays[i]);
            // The gain is negative for the middle allpass of each group of three, at indices 1 and
            // 4.
            EXPECT_EQ(s.shimmerLoop().shimmerAllpasses[i].gain, (i % 3 == 1) ? -c.gain : c.gain);
            // A delay of n samples needs room for n + 1, the delayed sample and the current one;
            // 341 therefore needs a capacity of at least 342.
            EXPECT_GE(s.shimmerLoop().shimmerAllpasses[i].ring.capacity(), static_cast<uint32_t>(c.delays[i]) + 1);
        }
    }
}

TEST(AlgorithmSlot, ShimmerPitchRatios) {
    struct Case {
        int32_t index;
        double ratio;
    };
    // Indices 6 and -1 lie outside the table and fall back to 2.0, the ratio of index 3. The
    // powers are equal-tempered semitones, so 19 / 12 is an octave and a fifth, about 2.997.
    const Case cases[] = {{0, 0.5}, {1, std::pow(2.0, 5.0 / 12.0)}, {2, std::pow(2.0, 7.0 / 12.0)}, {3, 2.0},
                          {4, std::pow(2.0, 19.0 / 12.0)}, {5, 4.0}, {6, 2.0}, {-1, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_NEAR(shimmerPitchRatio(c.index), c.ratio, 1e-15);
    }
}

TEST(AlgorithmSlot, SettingsBeforeTheFirstSampleConfigureDirectly) {
    ReverbEngine e;
    e.prepare(48000.0);
    // Nothing is rendered between prepare and setSettings; that order is what makes the change
    // direct.
    VbSettings s;
    s.algorithm = kAlgorithmHall;
    e.setSettings(s);
    EXPECT_FALSE(e.switching());
    EXPECT_EQ(e.slots()[e.activeSlot()].algorithm(), kAlgorithmHall);
}

TEST(AlgorithmSlot, SecondChangeWithin50MsCutsTheFirstShort) {
    ReverbEngine e;
    e.prepare(48000.0);
    // Rendering first takes the engine past its direct-configuration state, so the changes below
    // must crossfade.
    render(e, pvbtest::noise(4800, 0.3f));
    EXPECT_EQ(e.switchLength(), 2400);
    VbSettings s = e.settings();

    struct Step {
        int32_t algorithm;
        size_t samplesAfter;
        int32_t activeAlgorithm;
        bool switching;
    };
    // The first change is halfway through when Room arrives. Hall then becomes the active slot at
    // once, Plate is dropped, and a new 2400-sample switch to Room begins. The last step repeats
    // Room, which must not restart the switch: its 1200 samples complete the 2400.
    const Step steps[] = {
        {kAlgorithmHall, 1200, kAlgorithmPlate, true},
        {kAlgorithmRoom, 1200, kAlgorithmHall, true},
        {kAlgorithmRoom, 1200, kAlgorithmRoom, false},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.algorithm);
        s.algorithm = st.algorithm;
        e.setSettings(s);
        render(e, pvbtest::noise(st.samplesAfter, 0.3f));
        EXPECT_EQ(e.slots()[e.activeSlot()].algorithm(), st.activeAlgorithm);
        EXPECT_EQ(e.switching(), st.switching);
        if (st.switching) {
            EXPECT_EQ(e.slots()[1 - e.activeSlot()].algorithm(), st.algorithm);
            // Halfway through 2400 samples the count is 1200. In the second step this also shows
            // that the switch started afresh instead of carrying on from the first.
            EXPECT_EQ(e.switchCount(), 1200);
        }
    }
}

TEST(AlgorithmSlot, RoomDesignerToggleCrossfadesToAlgorithmicReflections) {
    ReverbEngine e;
    pvbtest::changeSettings(e, [&](VbSettings& v) { v.algorithm = kAlgorithmRoom; v.roomDesigner = true; });
    e.prepare(48000.0);
    EXPECT_TRUE(e.slots()[e.activeSlot()].roomEarly());
    render(e, pvbtest::noise(4800, 0.3f));
    VbSettings s = e.settings();
    s.roomDesigner = false;
    e.setSettings(s);
    EXPECT_TRUE(e.switching());
    // Exactly one switch length, so a switch even one sample longer would fail the next check.
    render(e, Stereo(2400));
    EXPECT_FALSE(e.switching());
    EXPECT_FALSE(e.slots()[e.activeSlot()].roomEarly());
    EXPECT_TRUE(e.slots()[e.activeSlot()].earlyOn());
    // Any other field reaches the slots through the control tick without a switch.
    s.decay = 3.0;
    e.setSettings(s);
    EXPECT_FALSE(e.switching());
}

namespace {

// Four small real convolvers; these tests follow the pointers the engine moves.
struct ConvolverTokens {
    // The engines are owned here and ReverbEngine is given plain pointers to them, so each test
    // declares its ConvolverTokens before the engine and the convolvers outlive it.
    std::array<ConvolutionEngine, 4> engines;
    ConvolverTokens() {
        ImpulseResponse r;
        r.channels = {{1.0f, 0.5f}};
        for (auto& e : engines) setUpPartitionedConvolution(e, r);
    }
    ConvolutionEngine* operator[](int i) { return &engines[i]; }
};

}

TEST(AlgorithmSlot, ConvolverHandOverOutsideConvolutionIsImmediate) {
    ConvolverTokens c;
    ReverbEngine e;
    pvbtest::changeSettings(e, [&](VbSettings& v) { v.algorithm = kAlgorithmHall; });
    e.prepare(48000.0);
    EXPECT_EQ(e.installConvolver(c[0]), nullptr);
    EXPECT_EQ(e.handover().currentConvolver, c[0]);
    EXPECT_FALSE(e.usesConvolution());
    EXPECT_TRUE(e.canAcceptNextConvolver());
    // With no convolution sounding there is nothing to fade, so c[1] becomes current inside this
    // call and c[0] moves to the retired place. That place must be emptied before another
    // convolver is accepted.
    e.setNextConvolver(c[1]);
    EXPECT_EQ(e.handover().currentConvolver, c[1]);
    EXPECT_EQ(e.handover().nextConvolver, nullptr);
    EXPECT_TRUE(e.hasRetiredConvolver());
    EXPECT_FALSE(e.canAcceptNextConvolver());
    EXPECT_EQ(e.takeRetiredConvolver(), c[0]);
    EXPECT_EQ(e.takeRetiredConvolver(), nullptr);
    EXPECT_TRUE(e.canAcceptNextConvolver());
    // Installing returns the convolver it replaces, so null serves to take the current one back.
    EXPECT_EQ(e.installConvolver(nullptr), c[1]);
    EXPECT_EQ(e.handover().currentConvolver, nullptr);
}

TEST(AlgorithmSlot, ConvolverInConvolutionFadesOutBeforePromotion) {
    ConvolverTokens c;
    ReverbEngine e;
    pvbtest::changeSettings(e, [&](VbSettings& v) { v.algorithm = kAlgorithmConvolution; });
    e.prepare(48000.0);
    e.installConvolver(c[0]);
    EXPECT_TRUE(e.usesConvolution());
    render(e, pvbtest::noise(480, 0.3f));
    e.setNextConvolver(c[1]);
    EXPECT_EQ(e.handover().nextConvolver, c[1]);
    EXPECT_EQ(e.handover().currentConvolver, c[0]);
    render(e, pvbtest::noise(240, 0.3f));
    EXPECT_NEAR(e.handover().convolverFadeOut, 0.5, 1e-9);
    EXPECT_EQ(e.handover().currentConvolver, c[0]);
    // With the 240 before, 482 samples have run since the hand-over began: 480 for the fade-out,
    // which leaves at most two fade-in steps of 1/480.
    render(e, pvbtest::noise(242, 0.3f));
    EXPECT_EQ(e.handover().currentConvolver, c[1]);
    EXPECT_EQ(e.handover().retiredConvolver, c[0]);
    EXPECT_GT(e.handover().convolverFadeIn, 0.0);
    EXPECT_LE(e.handover().convolverFadeIn, 2.0 / 480.0 + 1e-12);
    EXPECT_EQ(e.handover().convolverFadeOut, 1.0);
    render(e, pvbtest::noise(480, 0.3f));
    EXPECT_EQ(e.handover().convolverFadeIn, 1.0);

    // With the retired slot still occupied a waiting convolver stays waiting, and can be taken back.
    e.setNextConvolver(c[2]);
    render(e, pvbtest::noise(960, 0.3f));
    EXPECT_EQ(e.handover().currentConvolver, c[1]);
    EXPECT_EQ(e.handover().convolverFadeOut, 0.0);
    EXPECT_EQ(e.takeNextConvolver(), c[2]);
    EXPECT_EQ(e.takeRetiredConvolver(), c[0]);
}

// A new response while one plays: the old output fades out linearly over 10 ms, then the new convolver's input
// fades in by a smoothstep over 10 ms; blocks of any length give the bits of one sample at a time.
TEST(AlgorithmSlot, ConvolverHandOverFadesTheSoundAndBlocksKeepItsBits) {
    // One-tap responses of 1.0 and 0.5 fed with constant ones make the output equal to gain times
    // fade, so the fade curves can be read straight from the samples.
    ConvolutionEngine unity, half;
    ImpulseResponse response;
    response.channels = {{1.0f}};
    setUpPartitionedConvolution(unity, response);
    response.channels = {{0.5f}};
    setUpPartitionedConvolution(half, response);
    // Room for 480 samples of fade-out, 480 of fade-in and about 240 at the settled level.
    constexpr std::size_t kTotal = 1200;
    const auto renderRuns = [&](const std::vector<int32_t>& pattern) {
        ConvolverHandover h;
        h.prepare(48000.0);
        h.install(&unity);
        h.setNext(&half, true);
        const std::vector<double> ones(kTotal, 1.0);
        std::vector<double> l(kTotal), r(kTotal);
        std::size_t next = 0;
        for (std::size_t i = 0; i < kTotal;) {
            // The pattern repeats and its last run is cut to what remains: runs of 32 end with one
            // of 16, since 37 * 32 = 1184.
            const auto n = static_cast<int32_t>(std::min<std::size_t>(pattern[next++ % pattern.size()], kTotal - i));
            h.process(&ones[i], &ones[i], n, &l[i], &r[i]);
            i += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(h.currentConvolver, &half);
        EXPECT_EQ(h.retiredConvolver, &unity);
        EXPECT_EQ(l, r);
        return l;
    };
    const std::vector<double> single = renderRuns({1});
    for (const auto& pattern : std::vector<std::vector<int32_t>>{{32}, {7, 32, 1, 100, 3}, {kTotal}})
        EXPECT_EQ(renderRuns(pattern), single) << "first run " << pattern[0];

    // The old response falls to zero in 480 samples, and the new one starts on the sample it reaches zero (one
    // later where the steps sum to a hair above it).
    std::size_t promoted = 0;
    while (promoted < kTotal && std::fabs(single[promoted] - (1.0 - (promoted + 1) / 480.0)) < 1e-12) ++promoted;
    // promoted counts the leading samples that lie on the falling ramp, where for example sample
    // 239 is 0.5.
    ASSERT_GE(promoted, 479u);
    ASSERT_LE(promoted, 480u);
    for (std::size_t i = 0; promoted + i < kTotal; ++i) {
        // Halfway through, at i = 239, f is 0.5 and the expected output is 0.5 * 0.25 * 2 = 0.25;
        // from i = 479 on, f stays at 1 and the output at 0.5.
        const double f = std::min((i + 1) / 480.0, 1.0);
        ASSERT_NEAR(single[promoted + i], 0.5 * f * f * (3.0 - 2.0 * f), 1e-12) << i;
    }
    EXPECT_EQ(single.back(), 0.5);
}

TEST(AlgorithmSlot, WaitingConvolverIsPromotedWhenConvolutionStops) {
    ConvolverTokens c;
    ReverbEngine e;
    pvbtest::changeSettings(e, [&](VbSettings& v) { v.algorithm = kAlgorithmConvolution; });
    e.prepare(48000.0);
    render(e, pvbtest::noise(480, 0.3f));
    e.setNextConvolver(c[0]);
    // Convolution is the active algorithm but has no current convolver; even so, c[0] has to wait
    // instead of being installed at once.
    EXPECT_EQ(e.handover().currentConvolver, nullptr);
    VbSettings s = e.settings();
    s.algorithm = kAlgorithmPlate;
    e.setSettings(s);
    render(e, Stereo(2400 + 64));
    // The fade-out with no current convolver promotes it after 10 ms, long before the switch ends.
    EXPECT_EQ(e.handover().currentConvolver, c[0]);
    EXPECT_EQ(e.handover().nextConvolver, nullptr);
    // Nothing was current before the promotion, so there is no convolver for the caller to
    // collect.
    EXPECT_EQ(e.handover().retiredConvolver, nullptr);
}

TEST(AlgorithmSlot, ConvolutionWithoutImpulseIsSilentAndSleeps) {
    ReverbEngine e;
    pvbtest::changeSettings(e, [&](VbSettings& v) { v.algorithm = kAlgorithmConvolution; });
    e.prepare(48000.0);
    // The input carries an impulse, so the exact zeros below come from the missing response and
    // not from silent input.
    const Stereo out = render(e, pvbtest::impulse(48000));
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out.left[i], 0.0f);
    EXPECT_TRUE(e.sleeping());
}
