// The decay display: point counts, the engine's own models, and agreement with rendered impulses.
#include "editor/decay_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/decay_model.h"
#include "engine/decay_measure.h"
#include "engine/filters.h"
#include "engine/early_reflections.h"
#include "engine/engine_render.h"
#include "engine/impulse_analysis.h"
#include "engine/impulse_loading.h"
#include "engine/room_design.h"
#include "page_rig.h"
#include "plugin/settings_mapping.h"

namespace {

using nlohmann::json;
using pagetest::PageRig;

using namespace PellionVB::ParamId;

// The controller holds parameters as normalized values, so the algorithm's index is converted
// first and set by the same call a host would use.
void setAlgorithm(PageRig& rig, int32_t algorithm) {
    rig.controller->setParamNormalized(kAlgorithm, PellionVB::algorithmToNormalized(algorithm));
}

// Goes through the controller's notify like the engine's own meter data, so the curve picks the
// two values up by its normal path. Other fields keep MeterBlock's defaults, and a tempo of 0
// stands for a host that reports none.
void deliverRateAndTempo(PageRig& rig, float rate, float tempo) {
    PellionVB::MeterBlock block;
    block.sampleRate = rate;
    block.tempoBpm = tempo;
    rig.deliver(block);
}

// The conversion throws when the field is null or holds something other than numbers, so a missing
// list fails the test and does not pass as an empty one.
std::vector<double> numbers(const json& array) { return array.get<std::vector<double>>(); }

// A first argument that is missing or not a number gives 160 points. A number loses its fraction
// and is held to 16..1024, so 300.7 gives 300 and -3 gives 16. 1e300 must be limited before it
// becomes an integer, because converting a double that large to int is undefined. Further
// arguments are ignored.
TEST(DecayCurve, PointCountFollowsTheFirstArgument) {
    struct Case {
        json params;
        size_t points;
    };
    const Case cases[] = {
        {json::array(), 160}, {{"x"}, 160},  {json(), 160},      {{true}, 160},  {{5}, 16},
        {{5000}, 1024},       {{300.7}, 300}, {{-3}, 16},        {{1e300}, 1024}, {{64, "extra"}, 64},
    };
    PageRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.dump());
        // value() throws when the page function sends no reply, which ends the test here and keeps
        // the size checks from running on nothing.
        const json curve = rig.call("getDecayCurve", c.params).value();
        EXPECT_EQ(curve["f"].size(), c.points);
        EXPECT_EQ(curve["t60"].size(), c.points);
        EXPECT_EQ(curve["cut"].size(), c.points);
    }
}

TEST(DecayCurve, T60AndSettingsComeFromTheEnginesModel) {
    PageRig rig;
    rig.setPlain(kDecay, 2.4);
    rig.setPlain(kLowMult, 1.5);
    rig.setPlain(kHighMult, 0.4);
    json curve = rig.call("getDecayCurve").value();
    // No meter block has arrived yet, so the curve uses its fallback rate of 48000 Hz.
    EXPECT_EQ(curve["fs"], 48000.0);
    EXPECT_EQ(curve["kind"], "decay");
    EXPECT_EQ(curve["frozen"], false);
    std::vector<double> f = numbers(curve["f"]);
    EXPECT_DOUBLE_EQ(f.front(), 20.0);
    EXPECT_NEAR(f.back(), 20000.0, 1e-6);

    const VbSettings s = PellionVB::readSettingsFromController(*rig.controller);
    // Exact comparison works because the page function and readSettingsFromController start from
    // the same controller values. The multipliers apply to the main decay: about 1.5 * 2.4 = 3.6 s
    // for the lows and 0.4 * 2.4 = 0.96 s for the highs.
    EXPECT_EQ(curve["decay"], s.decay);
    EXPECT_EQ(curve["tLow"], s.lowMult * s.decay);
    EXPECT_EQ(curve["tHigh"], s.highMult * s.decay);
    EXPECT_EQ(curve["lowFreq"], s.lowFreq);
    EXPECT_EQ(curve["highFreq"], s.highFreq);

    // From here the curve must follow the delivered rate. The settings read above stay valid for
    // the expected model, since the block brings a rate and no parameter change.
    deliverRateAndTempo(rig, 96000.0f, 0.0f);
    curve = rig.call("getDecayCurve", {40}).value();
    EXPECT_EQ(curve["fs"], 96000.0);
    const VbDsp::DecayModel model = VbDsp::buildDecayModel(s, 96000.0);
    const std::vector<double> t60 = numbers(curve["t60"]);
    f = numbers(curve["f"]);
    // The model is evaluated at the very frequencies the page received, so equality must hold to
    // the last bit. A separate approximation in the display code would show up here.
    for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(t60[i], model.t60At(f[i])) << f[i];

    rig.controller->setParamNormalized(kFreeze, 1.0);
    curve = rig.call("getDecayCurve").value();
    EXPECT_EQ(curve["frozen"], true);
    // Freeze replaces the T60 at every frequency with a finite 1e9 s. JSON has no way to write
    // infinity, so a finite number is what can reach the page.
    for (double t : numbers(curve["t60"])) EXPECT_EQ(t, 1e9);
}

// Through 32-bit floats a 1.8 s decay would read 1.79999973 s and a 9 m room 8.9999994 m.
TEST(DecayCurve, ReadsTheControllersValuesAtTheir64Bits) {
    PageRig rig;
    rig.setPlain(kDecay, 1.8);
    rig.setPlain(kRoomWidth, 9.0);
    rig.setPlain(kRoomHeight, 7.3);
    const VbSettings s = PellionVB::readSettingsFromController(*rig.controller);
    // The tolerance leaves room for the rounding of a normalize and denormalize round trip in
    // doubles, but not for a float on the way: 1.79999973 is off by about 3e-7, far more than
    // 1e-12.
    EXPECT_NEAR(s.decay, 1.8, 1e-12);
    EXPECT_NEAR(s.roomWidth, 9.0, 1e-12);
    const json curve = rig.call("getDecayCurve").value();
    EXPECT_NEAR(curve["decay"].get<double>(), 1.8, 1e-12);
    EXPECT_NEAR(curve["tLow"].get<double>(), 1.8 * s.lowMult, 1e-12);
    const json room = rig.call("getRoomDesign").value();
    EXPECT_NEAR(room["w"].get<double>(), 9.0, 1e-12);
    EXPECT_NEAR(room["h"].get<double>(), 7.3, 1e-12);
}

TEST(DecayCurve, CutIsTheWetFiltersResponse) {
    PageRig rig;
    rig.setPlain(kLowCut, 10.0);
    rig.setPlain(kHighCut, 22000.0);
    // Exactly 0 dB means the filters are left out at these end positions, not just set wide. A
    // second-order high-pass at 10 Hz would still take about 0.26 dB off at 20 Hz.
    for (double cut : numbers(rig.call("getDecayCurve").value()["cut"])) EXPECT_EQ(cut, 0.0);

    // At 32 kHz the low-pass is left out from 0.49 * 32000 = 15680 Hz up.
    deliverRateAndTempo(rig, 32000.0f, 0.0f);
    rig.setPlain(kLowCut, 200.0);
    rig.setPlain(kHighCut, 6000.0);
    const json curve = rig.call("getDecayCurve", {200}).value();
    const VbSettings s = PellionVB::readSettingsFromController(*rig.controller);
    // The expected response uses the engine's own filter designs at the delivered 32 kHz. Both
    // magnitudes are in dB, so the two filters in series are a sum.
    const auto hp = VbDsp::designHighPass(s.lowCut, VbDsp::kButterworthQ, 32000.0);
    const auto lp = VbDsp::designLowPass(s.highCut, VbDsp::kButterworthQ, 32000.0);
    const std::vector<double> f = numbers(curve["f"]), cut = numbers(curve["cut"]);
    // Counts the points where the low-pass is left out. The grid runs up to 20 kHz, so about eight
    // of the 200 points lie above 15680 Hz. The check after the loop fails if that branch was not
    // reached.
    int above = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        double expected = VbDsp::biquadMagnitudeDb(hp, f[i], 32000.0);
        if (f[i] < 0.49 * 32000.0)
            expected += VbDsp::biquadMagnitudeDb(lp, f[i], 32000.0);
        else
            ++above;
        // The curve has a floor of -60 dB, which the expected value repeats. For scale, the 200 Hz
        // high-pass alone gives about -40 dB at 20 Hz, one decade below its cutoff.
        EXPECT_DOUBLE_EQ(cut[i], std::max(expected, -60.0)) << f[i];
        EXPECT_GE(cut[i], -60.0);
    }
    EXPECT_GT(above, 0);
}

// With the designer on, Plate, Hall and Shimmer show the designed room. With it off, Room and
// Chamber show their own built-in taps, Shimmer borrows Hall's and Plate has none. Spring, Gated
// and Convolution show no taps even with the designer on.
TEST(DecayCurve, EarlyReflectionsByAlgorithmAndRoomDesigner) {
    struct Case {
        int32_t algorithm;
        bool designer;
        // Says which source the taps must come from. builtinAlgorithm is read just for Builtin,
        // and the other rows leave it at 0.
        enum { None, Designer, Builtin } taps;
        int32_t builtinAlgorithm;
    };
    const Case cases[] = {
        {VbDsp::kAlgorithmPlate, false, Case::None, 0},
        {VbDsp::kAlgorithmPlate, true, Case::Designer, 0},
        {VbDsp::kAlgorithmRoom, false, Case::Builtin, VbDsp::kAlgorithmRoom},
        {VbDsp::kAlgorithmHall, true, Case::Designer, 0},
        {VbDsp::kAlgorithmChamber, false, Case::Builtin, VbDsp::kAlgorithmChamber},
        {VbDsp::kAlgorithmShimmer, false, Case::Builtin, VbDsp::kAlgorithmHall},
        {VbDsp::kAlgorithmShimmer, true, Case::Designer, 0},
        {VbDsp::kAlgorithmSpring, true, Case::None, 0},
        {VbDsp::kAlgorithmGated, true, Case::None, 0},
        {VbDsp::kAlgorithmConvolution, true, Case::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(VbDsp::kAlgorithmNames[c.algorithm]) + (c.designer ? " with designer" : ""));
        PageRig rig;
        setAlgorithm(rig, c.algorithm);
        rig.controller->setParamNormalized(kRoomDesigner, c.designer ? 1.0 : 0.0);
        // Size stretches the built-in tap times through erSizeScale. The designer's times are
        // compared below without that factor.
        rig.setPlain(kSize, 80.0);
        const json taps = rig.call("getDecayCurve").value()["erTaps"];
        const VbSettings s = PellionVB::readSettingsFromController(*rig.controller);
        if (c.taps == Case::None) {
            EXPECT_EQ(taps, json::array());
        } else if (c.taps == Case::Designer) {
            const VbDsp::RoomDesign design = VbDsp::designRoom(s);
            // Stops the case on a different count, because the loop indexes both lists and reading
            // a const json array past its end is undefined.
            ASSERT_EQ(taps.size(), static_cast<size_t>(design.left.count));
            for (int i = 0; i < design.left.count; ++i) {
                EXPECT_EQ(taps[i]["t"], design.left.taps[i].ms);
                EXPECT_EQ(taps[i]["g"], design.left.taps[i].gain);
            }
        } else {
            const VbDsp::ErTapList list = VbDsp::generateErTaps(c.builtinAlgorithm, 0);
            // Without this an empty built-in list would match an empty reply and the case would
            // pass without comparing a tap.
            ASSERT_GT(list.count, 0);
            ASSERT_EQ(taps.size(), static_cast<size_t>(list.count));
            const double scale = VbDsp::erSizeScale(s.size);
            for (int i = 0; i < list.count; ++i) {
                // Tap times are in milliseconds and decayGainAt takes seconds, hence the division
                // by 1000 below. The page gets the size of the gain without its sign, already
                // lowered by the decay at the scaled time.
                const double t = scale * list.taps[i].ms;
                EXPECT_DOUBLE_EQ(taps[i]["t"].get<double>(), t);
                EXPECT_DOUBLE_EQ(taps[i]["g"].get<double>(),
                                 VbDsp::decayGainAt(t / 1000.0, s.decay) * std::abs(list.taps[i].gain));
            }
        }
    }
}

TEST(DecayCurve, GatedShowsTheGateEnvelope) {
    PageRig rig;
    setAlgorithm(rig, VbDsp::kAlgorithmGated);
    rig.setPlain(kGateTime, 400.0);
    rig.setPlain(kGateShape, -9.0);
    const json curve = rig.call("getDecayCurve").value();
    const VbSettings s = PellionVB::readSettingsFromController(*rig.controller);
    EXPECT_EQ(curve["kind"], "gated");
    EXPECT_EQ(curve["gateMs"], s.gateTimeMs);
    const json& gate = curve["gate"];
    ASSERT_EQ(gate.size(), 101u);
    // The envelope is drawn 15 % past the gate time, here to about 1.15 * 400 = 460 ms, so the
    // closed gate is visible too.
    EXPECT_DOUBLE_EQ(gate[100]["t"].get<double>(), 1.15 * s.gateTimeMs);
    for (const json& point : gate) {
        const double t = point["t"].get<double>();
        EXPECT_EQ(point["g"], VbDsp::gateEnvelopeAt(t, s.gateTimeMs, s.gateShapeDb));
        // Checks the closed gate on its own. The comparison above uses the engine's function for
        // both sides' meaning, so it would still hold if that function let sound through after the
        // gate time.
        if (t > s.gateTimeMs) {
            EXPECT_EQ(point["g"], 0.0);
        }
    }
    EXPECT_FALSE(curve.contains("irEnv"));
}

TEST(DecayCurve, ConvolutionShowsTheImpulseAnalysis) {
    PageRig rig;
    setAlgorithm(rig, VbDsp::kAlgorithmConvolution);
    // These arguments leave no impulse loaded. The convolution fields must still be there but
    // empty, so the page can read them without testing for missing keys.
    rig.call("setImpulse", {0, 0});
    json curve = rig.call("getDecayCurve").value();
    EXPECT_EQ(curve["kind"], "conv");
    EXPECT_EQ(curve["irSeconds"], 0.0);
    // The json library turns this list into an object because each inner pair starts with a
    // string.
    EXPECT_EQ(curve["irBands"], json({{"f", json::array()}, {"t60", json::array()}}));
    EXPECT_EQ(curve["irEnv"], json::array());
    EXPECT_EQ(curve["erTaps"], json::array());

    rig.call("setImpulse", {1, 2});
    curve = rig.call("getDecayCurve").value();
    VbDsp::ImpulseResponse response;
    VbDsp::ImpulseStatus status;
    // Loads the same impulse directly as the reference, at 48000 Hz because no meter block has set
    // another rate. A failed load would leave nothing to compare with, so the test stops here.
    ASSERT_TRUE(VbDsp::loadImpulse({1, 2, ""}, 48000.0, response, status));
    const VbDsp::ImpulseAnalysis analysis = VbDsp::analyzeImpulse(response, 240);
    EXPECT_EQ(curve["irSeconds"], analysis.seconds);
    EXPECT_EQ(numbers(curve["irBands"]["f"]), analysis.bandFrequencies);
    EXPECT_EQ(numbers(curve["irBands"]["t60"]), analysis.bandT60s);
    ASSERT_EQ(curve["irEnv"].size(), 240u);
    // A float written as a double and read back as a float is unchanged, so exact comparison is
    // right.
    for (size_t i = 0; i < 240; ++i) EXPECT_EQ(curve["irEnv"][i].get<float>(), analysis.envelope[i]);
}

TEST(DecayCurve, PredelayFollowsTheHostTempo) {
    struct Case {
        bool sync;
        double note;  // normalized Predelay Note
        float tempo;
        double ms;
        bool clamped;
    };
    // 1/4 (the last of 12 notes) at 120 BPM is 500 ms, at 100 BPM 600 ms (clamped); no tempo counts as 120.
    const Case cases[] = {
        {false, 0.0, 90.0f, 40.0, false},
        {true, 1.0, 120.0f, 500.0, false},
        {true, 1.0, 100.0f, 500.0, true},
        {true, 1.0, 0.0f, 500.0, false},
    };
    // A quarter note lasts 60000 / tempo ms. At 120 BPM that is exactly the 500 ms limit and must
    // not count as clamped, while 600 ms at 100 BPM is cut to 500 and flagged. With sync off the
    // 90 BPM are ignored and the 40 ms stay.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        PageRig rig;
        rig.setPlain(kPredelay, 40.0);
        rig.controller->setParamNormalized(kPredelaySync, c.sync ? 1.0 : 0.0);
        rig.controller->setParamNormalized(kPredelayNote, c.note);
        deliverRateAndTempo(rig, 48000.0f, c.tempo);
        const json curve = rig.call("getDecayCurve").value();
        EXPECT_NEAR(curve["predelayMs"].get<double>(), c.ms, 1e-3);
        EXPECT_EQ(curve["predelayClamped"], c.clamped);
    }
}

// What the page draws must be what the engine renders: octave-band T60s of the rendered impulse within 15 %.
TEST(DecayCurve, AgreesWithTheRenderedImpulse) {
    struct Case {
        int32_t algorithm;
        double decay, lowMult, highMult, size, diffusion;  // diffusion is Drip for Spring
    };
    const Case cases[] = {
        {VbDsp::kAlgorithmPlate, 1.8, 1.0, 0.6, 50, 75},   {VbDsp::kAlgorithmPlate, 2.6, 0.8, 0.45, 70, 20},
        {VbDsp::kAlgorithmPlate, 1.0, 1.3, 0.9, 30, 90},   {VbDsp::kAlgorithmRoom, 1.8, 1.0, 0.6, 50, 75},
        {VbDsp::kAlgorithmRoom, 0.9, 1.2, 0.7, 20, 100},   {VbDsp::kAlgorithmRoom, 2.2, 0.7, 0.5, 80, 50},
        {VbDsp::kAlgorithmHall, 1.8, 1.0, 0.6, 50, 75},    {VbDsp::kAlgorithmHall, 3.0, 1.4, 0.5, 90, 40},
        {VbDsp::kAlgorithmHall, 1.2, 0.9, 0.8, 30, 60},    {VbDsp::kAlgorithmChamber, 1.8, 1.0, 0.6, 50, 75},
        {VbDsp::kAlgorithmChamber, 1.2, 1.5, 1.0, 30, 60}, {VbDsp::kAlgorithmChamber, 2.4, 0.8, 0.5, 70, 30},
        {VbDsp::kAlgorithmShimmer, 1.8, 1.0, 0.6, 50, 75}, {VbDsp::kAlgorithmShimmer, 1.2, 1.2, 0.8, 30, 60},
        {VbDsp::kAlgorithmShimmer, 2.5, 0.8, 0.5, 80, 40}, {VbDsp::kAlgorithmSpring, 1.8, 1.0, 0.6, 50, 60},
        {VbDsp::kAlgorithmSpring, 3.0, 0.7, 0.5, 80, 30},  {VbDsp::kAlgorithmSpring, 0.8, 1.3, 0.8, 20, 90},
    };
    const double fs = 48000.0;
    const std::vector<double> bands = {500.0, 1000.0, 4000.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << VbDsp::kAlgorithmNames[c.algorithm] << " decay " << c.decay);
        PageRig rig;
        setAlgorithm(rig, c.algorithm);
        rig.setPlain(kDecay, c.decay);
        rig.setPlain(kLowMult, c.lowMult);
        rig.setPlain(kHighMult, c.highMult);
        rig.setPlain(kSize, c.size);
        // The diffusion column goes to both parameters, so the Spring rows need no branch of their
        // own.
        rig.setPlain(kDiffusion, c.diffusion);
        rig.setPlain(kSpringDrip, c.diffusion);
        // This line and the next three take shimmer, the wet filters and the predelay out of the
        // render, so the measured bands show the decay itself.
        rig.setPlain(kShimmer, 0.0);
        rig.setPlain(kLowCut, 10.0);
        rig.setPlain(kHighCut, 22000.0);
        rig.setPlain(kPredelay, 0.0);

        // The page's curve at the three band centres.
        const json curve = rig.call("getDecayCurve", {1024}).value();
        const std::vector<double> f = numbers(curve["f"]), t60 = numbers(curve["t60"]);
        const VbSettings s = PellionVB::readSettingsFromController(*rig.controller);
        const VbDsp::DecayModel model = VbDsp::buildDecayModel(s, fs);

        VbDsp::ReverbEngine engine;
        engine.setSettings(s);
        engine.prepare(fs);
        // The render must outlast the slowest band for its slope to be measured. With a longest
        // T60 of 1.8 s this gives 1.6 * 1.8 + 0.3 = 3.18 s, about 152640 frames.
        const double seconds = 1.6 * VbDsp::maxT60(model) + 0.3;
        const pvbtest::Stereo out = pvbtest::render(engine, pvbtest::impulse(static_cast<std::size_t>(seconds * fs)));
        for (double fc : bands) {
            // The curve's point nearest the band centre, on a grid of 1024 log-spaced points.
            size_t nearest = 0;
            // Distance is measured on a log scale to match the grid. Neighbouring points are about
            // 0.7 % apart, so the nearest lies within about 0.35 % of the band centre.
            for (size_t i = 0; i < f.size(); ++i)
                if (std::abs(std::log(f[i] / fc)) < std::abs(std::log(f[nearest] / fc))) nearest = i;
            // Checking the curve against the model first, and the render against the curve next,
            // tells whether a failure lies in the display or in the engine's decay.
            EXPECT_NEAR(t60[nearest] / model.t60At(fc), 1.0, 0.01) << fc << " Hz: curve against the model";
            const double measured = pvbtest::decayTime(
                {pvbtest::octaveBand(out.left, fc, fs), pvbtest::octaveBand(out.right, fc, fs)}, fs);
            EXPECT_NEAR(measured / t60[nearest], 1.0, 0.15)
                << fc << " Hz: curve " << t60[nearest] << " s, rendered " << measured << " s";
        }
    }
}

}

namespace {

// The page's curve is kept between polls; every input of the curve must make it anew.
TEST(DecayCurve, PolledCurveFollowsEveryInput) {
    PageRig rig;
    // Tempo enters the curve through the synced predelay. With sync off, the change to 90 BPM
    // below would leave the curve as it was.
    rig.controller->setParamNormalized(kPredelaySync, 1.0);
    // Compares the polled curve with one computed directly from the controller, so a kept curve
    // that is out of date fails even where the caller makes no further check.
    const auto same = [&rig](int points) {
        const json page = rig.call("getDecayCurve", {points}).value();
        EXPECT_EQ(page, PellionVB::computeDecayCurve(*rig.controller, points, 0.0));
        return page;
    };
    json before = same(160);
    EXPECT_EQ(same(160), before);
    rig.setPlain(kDecay, 4.0);
    EXPECT_NE(same(160), before);
    // The reference is taken again after each change. Otherwise the next inequality would hold
    // because of the earlier change, whatever the new input did.
    before = same(160);
    deliverRateAndTempo(rig, 44100.0f, 0.0f);
    EXPECT_NE(same(160), before);
    before = same(160);
    deliverRateAndTempo(rig, 44100.0f, 90.0f);
    EXPECT_NE(same(160), before);
    // The point count is an input as well: asking for 100 right after 160 must not return the kept
    // 160 points.
    EXPECT_EQ(same(100)["f"].size(), 100u);
    setAlgorithm(rig, VbDsp::kAlgorithmConvolution);
    // Taken after the switch to Convolution, so the difference that follows can come from the new
    // impulse alone.
    before = same(160);
    rig.call("setImpulse", {1, 4});
    EXPECT_NE(same(160), before);
}

}
