// Impulse responses chosen through the controller reach the bundle's processor, load on the message thread and
// reach the audio thread through the pending slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/convolution_engine.h"
#include "engine/denormals.h"
#include "engine/random.h"
#include "engine/reverb_engine.h"
#include "plugin/controller.h"
#include "plugin/parameter_table.h"
#include "plugin/plugin_ids.h"
#include "plugin/settings_mapping.h"
#include "plugin/state_format.h"
#include "support/alloc_counter.h"
#include "support/bundle_rig.h"
#include "support/temp_home.h"
#include "support/wav_fixture.h"
#include "tools/host/connection_proxy.h"
#include "tools/host/host_application.h"
#include "tools/host/memory_stream.h"
#include "tools/host/module.h"
#include "tools/host/parameter_changes.h"
#include "tools/host/process_buffers.h"
#include "tools/host/run_loop.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace pvbhost;
using PellionVB::ParameterValues;
namespace ParamId = PellionVB::ParamId;

namespace {

const std::string kBundle = PVB_BUNDLE;
constexpr int32 kBlock = 256;

// Convolution, fully wet, no predelay, the filters wide open.
ParameterValues convolutionValues() {
    // Starts from the defaults so that parameters not named below have a known value; the
    // reference engine gets its settings from this same function, which keeps both sides
    // comparable.
    ParameterValues v;
    PellionVB::resetParametersToDefaults(v);
    PellionVB::setParameterValue(v, ParamId::kAlgorithm, 1.0);
    PellionVB::setParameterValue(v, ParamId::kMix, 1.0);
    PellionVB::setParameterValue(v, ParamId::kPredelay, 0.0);
    PellionVB::setParameterValue(v, ParamId::kLowCut, 0.0);
    PellionVB::setParameterValue(v, ParamId::kHighCut, 1.0);
    return v;
}

// Stereo float file at 48 kHz: left has taps at 0 and 300, right at 0 and 700.
std::string writeTwoTapWav(const std::string& leaf) {
    // 1000 interleaved frames: frame f has its left sample at 2f and its right one at 2f + 1, so
    // the right tap at frame 700 sits at index 1401.
    std::vector<float> frames(2 * 1000, 0.0f);
    frames[0] = 0.8f;
    frames[1] = 0.8f;
    frames[2 * 300] = 0.4f;
    frames[2 * 700 + 1] = -0.4f;
    return wavfixture::writeFile(leaf, wavfixture::floatWav(2, 48000, frames));
}

// The bundle's processor with this binary's controller connected to it, the editor open so meter blocks flow.
struct Rig : pvbtest::BundleRig {
    explicit Rig(double sampleRate = 48000.0) : BundleRig(kBundle, sampleRate, kBlock) {
        // A constructor cannot use ASSERT, so a rig without a processor just stops here; the tests
        // check ready() and print the error before they go on.
        if (!processor) return;
        buffers->useContext(false);
        const ParameterValues values = convolutionValues();
        // The values wait in the change list until the first processed block; run() clears the
        // list after that block, so they go out once.
        for (std::size_t i = 0; i < PellionVB::kParameterCount; ++i)
            changes.addChange(PellionVB::kParameterSpecs[i].id, values[i]);
        controller->sendEditorOpen(true);
    }

    // Must be called while the component is inactive, as VST 3 requires for setupProcessing; the
    // rate test deactivates before and reactivates after.
    void setup(double sampleRate) {
        rate = sampleRate;
        ProcessSetup s{kRealtime, kSample32, kBlock, rate};
        processor->setupProcessing(s);
    }

    // Runs the input through in host blocks; the output is interleaved left, right.
    std::vector<float> run(const std::vector<float>& left, const std::vector<float>& right) {
        std::vector<float> out;
        for (std::size_t pos = 0; pos < left.size(); pos += kBlock) {
            // The last block is shorter when the length is no multiple of 256: 1600 samples go out
            // as six blocks of 256 and one of 64.
            const int32 n = static_cast<int32>(std::min<std::size_t>(kBlock, left.size() - pos));
            ProcessData& data = buffers->prepare(n);
            std::copy_n(left.begin() + static_cast<long>(pos), n, buffers->input(0, 0));
            std::copy_n(right.begin() + static_cast<long>(pos), n, buffers->input(0, 1));
            processor->process(data);
            // Without this the same parameter changes would be sent again with the next block.
            changes.clear();
            for (int32 i = 0; i < n; ++i) {
                out.push_back(buffers->output(0, 0)[i]);
                out.push_back(buffers->output(0, 1)[i]);
            }
        }
        return out;
    }
    // Also serves to let time pass: the tests use it to move the processor through a load and its
    // fades.
    std::vector<float> silence(std::size_t n) { return run(std::vector<float>(n), std::vector<float>(n)); }

    // The last meter block's impulse fields, delivered through the host's run loop.
    PellionVB::MeterSnapshot meters() {
        // 1600 samples at 48 kHz cover the 960 samples of the 20 ms fades and span two metering
        // intervals of 800, so the last block describes the state after the change.
        silence(2 * 800);
        // Meter blocks sent during processing wait for the run loop, so the snapshot is taken only
        // after the loop has had a chance to deliver them.
        host->runLoop().advance(5);
        return controller->takeMeterSnapshot();
    }
    // Reads the selection back through getState and the state parser, so it shows what a saved
    // project would contain. The parameter values are parsed too but dropped.
    VbDsp::ImpulseSelection stateSelection() {
        auto stream = owned(new MemoryStream);
        component->getState(stream);
        ParameterValues v{};
        VbDsp::ImpulseSelection s;
        // EXPECT instead of ASSERT because ASSERT returns without a value, which a function with a
        // result cannot do.
        EXPECT_TRUE(PellionVB::readProcessorState(stream->bytes().data(), stream->bytes().size(), v, &s));
        return s;
    }
};

// The engine run directly with the response installed, as the processor should play it once the fades are done.
std::vector<float> reference(const VbDsp::ImpulseSelection& selection, double rate, const std::vector<float>& left,
                             const std::vector<float>& right) {
    // Uses the same settings, rate and block size as the rig, but installs the response before the
    // first sample, so the result contains no handover.
    VbDsp::ReverbEngine engine;
    engine.prepare(rate);
    engine.reset();
    engine.setSettings(PellionVB::settingsFromParameters(convolutionValues()));
    VbDsp::ImpulseStatus status;
    VbDsp::ConvolutionEngine* convolver = VbDsp::buildConvolutionEngine(selection, rate, status);
    EXPECT_NE(convolver, nullptr) << status.error;
    engine.installConvolver(convolver);
    std::vector<float> outL(left.size()), outR(left.size()), out;
    {
        VbDsp::DenormalGuard denormals;
        for (std::size_t pos = 0; pos < left.size(); pos += kBlock) {
            const int32 n = static_cast<int32>(std::min<std::size_t>(kBlock, left.size() - pos));
            engine.processBlock(left.data() + pos, right.data() + pos, nullptr, nullptr, outL.data() + pos,
                                outR.data() + pos, n, nullptr, nullptr);
        }
    }
    // Installing null hands the previous convolver back to the caller, who then owns it and has to
    // delete it.
    if (VbDsp::ConvolutionEngine* old = engine.installConvolver(nullptr)) VbDsp::deleteConvolutionEngine(old);
    for (std::size_t i = 0; i < left.size(); ++i) {
        out.push_back(outL[i]);
        out.push_back(outR[i]);
    }
    return out;
}

// A unit sample at frame 0, so the output is the response itself. n must be at least 1.
std::vector<float> impulse(std::size_t n) {
    std::vector<float> v(n);
    v[0] = 1.0f;
    return v;
}

// Largest magnitude, or 0 for an empty vector.
float peak(const std::vector<float>& v) {
    float p = 0.0f;
    for (float s : v) p = std::max(p, std::fabs(s));
    return p;
}

// Largest difference relative to the reference's peak.
double relativeError(const std::vector<float>& got, const std::vector<float>& want) {
    // A length mismatch is reported but does not stop the comparison; the loop then covers the
    // shorter length.
    EXPECT_EQ(got.size(), want.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(got[i]) - want[i]));
    // The floor keeps a silent reference from dividing by zero. With a reference peak of 0.8, a
    // worst difference of 4e-6 gives 5e-6, which passes a limit of 1e-5.
    return worst / std::max(1e-30f, peak(want));
}

// Frames of a channel at which the output is within 1 % of its peak.
std::vector<std::size_t> loudFrames(const std::vector<float>& interleaved, int channel) {
    // The threshold is one hundredth of the channel's own peak: with a peak of 0.8, every sample
    // louder than 0.008 counts. Starting at the channel number and stepping by 2 stays in one
    // channel, and i / 2 turns index 1401 back into frame 700.
    float p = 0.0f;
    for (std::size_t i = static_cast<std::size_t>(channel); i < interleaved.size(); i += 2)
        p = std::max(p, std::fabs(interleaved[i]));
    std::vector<std::size_t> frames;
    for (std::size_t i = static_cast<std::size_t>(channel); i < interleaved.size(); i += 2)
        if (std::fabs(interleaved[i]) > 0.01f * p) frames.push_back(i / 2);
    return frames;
}

}

// Follows a selection from the controller through the saved state, the meter fields and the audio,
// each case in a fresh rig so that no earlier response is involved.
TEST(ImpulseHandover, SelectedResponsePlaysWithoutLatency) {
    struct Case {
        const char* name;
        bool file;
        int32_t builtin;
        int32 channels;
    };
    const Case cases[] = {{"built-in 0", false, 0, 2}, {"built-in 6", false, 6, 2}, {"two-tap file", true, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.ready()) << rig.error;
        // Kind 2 selects a file by its path, kind 1 a built-in by its number; the field that does
        // not apply stays at 0 or empty.
        const VbDsp::ImpulseSelection selection =
            c.file ? VbDsp::ImpulseSelection{2, 0, writeTwoTapWav("taps.wav")} : VbDsp::ImpulseSelection{1, c.builtin, {}};
        rig.controller->setImpulseSelection(selection);
        // Checked before any block has run, so the saved state must follow the message alone and
        // not wait for the audio thread.
        EXPECT_EQ(rig.stateSelection(), selection);

        const PellionVB::MeterSnapshot meters = rig.meters();  // also runs the 20 ms of fades
        EXPECT_EQ(meters.impulseStatus, 1u);
        EXPECT_EQ(meters.impulseChannels, static_cast<uint32_t>(c.channels));
        EXPECT_GT(meters.impulseSeconds, 0.0f);

        const std::size_t n = 1 << 14;
        const std::vector<float> in = impulse(n);
        const std::vector<float> out = rig.run(in, in);
        // If both outputs were silent the comparison below would pass without proving anything, so
        // the response has to be audible first.
        ASSERT_GT(peak(out), 1e-3f);
        EXPECT_LT(relativeError(out, reference(selection, 48000.0, in, in)), 1e-5);
        if (c.file) {
            const std::vector<std::size_t> left = loudFrames(out, 0), right = loudFrames(out, 1);
            ASSERT_FALSE(left.empty());
            ASSERT_FALSE(right.empty());
            // The input impulse and the first tap are both at frame 0, so a first loud frame of 0
            // means no added delay.
            EXPECT_EQ(left.front(), 0u);
            EXPECT_EQ(right.front(), 0u);
            // File and processor both run at 48 kHz, so the taps keep their frame numbers. The
            // margin of two frames either side allows for slight spreading around 300 and 700.
            EXPECT_LE(left.back(), 302u);
            EXPECT_GE(left.back(), 298u);
            EXPECT_LE(right.back(), 702u);
            EXPECT_GE(right.back(), 698u);
        }
    }
}

// Each case first gets a good response playing, then selects a bad one: the error must show up in
// the meters and in the controller, while the sound stays with the good response.
TEST(ImpulseHandover, FailedLoadReportsItsErrorAndKeepsThePlayingResponse) {
    struct Case {
        const char* name;
        std::string leaf;
        wavfixture::Bytes bytes;
        const char* error;
        uint32_t channels;  // the file's, kept when only the preparation fails
    };
    const Case cases[] = {
        {"missing file", "", {}, "the file is missing (moved or deleted?)", 0},
        {"not a wav", "text.wav", wavfixture::Bytes(100, 'x'), "not a RIFF/WAVE file", 0},
        {"silent file", "silent.wav", wavfixture::floatWav(1, 48000, std::vector<float>(64, 0.0f)),
         "the file holds only silence", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.ready()) << rig.error;
        const VbDsp::ImpulseSelection good{2, 0, writeTwoTapWav("good.wav")};
        rig.controller->setImpulseSelection(good);
        // Runs the first handover to its end, so the good response is fully faded in before the
        // bad selection arrives.
        rig.meters();

        // The case without a leaf uses a name for which this test writes no file; the others write
        // their bytes first and fail on the content.
        const std::string path = c.leaf.empty() ? (wavfixture::tempFolder() / "gone.wav").string()
                                                : wavfixture::writeFile(c.leaf, c.bytes);
        const VbDsp::ImpulseSelection bad{2, 0, path};
        rig.controller->setImpulseSelection(bad);
        const PellionVB::MeterSnapshot meters = rig.meters();
        EXPECT_EQ(meters.impulseStatus, 2u);
        // The silent file can be read, so its one channel is still reported although it yields no
        // playable response; the other two fail earlier and report 0.
        EXPECT_EQ(meters.impulseChannels, c.channels);
        EXPECT_EQ(meters.impulseSeconds, 0.0f);
        VbDsp::ImpulseAnalysis analysis;
        VbDsp::ImpulseStatus status;
        rig.controller->cachedImpulseInfo(analysis, status);
        EXPECT_EQ(status.status, 2);
        EXPECT_EQ(status.error, c.error);
        // The state keeps the selection that failed, not the one still playing, so the user's
        // choice is what gets saved.
        EXPECT_EQ(rig.stateSelection(), bad);

        const std::vector<float> in = impulse(4096);
        // Compared with the good response: a failed load must neither mute nor replace the
        // convolver in use.
        EXPECT_LT(relativeError(rig.run(in, in), reference(good, 48000.0, in, in)), 1e-5);
    }
}

TEST(ImpulseHandover, RateChangeReloadsTheResponseForTheNewRate) {
    Rig rig;
    ASSERT_TRUE(rig.ready()) << rig.error;
    const VbDsp::ImpulseSelection selection{1, 6, {}};
    rig.controller->setImpulseSelection(selection);
    // Puts the response to work at 48 kHz first, so that the change of rate has something to
    // replace.
    rig.silence(4096);

    // The VST 3 order for a new setup: stop processing, deactivate, set up, activate, start
    // processing.
    rig.processor->setProcessing(false);
    rig.component->setActive(false);
    rig.setup(44100.0);
    rig.component->setActive(true);
    rig.processor->setProcessing(true);
    rig.changes.clear();
    // Queued again so that the first block at the new rate carries the full set of values the
    // reference also uses.
    const ParameterValues values = convolutionValues();
    for (std::size_t i = 0; i < PellionVB::kParameterCount; ++i)
        rig.changes.addChange(PellionVB::kParameterSpecs[i].id, values[i]);

    // Installed at once: no fade, the first sample already plays the 44.1 kHz response.
    const std::vector<float> in = impulse(1 << 14);
    // The reference is built at 44.1 kHz, so a response still prepared for 48 kHz would fail here.
    EXPECT_LT(relativeError(rig.run(in, in), reference(selection, 44100.0, in, in)), 1e-5);
    EXPECT_EQ(rig.stateSelection(), selection);
}

TEST(ImpulseHandover, RestoredStateReloadsOnlyAChangedSelection) {
    // Two identical instances play noise; one gets a state mid-way. An unchanged selection must leave its output
    // bit-exact; a changed one fades over to the new response.
    const std::vector<float> noise = [] {
        std::vector<float> v(1 << 14);
        // The fixed seed gives the same noise in every run. Dividing by 2 to the power of 32 and
        // subtracting 0.5 centres the samples around zero.
        VbDsp::XorShift32 rng{7};
        for (float& s : v) s = static_cast<float>(static_cast<double>(rng.nextRaw()) / 4294967296.0 - 0.5);
        return v;
    }();
    struct Case {
        const char* name;
        VbDsp::ImpulseSelection stored;
        bool same;
    };
    const Case cases[] = {
        {"same built-in", {1, 6, {}}, true},
        {"other built-in", {1, 0, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig plain, restored;
        ASSERT_TRUE(plain.ready()) << plain.error;
        ASSERT_TRUE(restored.ready()) << restored.error;
        // Both rigs get the same selection and the same number of samples, so any later difference
        // can only come from the restored state.
        for (Rig* r : {&plain, &restored}) {
            r->controller->setImpulseSelection({1, 6, {}});
            r->silence(4096);
        }
        // The state carries the parameter values already in use, which leaves the selection as the
        // one thing that can differ.
        auto stream = owned(new MemoryStream(PellionVB::writeProcessorState(convolutionValues(), &c.stored)));
        ASSERT_EQ(restored.component->setState(stream), kResultOk);
        EXPECT_EQ(restored.stateSelection(), c.stored);
        const std::vector<float> a = plain.run(noise, noise), b = restored.run(noise, noise);
        // Exact comparison on purpose: reloading an unchanged selection could disturb the sound by
        // less than a tolerance would notice. The changed case must differ, which shows that the
        // comparison can fail.
        EXPECT_EQ(a == b, c.same);
    }
}

// The state names Convolution as the algorithm but holds no selection, so the processor has to
// fill in built-in 0, store it and play it.
TEST(ImpulseHandover, ConvolutionStateWithoutAResponseSelectsBuiltInZero) {
    Rig rig;
    ASSERT_TRUE(rig.ready()) << rig.error;
    auto stream = owned(new MemoryStream(PellionVB::writeProcessorState(convolutionValues(), nullptr)));
    ASSERT_EQ(rig.component->setState(stream), kResultOk);
    // The outer parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ(rig.stateSelection(), (VbDsp::ImpulseSelection{1, 0, {}}));
    EXPECT_EQ(rig.meters().impulseStatus, 1u);
    const std::vector<float> in = impulse(4096);
    EXPECT_LT(relativeError(rig.run(in, in), reference({1, 0, {}}, 48000.0, in, in)), 1e-5);
}

TEST(ImpulseHandover, HandsOverWithoutAllocatingFreeingOrLocking) {
    Rig rig;
    ASSERT_TRUE(rig.ready()) << rig.error;
    // Closing the editor stops the meter blocks, so the counts below cover the handover only.
    rig.controller->sendEditorOpen(false);
    // Delivers the queued start values before anything is counted and leaves the buffers prepared
    // for 256 frames, which the loop reuses through data().
    rig.silence(kBlock);
    const std::string file = writeTwoTapWav("taps.wav");
    // Covers a built-in, a file, a failed load, another built-in and no response at all. The last
    // entry is playable so that the final check finds sound.
    const VbDsp::ImpulseSelection selections[] = {{1, 6, {}}, {2, 0, file}, {2, 0, file + ".gone"}, {1, 1, {}},
                                                  {0, 0, {}}, {2, 0, file}};
    const std::vector<float> in = impulse(kBlock);
    ProcessBuffers& buffers = *rig.buffers;
    // Filled once and reused, so each block starts with an impulse. run() is avoided here because
    // its growing output vector would itself allocate.
    std::copy(in.begin(), in.end(), buffers.input(0, 0));
    std::copy(in.begin(), in.end(), buffers.input(0, 1));
    // Round 1 runs Hall, where a new response is promoted at once; the others fade in Convolution.
    ParameterChanges toHall, toConvolution;
    // Normalised values: 2/7 selects Hall and 1.0 selects Convolution.
    toHall.addChange(ParamId::kAlgorithm, 2.0 / 7.0);
    toConvolution.addChange(ParamId::kAlgorithm, 1.0);
    // Round 0 sends no change and stays in Convolution from the rig's start values; round 2
    // returns to it after Hall.
    IParameterChanges* roundChanges[] = {nullptr, &toHall, &toConvolution};
    pvbtest::AllocCounts counts;
    for (int round = 0; round < 3; ++round)
        for (const VbDsp::ImpulseSelection& s : selections) {
            // Stays outside the counted scope, since loading a response may allocate; only the
            // processing that follows must not.
            rig.controller->setImpulseSelection(s);
            // Through the fade-out, the promotion, the fade-in and the retired one reaching the trash slot.
            pvbtest::AllocScope scope;
            // Twelve blocks of 256 are 3072 samples, or 64 ms at 48 kHz, about three times the 20
            // ms of fades.
            for (int block = 0; block < 12; ++block) {
                // The algorithm change goes only with the first block after each selection;
                // passing null clears it for the others.
                buffers.setInputChanges(block == 0 ? roundChanges[round] : nullptr);
                rig.processor->process(buffers.data());
            }
            // Summed here and checked after the loops, which keeps the test framework's own work
            // out of the counted scope.
            const pvbtest::AllocCounts c = scope.counts();
            counts.allocations += c.allocations;
            counts.frees += c.frees;
            counts.locks += c.locks;
        }
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.locks, 0u);
    // Shows that the counted blocks really produced sound and that the zeros do not come from an
    // idle processor.
    EXPECT_GT(peak(std::vector<float>(buffers.output(0, 0), buffers.output(0, 0) + kBlock)), 0.0f);
}
