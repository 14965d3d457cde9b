/*
 * Tests the Room Designer's early reflections at three levels. RoomEarlyReflections is checked
 * alone: prepare sets its rate and sizes, setTaps installs, fades to or queues a design, and tick
 * plays one stereo sample through it. refreshRoomDesign is then checked for when it builds a new
 * design from the settings and controls and how it installs it. Last, the same designs are looked
 * for in the output and slots of a whole ReverbEngine. Expected values come from designs written
 * by hand, from a separate tap-by-tap model or from a second unit, and three tests count
 * allocations.
 */
#include "engine/constants.h"
#include "engine/filters.h"
#include "engine/room_reflections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/reverb_engine.h"
#include "engine_render.h"
#include "run_lengths.h"
#include "tests/support/alloc_counter.h"

using namespace VbDsp;

namespace {

constexpr int kFlatClass = 6;  // 0 dB low shelf, 0 dB high shelf

// One reflection as a test writes it: arrival time, signed linear gain and filter class. With the
// flat class left in place the gain reaches the output unchanged, which allows exact comparisons.
struct TapSpec {
    double ms;
    double gain;
    int32_t filterClass = kFlatClass;
};

// Fills both ears in the order given, using count as the write position, so the lists must fit the
// design's tap arrays. The other tap fields get fixed values and spanMs is not set; tests that
// need the span use designRoom.
RoomDesign handDesign(std::initializer_list<TapSpec> left, std::initializer_list<TapSpec> right) {
    RoomDesign d;
    for (const TapSpec& t : left) d.left.taps[d.left.count++] = RoomTap{t.ms, t.gain, 0, 0, t.filterClass, 1};
    for (const TapSpec& t : right) d.right.taps[d.right.count++] = RoomTap{t.ms, t.gain, 0, 0, t.filterClass, 1};
    return d;
}

RoomDesign singleTap(double ms, double gain) { return handDesign({{ms, gain}}, {{ms, gain}}); }

std::vector<EarlyOutput> render(RoomEarlyReflections& unit, const std::vector<double>& inL,
                                         const std::vector<double>& inR) {
    // One tick per sample, carrying on from the unit's present state. inR must be at least as long
    // as inL.
    std::vector<EarlyOutput> out(inL.size());
    for (size_t i = 0; i < inL.size(); ++i) out[i] = unit.tick(inL[i], inR[i]);
    return out;
}

std::vector<double> impulse(size_t n) {
    std::vector<double> x(n, 0.0);
    x[0] = 1.0;
    return x;
}

// The unit's response rebuilt tap by tap: each tap's delayed impulse through its class's shelf pair.
std::vector<double> referenceResponse(const RoomTapList& list, double fs, int32_t maxDelay, size_t n) {
    // Taps of one class are summed into one impulse train and filtered once. The filters are
    // linear, so this equals filtering each tap alone and adding the results.
    std::vector<double> y(n, 0.0);
    for (int k = 0; k < kRoomClassCount; ++k) {
        std::vector<double> x(n, 0.0);
        bool used = false;
        for (int i = 0; i < list.count; ++i) {
            if (list.taps[i].filterClass != k) continue;
            // The delay is limited first and then rounded to whole samples. A delay of 1 sounds in
            // the same tick as its input, so the impulse from sample 0 lands at d - 1: 1 ms at 48
            // kHz is d = 48 and index 47.
            const auto d = std::lround(std::clamp(list.taps[i].ms * fs / 1000.0, 1.0, double(maxDelay)));
            // Taps that land past the end of the window are left out of the reference, as the
            // render does not reach them either.
            if (size_t(d - 1) < n) x[d - 1] += list.taps[i].gain;
            used = true;
        }
        if (!used) continue;
        // A new filter pair for each class, so no class hears what another has left ringing.
        Biquad low, high;
        designRoomClassShelves(k, fs, low.c, high.c);
        for (size_t i = 0; i < n; ++i) y[i] += high.tick(low.tick(x[i]));
    }
    return y;
}

}

TEST(RoomEarlyReflections, PrepareSizesFollowTheRate) {
    struct Case {
        double fs;
        double rate;
        int32_t maxDelay;
        int32_t fadeLength;
    };
    // The longest delay is 0.75 s plus 4 samples: 36000 + 4 at 48 kHz and 33075 + 4 at 44.1 kHz. A
    // fade lasts 10 ms. At 50 Hz that would be half a sample, and it is kept at 1. A rate of zero
    // or less is taken as 48 kHz.
    const Case cases[] = {{48000, 48000, 36004, 480},
                          {44100, 44100, 33079, 441},
                          {96000, 96000, 72004, 960},
                          {0, 48000, 36004, 480},
                          {-5, 48000, 36004, 480},
                          {50, 50, 42, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        auto unit = std::make_unique<RoomEarlyReflections>();
        unit->prepare(c.fs);
        EXPECT_EQ(unit->sampleRate(), c.rate);
        EXPECT_EQ(unit->maxDelay(), c.maxDelay);
        EXPECT_EQ(unit->fadeLength(), c.fadeLength);
        // -1 stands for no fade running; a fade that has just begun reads 0.
        EXPECT_EQ(unit->fadePos(), -1);
        EXPECT_FALSE(unit->hasTaps());
    }
    // A unit that was not prepared already has the rate and fade length of 48 kHz.
    const RoomEarlyReflections fresh;
    EXPECT_EQ(fresh.sampleRate(), 48000.0);
    EXPECT_EQ(fresh.fadeLength(), 480);
}

TEST(RoomEarlyReflections, TapSetTakesDelaysGainsFeedsAndClasses) {
    auto unit = std::make_unique<RoomEarlyReflections>();
    unit->prepare(48000);
    struct Case {
        const char* name;
        double ms;
        double decay;
        int32_t filterClass;
        int32_t delay;
    };
    // At 48 samples per ms, 2.33 ms is 111.84 and rounds to 112, and 10.0104 ms is 480.4992 and
    // rounds to 480. 0.001 ms would be 0 samples and is raised to 1. 900 ms would be 43200 and is
    // cut to 36004.
    const Case cases[] = {
        {"plain", 2.33, 2.0, 6, 112},
        {"rounds to nearest sample", 10.0104, 1.0, 0, 480},
        {"below one sample", 0.001, 1.0, 19, 1},
        {"beyond 0.75 s clamps to maxDelay", 900.0, 3.0, 7, 36004},
        {"decay below 0.01 s is 0.01 s", 5.0, 0.0, 12, 240},
        {"class outside the bank is clamped", 1.0, 1.0, 40, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The right ear gets its class-3 tap second, so for classes above 3 the set has to hold
        // the taps in another order than the design does.
        RoomDesign d = handDesign({{c.ms, 0.7, c.filterClass}}, {{c.ms, -0.3, c.filterClass}, {1.0, 0.1, 3}});
        RoomTapSet set;
        unit->buildRoomTapSet(set, d, c.decay);
        ASSERT_EQ(set.leftCount, 1);
        ASSERT_EQ(set.rightCount, 2);
        const int32_t cls = std::min(c.filterClass, kRoomClassCount - 1);
        // Taps are grouped by class: the class-3 tap comes first unless this one's class is lower.
        const int mine = cls < 3 ? 0 : 1;
        EXPECT_EQ(set.leftDelay[0], c.delay);
        EXPECT_EQ(set.rightDelay[mine], c.delay);
        EXPECT_EQ(set.rightDelay[1 - mine], 48);
        EXPECT_EQ(set.leftGain[0], 0.7);
        EXPECT_EQ(set.rightGain[mine], -0.3);
        EXPECT_EQ(set.rightClass[1 - mine], 3);
        // The feed gain falls by 60 dB over the decay time, 10^(-3 t / r). With a decay of 0 the
        // floor of 0.01 s applies: the 240-sample tap lies at 5 ms, half of that, so 0.7 falls by
        // 30 dB to about 0.022. The time used is that of the rounded delay, not of the designed
        // ms.
        const double r = std::max(c.decay, 0.01);
        EXPECT_NEAR(set.leftFeed[0], 0.7 * std::pow(10.0, -3.0 * (c.delay / 48000.0) / r), 1e-15);
        EXPECT_NEAR(set.rightFeed[mine], -0.3 * std::pow(10.0, -3.0 * (c.delay / 48000.0) / r), 1e-15);
        EXPECT_EQ(set.leftClass[0], cls);
        EXPECT_EQ(set.rightClass[mine], cls);
        // One bit for each class that either ear uses. Classes 6 and 3 give 64 + 8 = 72.
        EXPECT_EQ(set.classMask, (1u << cls) | (1u << 3));
    }
}

TEST(RoomEarlyReflections, ImpulseArrivesAtTheDesignedTapTimes) {
    struct Case {
        const char* name;
        VbSettings settings;
        double fs;
    };
    VbSettings coloured;
    coloured.roomShape = 1;
    coloured.wallMaterial = 7;
    coloured.floorMaterial = 5;
    coloured.ceilingMaterial = 4;
    coloured.roomWidth = 25;
    coloured.roomDepth = 40;
    coloured.roomHeight = 12;
    VbSettings hexagon;
    hexagon.roomShape = 2;
    const Case cases[] = {{"default room", VbSettings{}, 48000},
                          {"coloured fan", coloured, 44100},
                          {"hexagon", hexagon, 96000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RoomDesign design = designRoom(c.settings);
        auto unit = std::make_unique<RoomEarlyReflections>();
        unit->prepare(c.fs);
        // The third argument installs at once. The decay of 2 s shapes only the feed, which this
        // test does not read.
        unit->setTaps(design, 2.0, true);
        // The span covers the last reflection; 256 samples more let the shelf filters ring on.
        const size_t n = size_t(std::ceil(design.spanMs * c.fs / 1000.0)) + 256;
        const auto out = render(*unit, impulse(n), impulse(n));
        const auto refL = referenceResponse(design.left, c.fs, unit->maxDelay(), n);
        const auto refR = referenceResponse(design.right, c.fs, unit->maxDelay(), n);
        double peak = 0.0;
        for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(refL[i]));
        // Makes sure that there is a signal to compare; two silent responses would match as well.
        ASSERT_GT(peak, 0.05);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_NEAR(out[i].earlyL, refL[i], 1e-12) << "sample " << i;
            ASSERT_NEAR(out[i].earlyR, refR[i], 1e-12) << "sample " << i;
        }
        // Silence before the first tap; the first tap shows at its own sample.
        const auto first = std::lround(design.left.taps[0].ms * c.fs / 1000.0) - 1;
        // The first entry of the list has to be the earliest arrival for this check to hold. Exact
        // zeros show that nothing leaks in ahead of it.
        for (long i = 0; i < first; ++i) ASSERT_EQ(out[i].earlyL, 0.0);
        EXPECT_NE(out[first].earlyL, 0.0);
    }
}

TEST(RoomEarlyReflections, FlatTapsPlayTheirExactGainsAndFeedsDecay) {
    auto unit = std::make_unique<RoomEarlyReflections>();
    unit->prepare(48000);
    const RoomDesign d = handDesign({{1.0, 0.5}, {20.0, -0.25}}, {{3.0, 0.125}});
    unit->setTaps(d, 0.1, true);
    const size_t n = 1200;
    std::vector<double> silent(n, 0.0);
    // Only the left input gets the impulse. The right ear has a tap at 3 ms, which would sound if
    // the inputs were crossed or mixed.
    const auto out = render(*unit, impulse(n), silent);
    for (size_t i = 0; i < n; ++i) {
        // 1 ms is 48 samples and sounds at index 47; 20 ms is 960 samples and sounds at index 959.
        const double want = i == 47 ? 0.5 : i == 959 ? -0.25 : 0.0;
        ASSERT_EQ(out[i].earlyL, want) << "sample " << i;
        ASSERT_EQ(out[i].earlyR, 0.0) << "the right ear hears only the right input";
        ASSERT_EQ(out[i].feedR, 0.0);
    }
    // Feed: one-pole smoothed, its first step carries the coefficient times the decayed gain.
    const double k = onePoleCoefficient(6000.0, 48000.0);
    EXPECT_EQ(out[46].feedL, 0.0);
    EXPECT_NEAR(out[47].feedL, k * 0.5 * std::pow(10.0, -3.0 * (48 / 48000.0) / 0.1), 1e-15);
    // The 20 ms tap lies 12 dB down its 0.1 s decay in the feed and untouched in the output.
    const double feedAt20 = out[959].feedL - out[958].feedL * (1.0 - k);
    EXPECT_NEAR(feedAt20, k * -0.25 * std::pow(10.0, -3.0 * (960 / 48000.0) / 0.1), 1e-15);
}

TEST(RoomEarlyReflections, OverlongReflectionPlaysAtTheLongestDelay) {
    struct Case {
        double fs;
        long sample;
    };
    // One sample less than maxDelay at each rate, since a delay of d sounds at index d - 1.
    const Case cases[] = {{48000, 36003}, {44100, 33078}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        auto unit = std::make_unique<RoomEarlyReflections>();
        unit->prepare(c.fs);
        unit->setTaps(singleTap(900.0, 0.5), 1.0, true);
        // Runs on past the echo, so the loop proves one echo at full gain and silence on both
        // sides of it.
        const size_t n = size_t(c.sample) + 100;
        const auto out = render(*unit, impulse(n), impulse(n));
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[i].earlyL, long(i) == c.sample ? 0.5 : 0.0) << "sample " << i;
    }
}

TEST(RoomEarlyReflections, ChangeCrossfadesLinearlyOverTenMilliseconds) {
    auto unit = std::make_unique<RoomEarlyReflections>();
    unit->prepare(48000);
    unit->setTaps(singleTap(1.0, 1.0), 1.0, false);  // no taps yet: installs at once
    EXPECT_EQ(unit->fadePos(), -1);
    // A constant input of 1 for longer than the 48-sample delay. The output then equals the gain
    // of the playing taps, so a fade can be read straight from it.
    for (int i = 0; i < 200; ++i) unit->tick(1.0, 1.0);
    EXPECT_EQ(unit->tick(1.0, 1.0).earlyL, 1.0);

    // A unit that already has taps starts a fade instead of installing at once. Its position stays
    // 0 until the first tick.
    unit->setTaps(singleTap(2.0, 0.5), 1.0, false);
    EXPECT_EQ(unit->fadePos(), 0);
    for (int i = 0; i < 480; ++i) {
        // The first sample of the fade already carries 1/480 of the new taps and the last one all
        // of them. At i = 239 w is 0.5 and the output 0.75.
        const double w = (i + 1) / 480.0;
        const auto o = unit->tick(1.0, 1.0);
        ASSERT_NEAR(o.earlyL, (1.0 - w) + w * 0.5, 1e-12) << "sample " << i;
        ASSERT_NEAR(o.earlyR, (1.0 - w) + w * 0.5, 1e-12);
    }
    // The 480th tick ends the fade and makes the new set the current one.
    EXPECT_EQ(unit->fadePos(), -1);
    EXPECT_EQ(unit->current().leftGain[0], 0.5);
    EXPECT_EQ(unit->tick(1.0, 1.0).earlyL, 0.5);

    // An immediate install ends a running crossfade at once.
    unit->setTaps(singleTap(1.0, 0.25), 1.0, false);
    unit->tick(1.0, 1.0);
    unit->setTaps(singleTap(1.0, 0.75), 1.0, true);
    EXPECT_EQ(unit->fadePos(), -1);
    EXPECT_EQ(unit->tick(1.0, 1.0).earlyL, 0.75);
}

TEST(RoomEarlyReflections, DesignsArrivingDuringAFadeQueueAndOnlyTheNewestPlays) {
    auto unit = std::make_unique<RoomEarlyReflections>();
    unit->prepare(48000);
    unit->setTaps(singleTap(1.0, 1.0), 1.0, true);
    for (int i = 0; i < 100; ++i) unit->tick(1.0, 1.0);

    unit->setTaps(singleTap(1.0, 0.5), 1.0, false);
    // This tick uses up the first sample of the fade from 1 to 0.5, so 479 of its samples are left
    // when the recording below starts.
    unit->tick(1.0, 1.0);
    unit->setTaps(singleTap(1.0, 0.25), 1.0, false);
    EXPECT_TRUE(unit->queuedPending());
    // There is room for one waiting design. The newer one replaces the 0.25 that was waiting, and
    // 0.25 is not heard at all.
    unit->setTaps(singleTap(1.0, 0.125), 1.0, false);
    EXPECT_EQ(unit->queued().leftGain[0], 0.125);

    std::vector<double> out;
    // The rest of the first fade, the whole second fade and 10 settled samples. out[478] is the
    // last sample of the first fade and out[479] the first of the second.
    for (int i = 0; i < 479 + 480 + 10; ++i) out.push_back(unit->tick(1.0, 1.0).earlyL);
    // First fade 1 -> 0.5 ends; the next starts on the following sample, 0.5 -> 0.125.
    EXPECT_NEAR(out[478], 0.5, 1e-12);
    for (int i = 0; i < 480; ++i) {
        const double w = (i + 1) / 480.0;
        ASSERT_NEAR(out[479 + i], (1.0 - w) * 0.5 + w * 0.125, 1e-12) << "sample " << i;
    }
    EXPECT_EQ(out.back(), 0.125);
    EXPECT_FALSE(unit->queuedPending());
    EXPECT_EQ(unit->fadePos(), -1);
}

TEST(RoomEarlyReflections, ResetClearsAudioAndDropsPendingWorkButKeepsTheTaps) {
    auto unit = std::make_unique<RoomEarlyReflections>();
    unit->prepare(48000);
    unit->setTaps(singleTap(1.0, 1.0), 1.0, true);
    for (int i = 0; i < 100; ++i) unit->tick(1.0, 1.0);
    // Starts a fade to 0.5, and the next call queues 0.25 behind it, so reset has both a running
    // fade and a waiting design to drop.
    unit->setTaps(singleTap(1.0, 0.5), 1.0, false);
    unit->setTaps(singleTap(1.0, 0.25), 1.0, false);
    unit->reset();
    EXPECT_EQ(unit->fadePos(), -1);
    EXPECT_FALSE(unit->queuedPending());
    EXPECT_TRUE(unit->hasTaps());
    // The tap reads 48 samples back, into audio that reset has cleared. Without the clearing the
    // old ones would still sound here.
    const auto o = unit->tick(1.0, 1.0);
    EXPECT_EQ(o.earlyL, 0.0);
    EXPECT_EQ(o.feedL, 0.0);
    for (int i = 0; i < 100; ++i) unit->tick(1.0, 1.0);
    // Back to the gain of 1 from before the fade: the set that was current survives, not the one
    // being faded in or the one waiting.
    EXPECT_EQ(unit->tick(1.0, 1.0).earlyL, 1.0);
}

TEST(RoomEarlyReflections, RoomChangeCrossfadesWithoutAClick) {
    const double fs = 48000;
    VbSettings other;
    other.roomShape = 2;
    other.roomWidth = 14;
    other.listenerX = 0.2;
    other.wallMaterial = 0;
    const RoomDesign a = designRoom(VbSettings{}), b = designRoom(other);

    // Largest step between neighbouring samples over a window after the change.
    auto largestStep = [&](bool immediate, bool change) {
        auto unit = std::make_unique<RoomEarlyReflections>();
        unit->prepare(fs);
        unit->setTaps(a, 2.0, true);
        double prev = 0.0, step = 0.0;
        for (int i = 0; i < 24000; ++i) {
            if (i == 12000 && change) unit->setTaps(b, 2.0, immediate);
            const double x = std::sin(2.0 * kPi * 110.0 * i / fs);
            const double y = unit->tick(x, x).earlyL;
            if (i > 11000) step = std::max(step, std::fabs(y - prev));
            prev = y;
        }
        return step;
    };
    // Step and peak of one design without any change, measured over the same window.
    auto steadyStep = [&](const RoomDesign& d) {
        auto unit = std::make_unique<RoomEarlyReflections>();
        unit->prepare(fs);
        unit->setTaps(d, 2.0, true);
        double prev = 0.0, step = 0.0, peak = 0.0;
        for (int i = 0; i < 24000; ++i) {
            const double x = std::sin(2.0 * kPi * 110.0 * i / fs);
            const double y = unit->tick(x, x).earlyL;
            if (i > 11000) {
                step = std::max(step, std::fabs(y - prev));
                peak = std::max(peak, std::fabs(y));
            }
            prev = y;
        }
        return std::pair{step, peak};
    };
    const auto [stepA, peakA] = steadyStep(a);
    const auto [stepB, peakB] = steadyStep(b);
    // A linear fade adds at most the weight step times the difference of the two outputs.
    const double bound = std::max(stepA, stepB) + (peakA + peakB) / 480.0;
    const double faded = largestStep(false, true);
    const double cut = largestStep(true, true);
    EXPECT_LE(faded, bound);
    EXPECT_GT(cut, 3.0 * bound) << "the fixture must be able to click";
    // Without a change the step must stay that of design a, which shows that the measurement
    // itself adds nothing.
    EXPECT_LE(largestStep(false, false), stepA + 1e-12);
}

TEST(RoomEarlyReflections, RunsOfAnyLengthMatchSampleBySampleTicks) {
    // At 47 kHz a fade lasts 470 samples, so fades end inside runs; a design queued during the first fade
    // starts on the sample after it ends, and a class only the queued design uses starts filtering there.
    VbSettings coloured;
    coloured.roomShape = 2;
    coloured.wallMaterial = 7;
    coloured.floorMaterial = 5;
    VbSettings other = coloured;
    other.roomShape = 1;
    other.ceilingMaterial = 3;
    const RoomDesign designs[] = {designRoom(VbSettings{}), designRoom(coloured), designRoom(other),
                                  handDesign({{3.0, 0.5, 0}, {7.5, -0.25, 19}}, {{4.0, 0.5, 12}})};
    // Installs at the first run starting at or after the sample: {sample, design, immediate}.
    struct Change {
        size_t at;
        int design;
        bool immediate;
    };
    // With one-sample runs, the fade begun at 1000 lasts until 1469 and design 3 follows from
    // 1470. The fade begun at 3300 has design 1 queued behind it at 3400, and design 2 takes its
    // place at 3500. The last change at 5000 installs at once.
    const Change changes[] = {{0, 0, true},     {1000, 1, false}, {1200, 3, false}, {2600, 2, false},
                              {3300, 0, false}, {3400, 1, false}, {3500, 2, false}, {5000, 3, true}};
    // The longest delay at 47 kHz is 35254 samples.
    const pvbtest::StereoInput in = pvbtest::noiseInput(40000);  // past the ring's end
    for (const pvbtest::RunPattern& c : pvbtest::runPatterns()) {
        SCOPED_TRACE(c.name);
        auto blocked = std::make_unique<RoomEarlyReflections>();
        auto ticked = std::make_unique<RoomEarlyReflections>();
        blocked->prepare(47000);
        ticked->prepare(47000);
        // Each unit keeps its own place in the list of changes, index 1 for the blocked one,
        // because both have to receive every change.
        size_t next[2] = {0, 0};
        bool endedInsideARun = false;
        auto controls = [&](RoomEarlyReflections& unit, int, size_t at, int32_t n) {
            const bool isBlocked = &unit == blocked.get();
            // Several changes can fall due in one run when runs are long; they are applied in
            // order before it starts.
            for (size_t& k = next[isBlocked]; k < std::size(changes) && changes[k].at <= at; ++k)
                unit.setTaps(designs[changes[k].design], 1.2, changes[k].immediate);
            // True when the samples left in the fade are fewer than the run's length while a
            // design waits, so the switch to that design happens in the middle of the run.
            if (isBlocked)
                endedInsideARun = endedInsideARun || (unit.queuedPending() && unit.fadeLength() - unit.fadePos() < n);
        };
        pvbtest::expectRunsMatchTicks(*blocked, *ticked, in, c.runs, controls);
        EXPECT_EQ(blocked->fadePos(), ticked->fadePos());
        // A running fade has at least one sample left, so runs of a single sample cannot have a
        // fade end inside them. Every other pattern must have met that case, or the test would
        // miss what it is meant to check.
        EXPECT_EQ(endedInsideARun, c.runs.size() > 1 || c.runs[0] > 1);
    }
}

TEST(RoomEarlyReflections, TickAndInstallingAllocateNothing) {
    auto unit = std::make_unique<RoomEarlyReflections>();
    unit->prepare(48000);
    VbSettings hex;
    hex.roomShape = 2;
    const RoomDesign a = designRoom(VbSettings{}), b = designRoom(hex);
    unit->setTaps(a, 1.5, true);
    pvbtest::AllocCounts counts;
    {
        pvbtest::AllocScope scope;
        double sum = 0.0;
        for (int i = 0; i < 4000; ++i) {
            // The change at 100 starts a fade of 480 samples. The one at 200 is queued during it
            // and the one at 300 replaces the queued one, so starting, queuing and replacing are
            // all counted.
            if (i == 100 || i == 200 || i == 300) unit->setTaps(i == 200 ? a : b, 1.5, false);
            const auto o = unit->tick(i % 97 == 0 ? 1.0 : 0.0, 0.0);
            sum += o.earlyL + o.feedL;
        }
        // The counts are taken before any EXPECT runs, so that work done by the test framework
        // cannot be counted.
        counts = scope.counts();
        EXPECT_TRUE(std::isfinite(sum));
    }
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.locks << " locks";
}

TEST(RoomDesignRefresh, BuildsWhenDueAndInstallsAsThePartsOfTheSlotSay) {
    struct Case {
        const char* name;
        // These three fields are the state the call finds: whether a design exists, whether the
        // slot has played samples and how many ticks of cooldown are left.
        bool designDone;
        bool running;
        int32_t cooldown;
        // Applied after the first design, so only this edit can make a rebuild due.
        void (*change)(VbSettings&, SlotControls&);
        bool builds;
        bool crossfades;
    };
    const Case cases[] = {
        {"first design ignores the cooldown", false, true, 7, [](VbSettings&, SlotControls&) {}, true, false},
        {"nothing changed", true, true, 0, [](VbSettings&, SlotControls&) {}, false, false},
        {"room changed while cooling down", true, true, 3,
         [](VbSettings& s, SlotControls&) { s.roomWidth = 10; }, false, false},
        {"room changed, running: crossfade", true, true, 0,
         [](VbSettings& s, SlotControls&) { s.roomWidth = 10; }, true, true},
        {"room changed before any sample: at once", true, false, 0,
         [](VbSettings& s, SlotControls&) { s.roomWidth = 10; }, true, false},
        {"material changed", true, true, 0, [](VbSettings& s, SlotControls&) { s.ceilingMaterial = 6; }, true,
         true},
        {"listener moved", true, true, 0, [](VbSettings& s, SlotControls&) { s.listenerY = 0.3; }, true, true},
        {"decay control changed", true, true, 0, [](VbSettings&, SlotControls& c) { c.decay = 2.5; }, true,
         true},
        {"high mult control changed", true, true, 0, [](VbSettings&, SlotControls& c) { c.highMult = 0.9; },
         true, true},
        {"other settings are ignored", true, true, 0,
         [](VbSettings& s, SlotControls&) {
             // These leave the room's geometry and materials alone. The decay that counts is the
             // one in the controls, so a new decay in the settings does not trigger a build.
             s.mix = 0.3;
             s.decay = 7.0;
             s.algorithm = 2;
             s.roomDesigner = false;
         },
         false, false},
    };
    auto model = std::make_unique<RoomModel>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = std::make_unique<RoomEarlyReflections>();
        unit->prepare(48000);
        VbSettings settings;
        SlotControls controls;
        bool designDone = false;
        VbSettings designSettings;
        int32_t cooldown = 0;
        // Builds a real first design, so the unit holds taps and designSettings holds matching
        // values; setting the flag alone would leave both empty. The cooldown this leaves behind
        // is then replaced by the case's own.
        if (c.designDone) {
            ASSERT_TRUE(
                refreshRoomDesign(*unit, designDone, designSettings, settings, controls, *model, cooldown, true));
        }
        designDone = c.designDone;
        cooldown = c.cooldown;
        c.change(settings, controls);
        const bool built =
            refreshRoomDesign(*unit, designDone, designSettings, settings, controls, *model, cooldown, c.running);
        EXPECT_EQ(built, c.builds);
        // No tick runs in between, so a fade begun by the call still stands at 0. -1 means either
        // an install at once or no build.
        EXPECT_EQ(unit->fadePos(), c.crossfades ? 0 : -1);
        // A build starts the cooldown anew at 15 ticks for 48 kHz. The call does not count it
        // down; that is left to the caller.
        EXPECT_EQ(cooldown, c.builds ? 15 : c.cooldown);
        EXPECT_TRUE(designDone);
        if (c.builds) {
            // The settings kept for the next comparison are the present ones with decay and both
            // multipliers taken from the controls. Each later call is measured against these.
            VbSettings want = settings;
            want.decay = controls.decay;
            want.lowMult = controls.lowMult;
            want.highMult = controls.highMult;
            EXPECT_EQ(designSettings, want);
        }
    }
}

TEST(RoomDesignRefresh, TapsDecayWithTheShortestBandAndCooldownFollowsTheRate) {
    struct Case {
        double fs;
        double decay, lowMult, highMult;
        int32_t cooldown;
    };
    // The cooldown is 10 ms in ticks of 32 samples, fs / 3200: 15 at 48 kHz, 13.8 and so 14 at
    // 44.1 kHz, and 2.5 and so 3 at 8 kHz.
    const Case cases[] = {{48000, 1.8, 1.0, 0.6, 15}, {44100, 3.0, 0.5, 1.2, 14}, {96000, 2.0, 1.5, 1.4, 30},
                          {8000, 0.5, 2.0, 1.5, 3}};
    auto model = std::make_unique<RoomModel>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        auto unit = std::make_unique<RoomEarlyReflections>();
        unit->prepare(c.fs);
        bool designDone = false;
        VbSettings designSettings;
        int32_t cooldown = 0;
        const VbSettings settings;
        SlotControls controls;
        controls.decay = c.decay;
        controls.lowMult = c.lowMult;
        controls.highMult = c.highMult;
        ASSERT_TRUE(
            refreshRoomDesign(*unit, designDone, designSettings, settings, controls, *model, cooldown, true));
        EXPECT_EQ(cooldown, c.cooldown);
        const RoomDesign d = designRoom(settings);
        RoomTapSet want;
        // The middle band counts as a multiplier of 1, so multipliers above 1 do not lengthen the
        // decay. The cases give 1.8 * 0.6 = 1.08 s, 3 * 0.5 = 1.5 s, 2 s and 0.5 s.
        unit->buildRoomTapSet(want, d, c.decay * std::min({c.lowMult, c.highMult, 1.0}));
        ASSERT_EQ(unit->current().leftCount, d.left.count);
        for (int i = 0; i < d.left.count; ++i) EXPECT_EQ(unit->current().leftFeed[i], want.leftFeed[i]);
    }
}

TEST(RoomDesignRefresh, BuildingOnTheAudioThreadAllocatesNothing) {
    auto model = std::make_unique<RoomModel>();
    auto unit = std::make_unique<RoomEarlyReflections>();
    unit->prepare(48000);
    bool designDone = false;
    VbSettings designSettings, settings;
    SlotControls controls;
    int32_t cooldown = 0;
    int builds = 0;
    pvbtest::AllocCounts counts;
    {
        pvbtest::AllocScope scope;
        for (int tick = 0; tick < 200; ++tick) {
            settings.roomShape = (tick / 20) % 3;
            // The width changes with every tick, so a new design is due whenever the cooldown has
            // run out.
            settings.roomWidth = 5.0 + tick * 0.1;
            if (refreshRoomDesign(*unit, designDone, designSettings, settings, controls, *model, cooldown, true))
                ++builds;
            for (int i = 0; i < 32; ++i) unit->tick(i == 0 ? 1.0 : 0.0, 0.5);
            // Counted down after the 32 samples of the tick. A build at tick 0 sets 15, which
            // reaches 0 at the end of tick 14, so the next builds come at ticks 15, 30 and so on
            // up to 195.
            if (cooldown > 0) --cooldown;
        }
        counts = scope.counts();
    }
    EXPECT_EQ(builds, 14);  // one at once, then one per 15 ticks
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees";
}

namespace {

// Room with the Room Designer on, early reflections only, nothing else in the wet path.
VbSettings designerEarlyOnly(int32_t algorithm) {
    // Early reflections at 0 dB pass with a gain of 1, and -60 dB mutes the late reverb
    // completely, so the output can be compared with the reflections alone.
    VbSettings s = pvbtest::openSettings(algorithm);
    s.roomDesigner = true;
    s.earlyLevelDb = 0.0;
    s.lateLevelDb = -60.0;
    return s;
}

}

TEST(RoomDesignerInEngine, EarlyReflectionsArriveAtTheDesignedTapTimes) {
    struct Case {
        const char* name;
        int32_t algorithm;
        int32_t shape;
        double fs;
    };
    const Case cases[] = {{"Room, default room", kAlgorithmRoom, 0, 48000},
                          {"Plate, hexagon", kAlgorithmPlate, 2, 44100},
                          {"Hall, fan", kAlgorithmHall, 1, 96000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VbSettings s = designerEarlyOnly(c.algorithm);
        s.roomShape = c.shape;
        auto engine = std::make_unique<ReverbEngine>();
        engine->setSettings(s);
        engine->prepare(c.fs);
        const RoomDesign design = designRoom(s);
        // The reflections' span in samples, with 512 more for the filters to ring on.
        const size_t n = size_t(std::ceil(design.spanMs * c.fs / 1000.0)) + 512;
        const pvbtest::Stereo out = pvbtest::render(*engine, pvbtest::impulse(n));

        // The same design played alone on the engine's DC-blocked input.
        auto unit = std::make_unique<RoomEarlyReflections>();
        unit->prepare(c.fs);
        // The decay changes only the feed, so the value of 1 has no part in this comparison.
        unit->setTaps(design, 1.0, true);
        // Pole of a DC blocker with its corner at 5 Hz, about 0.99935 at 48 kHz. The loop applies
        // y = x - x1 + r * y1 to the impulse before the unit hears it; without it the reference
        // would lack the small slow tail that follows each reflection.
        const double r = std::exp(-2.0 * kPi * 5.0 / c.fs);
        double x1 = 0.0, y1 = 0.0;
        double peak = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double x = i == 0 ? 1.0 : 0.0;
            const double y = x - x1 + r * y1;
            x1 = x;
            y1 = y;
            const EarlyOutput want = unit->tick(y, y);
            // The engine's output is float and the reference double, hence the wider tolerance
            // than in the tests of the unit alone.
            ASSERT_NEAR(out.left[i], want.earlyL, 1e-6) << "sample " << i;
            ASSERT_NEAR(out.right[i], want.earlyR, 1e-6) << "sample " << i;
            peak = std::max(peak, std::fabs(want.earlyL));
        }
        ASSERT_GT(peak, 0.05);
        // Nothing before the first reflection; it lands on its designed sample.
        const auto first = std::lround(design.left.taps[0].ms * c.fs / 1000.0) - 1;
        for (long i = 0; i < first; ++i) ASSERT_EQ(out.left[i], 0.0f) << "sample " << i;
        // The output must already be strong at that sample, and not merely different from zero.
        EXPECT_GT(std::fabs(out.left[first]), 0.1 * peak);
    }
}

TEST(RoomDesignerInEngine, DesignsFollowTheRoomAndOnlyForRoomSlots) {
    struct Case {
        const char* name;
        int32_t algorithm;
        bool designer;
        bool designed;
    };
    // Spring, Gated and Convolution do not take a room design even with the designer switched on.
    const Case cases[] = {
        {"Room", kAlgorithmRoom, true, true},
        {"Plate", kAlgorithmPlate, true, true},
        {"Shimmer", kAlgorithmShimmer, true, true},
        {"Spring", kAlgorithmSpring, true, false},
        {"Gated", kAlgorithmGated, true, false},
        {"Convolution", kAlgorithmConvolution, true, false},
        {"Room, designer off", kAlgorithmRoom, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VbSettings s = designerEarlyOnly(c.algorithm);
        s.roomDesigner = c.designer;
        auto engine = std::make_unique<ReverbEngine>();
        engine->setSettings(s);
        engine->prepare(48000);
        // Designs are built during processing, so a short silent render is needed before the slot
        // can be examined.
        pvbtest::render(*engine, pvbtest::Stereo(256));
        // This reference stays on the playing slot, because the algorithm does not change again
        // within a case.
        const AlgorithmSlot& slot = engine->slots()[engine->activeSlot()];
        EXPECT_EQ(slot.designDone(), c.designed);
        EXPECT_EQ(slot.roomEarlyReflections().hasTaps(), c.designed);
        if (!c.designed) continue;
        EXPECT_EQ(slot.roomEarlyReflections().fadePos(), -1) << "the first design installs at once";

        // A room change while running crossfades to the new design after the cooldown.
        s.roomWidth = 15.0;
        engine->setSettings(s);
        // The first 256 samples took up 8 of the 15 cooldown ticks. These 16 ticks outlast the
        // other 7, and what remains of them is shorter than the 480-sample fade, so the fade is
        // still running at the end.
        pvbtest::render(*engine, pvbtest::Stereo(32 * 16));
        EXPECT_GE(slot.roomEarlyReflections().fadePos(), 0);
        pvbtest::render(*engine, pvbtest::Stereo(1024));
        EXPECT_EQ(slot.roomEarlyReflections().fadePos(), -1);
        RoomTapSet want;
        // Only the delays are compared, and they do not depend on the decay passed here.
        slot.roomEarlyReflections().buildRoomTapSet(want, designRoom(s), 1.0);
        EXPECT_EQ(slot.roomEarlyReflections().current().leftDelay, want.leftDelay);
        EXPECT_EQ(slot.designSettings().roomWidth, 15.0);
    }
}

TEST(RoomDesignerInEngine, ProcessingWithRoomChangesAllocatesNothing) {
    auto engine = std::make_unique<ReverbEngine>();
    VbSettings s = designerEarlyOnly(kAlgorithmRoom);
    engine->setSettings(s);
    engine->prepare(48000);
    const pvbtest::Stereo in = pvbtest::noise(512, 0.5f, 9);
    pvbtest::Stereo out(512);
    pvbtest::AllocCounts counts;
    {
        pvbtest::AllocScope scope;
        // A block is 16 control ticks, one more than the cooldown of 15, and the room differs in
        // every block, so designs are built again and again while samples are being processed.
        for (int b = 0; b < 60; ++b) {
            s.roomShape = b % 3;
            s.roomWidth = 4.0 + b;
            s.listenerX = 0.01 * b;
            s.decay = 1.0 + 0.1 * b;
            if (b == 30) s.algorithm = kAlgorithmHall;  // a slot switch builds a fresh design at once
            engine->setSettings(s);
            engine->processBlock(in.left.data(), in.right.data(), nullptr, nullptr, out.left.data(),
                                 out.right.data(), 512);
        }
        counts = scope.counts();
    }
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.locks << " locks";
}
