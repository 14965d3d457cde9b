/*
 * Renders the spring and shimmer algorithms through a whole ReverbEngine and judges the output
 * samples. A test opens the settings for one algorithm, changes a few, gives them to a new engine
 * before prepare, then feeds it an impulse or a tone burst. Spring output is judged by decay time,
 * peak level and the sleeping flag; shimmer output by the energy toneEnergy finds at the input
 * pitch and at the shifted pitch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "decay_measure.h"
#include "engine/constants.h"
#include "engine/reverb_engine.h"
#include "engine_render.h"

using namespace VbDsp;
using pvbtest::Stereo;

namespace {

// Energy of x[from, to) at frequency f (Goertzel).
double toneEnergy(const std::vector<float>& x, size_t from, size_t to, double f, double fs) {
    const double k = 2.0 * std::cos(2.0 * kPi * f / fs);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The squared magnitude is not divided by the window length, so results compare directly only
    // over windows of equal length.
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

TEST(SpringThroughEngine, DecayFollowsDecayAndHasNoEarlyPart) {
    const double fs = 48000.0;
    struct Case {
        double decay, drip;
    };
    for (const Case& c : {Case{1.0, 0.6}, Case{3.0, 1.0}}) {
        SCOPED_TRACE(testing::Message() << "decay " << c.decay << ", drip " << c.drip);
        VbSettings s = pvbtest::openSettings(kAlgorithmSpring);
        s.decay = c.decay;
        s.drip = c.drip;
        Stereo outs[2];
        for (int k = 0; k < 2; ++k) {
            // The two renders differ in the early level alone, so the exact match below shows that
            // it has no effect on the left output.
            s.earlyLevelDb = k == 0 ? -60.0 : 0.0;
            auto e = std::make_unique<ReverbEngine>();
            e->setSettings(s);
            e->prepare(fs);
            outs[k] = pvbtest::render(*e, pvbtest::impulse(static_cast<size_t>((1.3 * c.decay + 0.3) * fs)));
        }
        EXPECT_EQ(outs[0].left, outs[1].left);
        const double t60 = pvbtest::decayTime(
            {pvbtest::octaveBand(outs[0].left, 1000.0, fs), pvbtest::octaveBand(outs[0].right, 1000.0, fs)}, fs);
        // The tank alone lands within 5 % of Decay; the engine adds only static filters.
        EXPECT_NEAR(t60, c.decay, 0.06 * c.decay);
    }
}

TEST(SpringThroughEngine, FallsAsleepAfterItsTail) {
    auto e = std::make_unique<ReverbEngine>();
    VbSettings s = pvbtest::openSettings(kAlgorithmSpring);
    s.decay = 0.5;
    e->setSettings(s);
    e->prepare(48000.0);
    const Stereo out = pvbtest::render(*e, pvbtest::impulse(48000));
    float peak = 0.0f;
    for (float v : out.left) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 1e-3f);
    // Four more seconds are eight times the 0.5 s decay, which gives the engine time to fall
    // asleep.
    pvbtest::render(*e, Stereo(48000 * 4));
    EXPECT_TRUE(e->sleeping());
}

TEST(ShimmerThroughEngine, PitchLoopAddsTheShiftedToneToTheTail) {
    const double fs = 48000.0, f = 440.0;
    struct Case {
        int32_t pitch;
        double ratio;
    };
    // The last ratio is 2^(7/12), seven semitones up. With the 440 Hz input the shifted tones lie
    // at 880, 220 and about 659.3 Hz.
    for (const Case& c : {Case{3, 2.0}, Case{0, 0.5}, Case{2, 1.4983070768766815}}) {
        SCOPED_TRACE(c.pitch);
        double shifted[2], original[2];
        for (int k = 0; k < 2; ++k) {
            VbSettings s = pvbtest::openSettings(kAlgorithmShimmer);
            s.decay = 3.0;
            s.shimmer = k == 0 ? 0.0 : 1.0;
            s.shimmerPitch = c.pitch;
            auto e = std::make_unique<ReverbEngine>();
            e->setSettings(s);
            e->prepare(fs);
            Stereo in(static_cast<size_t>(3.0 * fs));
            for (size_t i = 0; i < static_cast<size_t>(0.3 * fs); ++i)
                in.left[i] = in.right[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * f * i / fs));
            const Stereo out = pvbtest::render(*e, in);
            // The tone stops at 0.3 s, so a window from 1.0 to 2.5 s holds the tail without the
            // direct input.
            const size_t from = static_cast<size_t>(1.0 * fs), to = static_cast<size_t>(2.5 * fs);
            shifted[k] = toneEnergy(out.left, from, to, c.ratio * f, fs);
            original[k] = toneEnergy(out.left, from, to, f, fs);
        }
        // Without the loop the tail holds almost nothing at the shifted pitch; with it, a clearly audible part.
        EXPECT_GT(shifted[1] / original[1], 100.0 * shifted[0] / original[0]);
        // The ratio test above could pass with a very faint shifted tone; this one demands more
        // than a tenth of the original's energy, or -10 dB.
        EXPECT_GT(shifted[1], 0.1 * original[1]);
    }
}

}
