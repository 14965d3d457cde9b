// Thousands of impulse selections from the message thread while another thread keeps processing, through the
// bundle loaded as a host loads it. Run under AddressSanitizer and ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/random.h"
#include "plugin/parameter_table.h"
#include "plugin/plugin_ids.h"
#include "support/wav_fixture.h"
#include "tools/host/host_application.h"
#include "tools/host/module.h"
#include "tools/host/parameter_changes.h"
#include "tools/host/process_buffers.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace pvbhost;

namespace {

const std::string kBundle = PVB_BUNDLE;

// Mirrors the attributes of the impulse message: kind 0 selects nothing, 1 a built-in impulse by
// index, 2 a file by path.
struct Selection {
    int64 kind;
    int64 builtin;
    std::string path;
};

// Messages sent by the main thread; PVB_STRESS_MESSAGES shortens or lengthens the run.
int messageCount() {
    const char* text = std::getenv("PVB_STRESS_MESSAGES");
    // Text that is not a number gives 0 from atoi and so, like a negative number, falls back to
    // 3000.
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 3000;
}

}

// Runs in two stages: first selections and processing compete on two threads, then, with the audio
// thread joined, the main thread processes alone and checks that the last selection is really in
// use.
TEST(ImpulseStress, SelectionsFromTheMessageThreadWhileProcessing) {
    // Locals are destroyed in reverse order, so the component's references go before the module
    // that holds its code, and the host outlives both.
    IPtr<HostApplication> host = owned(new HostApplication);
    std::string error;
    std::unique_ptr<Module> module = Module::load(kBundle, error, static_cast<IHostApplication*>(host.get()));
    ASSERT_TRUE(module) << error;
    IPtr<IComponent> component = module->createInstance<IComponent>(PellionVB::kProcessorUID);
    ASSERT_TRUE(component);
    ASSERT_EQ(component->initialize(static_cast<IHostApplication*>(host.get())), kResultOk);
    FUnknownPtr<IAudioProcessor> processor(component);
    FUnknownPtr<IConnectionPoint> point(component);
    ASSERT_TRUE(processor && point);
    SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
    ASSERT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
    // 64 is the largest block announced to the processor; the buffers below must not ask for more.
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    component->activateBus(kAudio, kInput, 0, true);
    component->activateBus(kAudio, kOutput, 0, true);
    ASSERT_EQ(component->setActive(true), kResultOk);
    processor->setProcessing(true);

    using wavfixture::floatWav;
    // Sizes are channels times frames. The 441 frames at 44100 Hz last 10 ms and differ in rate
    // from the 48000 Hz set up above.
    std::vector<float> mono(200), stereo(2 * 2000), quad(4 * 500), slow(2 * 441);
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = std::exp(-0.02f * static_cast<float>(i));
    // A step of 7 over interleaved stereo lands on left and right in turn; the steps of 5 and 3
    // below likewise reach all channels of their files.
    for (std::size_t i = 0; i < stereo.size(); i += 7) stereo[i] = 0.5f;
    for (std::size_t i = 0; i < quad.size(); i += 5) quad[i] = -0.25f;
    for (std::size_t i = 0; i < slow.size(); i += 3) slow[i] = 0.3f;
    std::vector<float> taps(2 * 1000);
    taps[0] = taps[1] = 0.8f;
    // Frame 300, left channel: half the height of the tap at frame 0, which is the ratio checked
    // at the end.
    taps[2 * 300] = 0.4f;
    const std::string tapFile = wavfixture::writeFile("taps.wav", floatWav(2, 48000, taps));
    // Mixes usable files with text, silence, a missing file and no selection, so that failed loads
    // and clearing also happen during processing.
    const std::vector<Selection> selections = {
        {2, 0, wavfixture::writeFile("mono.wav", floatWav(1, 48000, mono))},
        {2, 0, wavfixture::writeFile("stereo.wav", floatWav(2, 48000, stereo))},
        {2, 0, wavfixture::writeFile("quad.wav", floatWav(4, 48000, quad))},
        {2, 0, wavfixture::writeFile("slow.wav", floatWav(2, 44100, slow))},
        {2, 0, wavfixture::writeFile("text.wav", wavfixture::Bytes(300, 'x'))},
        {2, 0, wavfixture::writeFile("silent.wav", floatWav(1, 48000, std::vector<float>(64)))},
        {2, 0, (wavfixture::tempFolder() / "missing.wav").string()},
        {0, 0, ""},
        {2, 0, tapFile},
    };

    // The audio thread: 64-sample blocks of noise, Convolution and Hall in turn so both hand-over paths run.
    std::atomic<bool> stop{false};
    // Counts finished blocks; the main thread reads it as proof that processing advances.
    std::atomic<long> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        ProcessBuffers buffers({2}, {2}, 64);
        buffers.useContext(false);
        ParameterChanges toConvolution, toHall;
        // Normalized 1.0 is algorithm index 7 of 0 to 7, and 2/7 is index 2.
        toConvolution.addChange(PellionVB::ParamId::kAlgorithm, 1.0);
        toConvolution.addChange(PellionVB::ParamId::kPredelay, 0.0);
        toHall.addChange(PellionVB::ParamId::kAlgorithm, 2.0 / 7.0);
        VbDsp::XorShift32 rng{1};
        for (long n = 0; !stop.load(); ++n) {
            ProcessData& data = buffers.prepare(64);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    buffers.input(0, c)[i] = static_cast<float>(rng.nextRaw()) * 2.3e-10f - 0.5f;
            // Convolution runs for blocks 0 to 299 of each cycle and Hall for 300 to 399; the
            // change is sent just on the first block of each stretch.
            const long phase = n % 400;
            buffers.setInputChanges(phase == 0 ? &toConvolution : phase == 300 ? &toHall : nullptr);
            processor->process(data);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    if (!std::isfinite(buffers.output(0, c)[i])) finite = false;
            blocks.fetch_add(1);
        }
    });

    // Builds a fresh message through the host for each selection and delivers it synchronously on
    // the calling thread.
    auto send = [&](const Selection& s) -> tresult {
        void* obj = nullptr;
        TUID iid;
        IMessage::iid.toTUID(iid);
        if (host->createInstance(iid, iid, &obj) != kResultOk) return kInternalError;
        IPtr<IMessage> message = owned(static_cast<IMessage*>(obj));
        message->setMessageID("PellionVB.SetImpulse");
        IAttributeList* a = message->getAttributes();
        a->setInt("kind", s.kind);
        a->setInt("builtin", s.builtin);
        // The path goes as raw bytes with its length and no terminating zero; an empty path is
        // left out altogether.
        if (!s.path.empty()) a->setBinary("path", s.path.data(), static_cast<uint32>(s.path.size()));
        return point->notify(message);
    };
    // The audio thread keeps going whatever the message thread does: it never waits for it.
    auto audioRuns = [&] {
        // Takes the count first and waits up to two seconds for it to move, so a stalled audio
        // thread fails the test instead of hanging it.
        const long before = blocks.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (blocks.load() == before && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        return blocks.load() != before;
    };

    const int total = messageCount();
    for (int m = 0; m < total; ++m) {
        // Used when m is a multiple of 97. Index 0 then needs a multiple of 14 as well: m = 0 and
        // 1358 send 0, m = 97 sends 6.
        const Selection builtin{1, m % 14 == 0 ? 0 : 6, ""};
        // Unusable files must be acknowledged with kResultOk too; a failed load is not an error of
        // the message.
        ASSERT_EQ(send(m % 97 == 0 ? builtin : selections[static_cast<std::size_t>(m) % selections.size()]), kResultOk);
        if (m % 100 == 0) {
            ASSERT_TRUE(audioRuns()) << "after message " << m;
        }
    }
    // Ends on a known file whatever the message count was, since the playback check depends on it.
    ASSERT_EQ(send({2, 0, tapFile}), kResultOk);
    ASSERT_TRUE(audioRuns());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    // Must come before the main thread calls process, so that two threads never process at once,
    // and before finite is judged.
    audio.join();
    EXPECT_TRUE(finite.load());
    EXPECT_GT(blocks.load(), 0);

    // The last selection plays: an impulse comes back as its two taps, from the first sample.
    ProcessBuffers buffers({2}, {2}, 64);
    buffers.useContext(false);
    ParameterChanges toConvolution;
    toConvolution.addChange(PellionVB::ParamId::kAlgorithm, 1.0);
    toConvolution.addChange(PellionVB::ParamId::kPredelay, 0.0);
    toConvolution.addChange(PellionVB::ParamId::kLowCut, 0.0);
    toConvolution.addChange(PellionVB::ParamId::kHighCut, 1.0);
    buffers.setInputChanges(&toConvolution);
    // 2000 blocks of 64 samples are 128000 samples, about 2.7 seconds at 48000 Hz.
    for (int b = 0; b < 2000; ++b) processor->process(buffers.prepare(64));  // fades and the noise tail run out
    buffers.setInputChanges(nullptr);
    std::vector<float> left;
    // Eight blocks give 512 samples, enough to reach the second tap at 300, which falls in block 4
    // at sample 44.
    for (int b = 0; b < 8; ++b) {
        ProcessData& data = buffers.prepare(64);
        buffers.input(0, 0)[0] = buffers.input(0, 1)[0] = b == 0 ? 1.0f : 0.0f;
        processor->process(data);
        left.insert(left.end(), buffers.output(0, 0), buffers.output(0, 0) + 64);
    }
    float atZero = std::fabs(left[0]), at300 = std::fabs(left[300]);
    EXPECT_GT(atZero, 0.1f);
    // Comparing the two taps, 0.4 / 0.8 = 0.5, keeps the check independent of overall gain; the
    // line above makes sure there is a signal to compare.
    EXPECT_NEAR(at300 / atZero, 0.5f, 0.05f);

    // Shuts down in the reverse order of the start: processing, then active state, then the
    // component.
    processor->setProcessing(false);
    component->setActive(false);
    component->terminate();
}
