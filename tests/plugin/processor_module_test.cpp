// The processor as a host sees it: the built bundle loaded through the hosting library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/denormals.h"
#include "engine/random.h"
#include "engine/reverb_engine.h"
#include "plugin/parameter_table.h"
#include "plugin/plugin_ids.h"
#include "plugin/processor.h"
#include "plugin/settings_mapping.h"
#include "plugin/state_format.h"
#include "platform/shared_library.h"
#include "engine/decay_model.h"
#include "public.sdk/source/vst/utility/stringconvert.h"
#include "support/alloc_counter.h"
#include "tools/host/host_application.h"
#include "tools/host/memory_stream.h"
#include "tools/host/module.h"
#include "tools/host/parameter_changes.h"
#include "tools/host/process_buffers.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace pvbhost;
using PellionVB::ParameterValues;
namespace ParamId = PellionVB::ParamId;

namespace {

// The bundle path comes from the build as a macro. Every Hosted loads this same path, so the tests
// exercise the built module through its factory rather than processor code linked into the test
// executable.
const std::string kBundle = PVB_BUNDLE;

// The same seed gives the same samples, which lets one signal be fed to both the processor and the
// reference engine. Dividing a 32-bit raw value by 2^32 gives 0 up to just below 1, and
// subtracting 0.5 centres it: a raw value of 2147483648 becomes 0.0.
std::vector<float> noise(std::size_t n, uint32_t seed) {
    VbDsp::XorShift32 rng{seed};
    std::vector<float> v(n);
    for (float& s : v) s = static_cast<float>(static_cast<double>(rng.nextRaw()) / 4294967296.0 - 0.5);
    return v;
}

ParameterValues defaults() {
    ParameterValues v;
    PellionVB::resetParametersToDefaults(v);
    return v;
}

// The component loaded from the bundle, driven through the host calls.
struct Hosted {
    // The declaration order matters for teardown, because members are destroyed in reverse. The
    // interface pointers go before the module that holds their code, and the host application goes
    // last since the module and component were given a pointer to it.
    IPtr<HostApplication> host = owned(new HostApplication);
    std::unique_ptr<Module> module;
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
    std::string error;

    // Any step that fails returns early and leaves processor null, so ready() is the single check
    // a test needs before it uses the object. A constructor can't return a status, and the tests
    // print error when that check fails.
    Hosted() {
        module = Module::load(kBundle, error, static_cast<IHostApplication*>(host.get()));
        if (!module) return;
        component = module->createInstance<IComponent>(PellionVB::kProcessorUID);
        if (!component || component->initialize(static_cast<IHostApplication*>(host.get())) != kResultOk) return;
        // FUnknownPtr asks the component for its audio interface and yields null if there is none.
        // Assigning the raw pointer to processor takes a reference of its own, so the interface
        // stays held after p goes out of scope.
        FUnknownPtr<IAudioProcessor> p(component);
        processor = p.get();
    }
    // Deactivation has to come before terminate, and both before the last references are dropped.
    // Releasing the pointers here rather than leaving it to the members keeps the release of
    // plug-in objects visibly ahead of the module's unloading.
    ~Hosted() {
        if (component) {
            component->setActive(false);
            component->terminate();
        }
        processor = nullptr;
        component = nullptr;
    }
    bool ready() const { return processor != nullptr; }

    // Follows the host call order: bus arrangements and processing setup are settled while the
    // component is inactive, then buses are activated, then the component, then processing. Only
    // the main input and the output are activated, so a test that wants the side-chain must
    // activate input bus 1 itself. The vector is taken by value because setBusArrangements wants a
    // non-const pointer.
    tresult start(double rate, int32 maxBlock, std::vector<SpeakerArrangement> ins = {SpeakerArr::kStereo}) {
        SpeakerArrangement out = SpeakerArr::kStereo;
        if (processor->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), &out, 1) != kResultTrue)
            return kResultFalse;
        ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
        if (processor->setupProcessing(setup) != kResultOk) return kResultFalse;
        component->activateBus(kAudio, kInput, 0, true);
        component->activateBus(kAudio, kOutput, 0, true);
        if (component->setActive(true) != kResultOk) return kResultFalse;
        processor->setProcessing(true);
        return kResultOk;
    }

    std::vector<uint8> state() {
        auto stream = owned(new MemoryStream);
        EXPECT_EQ(component->getState(stream), kResultOk);
        return stream->bytes();
    }
    // The tests see the stored parameters by saving the state and parsing it back, so a wrong
    // value here can come from the processor or from the state format. The null last argument
    // means the impulse selection isn't asked for.
    ParameterValues values() {
        std::vector<uint8> bytes = state();
        ParameterValues v{};
        EXPECT_TRUE(PellionVB::readProcessorState(bytes.data(), bytes.size(), v, nullptr));
        return v;
    }
    // Uses the same route as values(), but keeps the impulse record and drops the parameters. It
    // reports what the processor would save, not which response is sounding at the moment.
    VbDsp::ImpulseSelection selection() {
        std::vector<uint8> bytes = state();
        ParameterValues v{};
        VbDsp::ImpulseSelection s;
        EXPECT_TRUE(PellionVB::readProcessorState(bytes.data(), bytes.size(), v, &s));
        return s;
    }
    tresult restore(const std::vector<uint8>& bytes) {
        auto stream = owned(new MemoryStream(bytes));
        return component->setState(stream);
    }
    // Delivers a message the way a controller's would arrive: the host application creates it,
    // fill sets its attributes, and the component gets it through its connection point. fill runs
    // before notify and inside this call, so lambdas passed in may capture locals by reference.
    tresult send(const char* id, const std::function<void(IAttributeList&)>& fill) {
        IPtr<IMessage> message;
        void* obj = nullptr;
        TUID iid;
        IMessage::iid.toTUID(iid);
        if (host->createInstance(iid, iid, &obj) != kResultOk) return kInternalError;
        // createInstance hands back an object that already carries a reference. owned() adopts
        // that reference without adding another, so the message is released when this function
        // returns.
        message = owned(static_cast<IMessage*>(obj));
        message->setMessageID(id);
        fill(*message->getAttributes());
        FUnknownPtr<IConnectionPoint> point(component);
        return point->notify(message);
    }
};

// The engine run directly with what the processor should give it, flush-to-zero included.
struct Reference {
    VbDsp::ReverbEngine engine;
    // A tempo of 0 stands for a host that gives none. Settings are in force before the first
    // sample, so a processor that receives the same values with its first block must apply them
    // before it renders that block, or the comparison fails at the start.
    Reference(double rate, const ParameterValues& values, double tempo = 0.0) {
        engine.prepare(rate);
        engine.reset();
        engine.setSettings(PellionVB::settingsFromParameters(values));
        engine.setTempo(tempo);
    }
    // The engine keeps its tail between calls, so run() must be called once for each process()
    // call, in the same order and with the same input, or the two drift apart. Null side pointers
    // mean that there is no side-chain signal.
    void run(const float* inL, const float* inR, const float* sideL, const float* sideR, float* outL, float* outR,
             int32 n) {
        // The guard covers just this call. The outputs are compared for exact equality, and tiny
        // values in a decaying tail would differ if one side flushed them to zero and the other
        // didn't.
        VbDsp::DenormalGuard denormals;
        engine.processBlock(inL, inR, sideL, sideR, outL, outR, n);
    }
};

// Sends a change for each row of the parameter table. It relies on ParameterValues having the same
// order as kParameterSpecs; tests that index values directly, such as v[0] for the algorithm or
// v[5] for the decay, rely on that too.
void applyValues(ParameterChanges& changes, const ParameterValues& values) {
    for (std::size_t i = 0; i < PellionVB::kParameterCount; ++i)
        changes.addChange(PellionVB::kParameterSpecs[i].id, values[i]);
}

// Normalised 2/7 picks entry 2 of eight algorithms numbered 0 to 7, which is Hall. edit runs last
// so that it can override the values set here, and the test for an empty function is needed
// because calling one throws.
ParameterValues hallWith(const std::function<void(ParameterValues&)>& edit = {}) {
    ParameterValues v = defaults();
    PellionVB::setParameterValue(v, ParamId::kAlgorithm, 2.0 / 7.0);
    PellionVB::setParameterValue(v, ParamId::kDecay, 0.6);
    if (edit) edit(v);
    return v;
}

}

// Checks that chunks are contiguous as well as correctly sized: expectedPos advances by each n, so
// for 10000 with a limit of 4096 the positions must be 0, 4096 and 8192. A total of 0 must not
// invoke the callback at all, which the empty size list shows.
TEST(ProcessorChunks, SplitsABlockIntoLargestChunks) {
    struct Case {
        int32 total, maxChunk;
        std::vector<int32> sizes;
    };
    const Case cases[] = {
        {10000, 4096, {4096, 4096, 1808}},
        {4096, 4096, {4096}},
        {5, 1, {1, 1, 1, 1, 1}},
        {100, 256, {100}},
        {0, 4096, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        std::vector<int32> sizes;
        int32 expectedPos = 0;
        PellionVB::forEachChunk(c.total, c.maxChunk, [&](int32 pos, int32 n) {
            EXPECT_EQ(pos, expectedPos);
            expectedPos += n;
            sizes.push_back(n);
        });
        EXPECT_EQ(sizes, c.sizes);
    }
}

// Hosts store and match bus layouts, so the order, names, types and flags are pinned exactly. The
// side-chain has no default-active flag: a host has to switch it on before its signal counts.
TEST(ProcessorModule, DeclaresItsBusesAndFormats) {
    Hosted h;
    ASSERT_TRUE(h.ready()) << h.error;
    struct Case {
        BusDirection dir;
        int32 index;
        const char* name;
        BusType type;
        uint32 flags;
    };
    const Case cases[] = {
        {kInput, 0, "Stereo In", kMain, BusInfo::kDefaultActive},
        {kOutput, 0, "Stereo Out", kMain, BusInfo::kDefaultActive},
        {kInput, 1, "Sidechain", kAux, 0},
    };
    EXPECT_EQ(h.component->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(h.component->getBusCount(kAudio, kOutput), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusInfo info{};
        ASSERT_EQ(h.component->getBusInfo(kAudio, c.dir, c.index, info), kResultTrue);
        // The bus name arrives as UTF-16 and is converted so that it can be compared with the
        // narrow literal.
        EXPECT_EQ(StringConvert::convert(info.name), c.name);
        EXPECT_EQ(info.channelCount, 2);
        EXPECT_EQ(info.busType, c.type);
        EXPECT_EQ(info.flags, c.flags);
    }
    EXPECT_EQ(h.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(h.processor->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(h.processor->getLatencySamples(), 0u);
    TUID controller;
    ASSERT_EQ(h.component->getControllerClassId(controller), kResultTrue);
    EXPECT_EQ(FUID::fromTUID(controller), PellionVB::kControllerUID);
}

TEST(ProcessorModule, AcceptsOnlyStereoOutAndMonoOrStereoIn) {
    struct Case {
        const char* name;
        std::vector<SpeakerArrangement> ins, outs;
        tresult result;
    };
    // Six bits set, one for each speaker of a 5.1 layout; it serves as an arrangement that is
    // neither mono nor stereo.
    const SpeakerArrangement k51 = 0x3F;
    const Case cases[] = {
        {"stereo in, stereo out", {SpeakerArr::kStereo}, {SpeakerArr::kStereo}, kResultTrue},
        {"mono in", {SpeakerArr::kMono}, {SpeakerArr::kStereo}, kResultTrue},
        {"stereo in and mono side-chain", {SpeakerArr::kStereo, SpeakerArr::kMono}, {SpeakerArr::kStereo}, kResultTrue},
        {"two outputs", {SpeakerArr::kStereo}, {SpeakerArr::kStereo, SpeakerArr::kStereo}, kResultFalse},
        {"5.1 input", {k51}, {SpeakerArr::kStereo}, kResultFalse},
        {"5.1 side-chain", {SpeakerArr::kStereo, k51}, {SpeakerArr::kStereo}, kResultFalse},
        {"zero inputs", {}, {SpeakerArr::kStereo}, kResultFalse},
        {"three inputs", {SpeakerArr::kStereo, SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo},
         kResultFalse},
        {"mono output", {SpeakerArr::kStereo}, {SpeakerArr::kMono}, kResultFalse},
        {"no output", {SpeakerArr::kStereo}, {}, kResultFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new instance, so an arrangement accepted in one case can't carry over
        // and hide what a later, rejected one leaves behind.
        Hosted h;
        ASSERT_TRUE(h.ready()) << h.error;
        auto ins = c.ins;
        auto outs = c.outs;
        EXPECT_EQ(h.processor->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                                  static_cast<int32>(outs.size())),
                  c.result);
        SpeakerArrangement arr = 0;
        ASSERT_EQ(h.processor->getBusArrangement(kInput, 0, arr), kResultTrue);
        // A rejected request must leave the main input at its stereo default; the "5.1 input" case
        // would show a partly applied one. The conditional also keeps c.ins[0] from being read for
        // the "zero inputs" case, where the vector is empty.
        EXPECT_EQ(arr, c.result == kResultTrue ? c.ins[0] : SpeakerArr::kStereo);
    }
}

TEST(ProcessorModule, RendersWhatTheEngineRendersForTheSameSettings) {
    struct Case {
        const char* name;
        double rate;
        int32 maxBlock;
        int32 hostBlock;
        SpeakerArrangement arrangement;
        int32 inputChannels;  // buffers in the main bus
        bool contextTempo;
    };
    const Case cases[] = {
        {"10000 samples with chunks of 4096", 48000, 4096, 10000, SpeakerArr::kStereo, 2, false},
        {"largest block 0 runs sample by sample", 48000, 0, 300, SpeakerArr::kStereo, 2, false},
        {"rate 0 runs at 48000", 0, 512, 512, SpeakerArr::kStereo, 2, false},
        {"44.1 kHz", 44100, 512, 512, SpeakerArr::kStereo, 2, false},
        {"arranged mono", 48000, 512, 512, SpeakerArr::kMono, 1, false},
        {"stereo bus with one channel", 48000, 512, 512, SpeakerArr::kStereo, 1, false},
        {"arranged mono with two buffers", 48000, 512, 512, SpeakerArr::kMono, 2, false},
        {"synced predelay at the host tempo", 48000, 512, 512, SpeakerArr::kStereo, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hosted h;
        ASSERT_TRUE(h.ready()) << h.error;
        ASSERT_EQ(h.start(c.rate, c.maxBlock, {c.arrangement}), kResultOk);
        ParameterValues values = hallWith([&](ParameterValues& v) {
            if (c.contextTempo) {
                PellionVB::setParameterValue(v, ParamId::kPredelaySync, 1.0);
                PellionVB::setParameterValue(v, ParamId::kPredelayNote, 8.0 / 11.0);
            }
        });
        const double tempo = c.contextTempo ? 90.0 : 0.0;
        // The reference needs the rate the processor is expected to fall back to, so a rate of 0
        // becomes 48000 here while the processor is still given the 0.
        Reference ref(c.rate > 0 ? c.rate : 48000.0, values, tempo);

        ProcessBuffers buffers({c.inputChannels}, {2}, c.hostBlock, c.rate);
        auto changes = owned(new ParameterChanges);
        applyValues(*changes, values);
        if (c.contextTempo) buffers.setTempo(tempo);
        // Three blocks' worth of noise, for example 30000 samples for host blocks of 10000. The
        // two seeds give different channels, so swapped or merged channels would show up in the
        // comparison.
        const std::vector<float> left = noise(3 * static_cast<std::size_t>(c.hostBlock), 1);
        const std::vector<float> right = noise(3 * static_cast<std::size_t>(c.hostBlock), 2);
        std::vector<float> refL(static_cast<std::size_t>(c.hostBlock)), refR(refL.size());
        for (int block = 0; block < 3; ++block) {
            SCOPED_TRACE(block);
            const float* l = left.data() + block * c.hostBlock;
            // The engine is expected to get the left signal on both sides when the bus has one
            // channel, and also when it is arranged as mono but the host supplies two buffers. In
            // that last case the second buffer still receives the right noise below, which proves
            // that the processor ignores it.
            const float* r = c.inputChannels == 2 && c.arrangement == SpeakerArr::kStereo ? right.data() + block * c.hostBlock : l;
            ProcessData& data = buffers.prepare(c.hostBlock);
            std::memcpy(buffers.input(0, 0), l, sizeof(float) * static_cast<std::size_t>(c.hostBlock));
            if (c.inputChannels == 2)
                std::memcpy(buffers.input(0, 1), right.data() + block * c.hostBlock,
                            sizeof(float) * static_cast<std::size_t>(c.hostBlock));
            // Parameters are sent with the first block only. Blocks 1 and 2 therefore check that
            // the values persist without being sent again.
            buffers.setInputChanges(block == 0 ? changes.get() : nullptr);
            ASSERT_EQ(h.processor->process(data), kResultOk);
            // The reference renders the whole host block in one call, while the processor has to
            // cut it to its own limit, 4096, 4096 and 1808 samples in the first case. The results
            // can match only if the engine's output doesn't depend on how a block is divided.
            ref.run(l, r, nullptr, nullptr, refL.data(), refR.data(), c.hostBlock);
            for (int32 i = 0; i < c.hostBlock; ++i) {
                ASSERT_EQ(buffers.output(0, 0)[i], refL[static_cast<std::size_t>(i)]) << i;
                ASSERT_EQ(buffers.output(0, 1)[i], refR[static_cast<std::size_t>(i)]) << i;
            }
        }
    }
}

// Each case is compared with a reference given the expected detector inputs. After that the keyed
// and unkeyed runs are compared with each other, so that the test can't pass with ducking that has
// no effect in either place.
TEST(ProcessorModule, FeedsTheSideChainOnlyWhenItsBusIsActive) {
    struct Case {
        const char* name;
        bool activate;
        int32 sideChannels;
    };
    const Case cases[] = {
        {"one-channel side-chain feeds both detector inputs", true, 1},
        {"stereo side-chain", true, 2},
        {"inactive side-chain bus gives the engine none", false, 2},
    };
    const ParameterValues values = hallWith([](ParameterValues& v) {
        PellionVB::setParameterValue(v, ParamId::kDuckAmount, 1.0);      // 24 dB of ducking
        PellionVB::setParameterValue(v, ParamId::kDuckThreshold, 0.25);  // threshold -45 dB
        PellionVB::setParameterValue(v, ParamId::kDuckSource, 1.0);      // keyed from the side-chain
    });
    const int32 n = 8192;
    const std::vector<float> in = noise(n, 3), sideL = noise(n, 4), sideR = noise(n, 5);
    std::vector<std::vector<float>> outputs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hosted h;
        ASSERT_TRUE(h.ready()) << h.error;
        ASSERT_EQ(h.start(48000, n, {SpeakerArr::kStereo, c.sideChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo}),
                  kResultOk);
        if (c.activate) {
            ASSERT_EQ(h.component->activateBus(kAudio, kInput, 1, true), kResultTrue);
        }
        ProcessBuffers buffers({2, c.sideChannels}, {2}, n);
        auto changes = owned(new ParameterChanges);
        applyValues(*changes, values);
        buffers.setInputChanges(changes);
        ProcessData& data = buffers.prepare(n);
        std::memcpy(buffers.input(0, 0), in.data(), sizeof(float) * n);
        std::memcpy(buffers.input(0, 1), in.data(), sizeof(float) * n);
        // The side-chain buffer is filled even in the inactive case. The processor must go by the
        // bus's activation and not by whether the host happened to supply buffers.
        std::memcpy(buffers.input(1, 0), sideL.data(), sizeof(float) * n);
        if (c.sideChannels == 2) std::memcpy(buffers.input(1, 1), sideR.data(), sizeof(float) * n);
        ASSERT_EQ(h.processor->process(data), kResultOk);

        Reference ref(48000, values);
        std::vector<float> l(n), r(n);
        const float* sl = c.activate ? sideL.data() : nullptr;
        // A one-channel side-chain is expected on both detector inputs, so the right pointer
        // repeats the left signal. With the bus inactive both are null, not pointers to silence.
        const float* sr = c.activate ? (c.sideChannels == 2 ? sideR.data() : sideL.data()) : nullptr;
        ref.run(in.data(), in.data(), sl, sr, l.data(), r.data(), n);
        for (int32 i = 0; i < n; ++i) ASSERT_EQ(buffers.output(0, 0)[i], l[static_cast<std::size_t>(i)]) << i;
        // The samples are copied because buffers ends with this pass. Index 0 is then the run
        // keyed from one channel and index 2 the run with the inactive bus; the sums below rely on
        // that case order.
        outputs.emplace_back(buffers.output(0, 0), buffers.output(0, 0) + n);
    }
    // Keyed ducking pulls the wet signal down against the unkeyed run.
    double keyed = 0, unkeyed = 0;
    // Only the second half, samples 4096 to 8191, is summed, which leaves out the onset of the
    // ducking. Noise spread evenly over ±0.5 has an RMS near -11 dB, far above the -45 dB
    // threshold. A full 24 dB cut would leave about 0.004 of the energy, so the limit of 0.1
    // leaves ample room.
    for (int32 i = n / 2; i < n; ++i) {
        keyed += double(outputs[0][std::size_t(i)]) * outputs[0][std::size_t(i)];
        unkeyed += double(outputs[2][std::size_t(i)]) * outputs[2][std::size_t(i)];
    }
    EXPECT_GT(unkeyed, 0.0);
    EXPECT_LT(keyed, 0.1 * unkeyed);
}

TEST(ProcessorModule, ActivationStartsTheEngineOver) {
    Hosted h;
    ASSERT_TRUE(h.ready()) << h.error;
    ASSERT_EQ(h.start(48000, 512), kResultOk);
    const ParameterValues values = hallWith();
    ProcessBuffers buffers({2}, {2}, 512);
    auto changes = owned(new ParameterChanges);
    applyValues(*changes, values);
    const std::vector<float> in = noise(512, 21);
    auto processNoise = [&] {
        ProcessData& data = buffers.prepare(512);
        std::memcpy(buffers.input(0, 0), in.data(), sizeof(float) * 512);
        std::memcpy(buffers.input(0, 1), in.data(), sizeof(float) * 512);
        ASSERT_EQ(h.processor->process(data), kResultOk);
        // The changes go out with the first block only. The block after reactivation carries none,
        // yet it is compared with a reference using the same values: activation must clear the
        // sound but keep the parameters.
        buffers.setInputChanges(nullptr);
    };
    buffers.setInputChanges(changes);
    // Four blocks, 2048 samples, fill the reverb with sound. Any of it left after reactivation
    // would make the next block differ from the new reference.
    for (int block = 0; block < 4; ++block) processNoise();

    // Deactivated and activated again, the ringing tail is gone: the next block is what a fresh engine gives.
    h.processor->setProcessing(false);
    ASSERT_EQ(h.component->setActive(false), kResultOk);
    ASSERT_EQ(h.component->setActive(true), kResultOk);
    h.processor->setProcessing(true);
    processNoise();
    Reference ref(48000, values);
    std::vector<float> l(512), r(512);
    ref.run(in.data(), in.data(), nullptr, nullptr, l.data(), r.data(), 512);
    for (int32 i = 0; i < 512; ++i) {
        ASSERT_EQ(buffers.output(0, 0)[i], l[static_cast<std::size_t>(i)]) << i;
        ASSERT_EQ(buffers.output(0, 1)[i], r[static_cast<std::size_t>(i)]) << i;
    }
}

TEST(ProcessorModule, RunsTheTailWithoutAnInputBuffer) {
    Hosted h;
    ASSERT_TRUE(h.ready()) << h.error;
    ASSERT_EQ(h.start(48000, 1000), kResultOk);
    const ParameterValues values = hallWith();
    // The reference exists from the start and is fed the burst as well, because the tail compared
    // later depends on everything that both engines have heard.
    Reference ref(48000, values);
    ProcessBuffers buffers({2}, {2}, 1000);
    auto changes = owned(new ParameterChanges);
    applyValues(*changes, values);
    buffers.setInputChanges(changes);
    const std::vector<float> burst = noise(1000, 9);
    std::vector<float> l(1000), r(1000);

    ProcessData& first = buffers.prepare(1000);
    std::memcpy(buffers.input(0, 0), burst.data(), sizeof(float) * 1000);
    std::memcpy(buffers.input(0, 1), burst.data(), sizeof(float) * 1000);
    ASSERT_EQ(h.processor->process(first), kResultOk);
    ref.run(burst.data(), burst.data(), nullptr, nullptr, l.data(), r.data(), 1000);
    buffers.setInputChanges(nullptr);

    // The host hands no input channels: the reverb keeps ringing out of silence.
    const std::vector<float> zeros(1000, 0.0f);
    // Both the channel pointer and the count are cleared, as a host may do for a bus with nothing
    // to deliver. The expected result is that of explicit zeros, so the processor must neither
    // read the missing buffers nor skip the block.
    buffers.inputBus(0).channelBuffers32 = nullptr;
    buffers.inputBus(0).numChannels = 0;
    double energy = 0;
    for (int block = 0; block < 3; ++block) {
        ProcessData& data = buffers.prepare(1000);
        ASSERT_EQ(h.processor->process(data), kResultOk);
        ref.run(zeros.data(), zeros.data(), nullptr, nullptr, l.data(), r.data(), 1000);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(buffers.output(0, 0)[i], l[static_cast<std::size_t>(i)]);
            ASSERT_EQ(buffers.output(0, 1)[i], r[static_cast<std::size_t>(i)]);
            energy += double(l[static_cast<std::size_t>(i)]) * l[static_cast<std::size_t>(i)];
        }
    }
    // Equal outputs would also be found if both sides were silent; the energy floor rules that
    // out.
    EXPECT_GT(energy, 1e-3);
}

TEST(ProcessorModule, ZeroesExtraOutputChannelsAndFlagsSilence) {
    Hosted h;
    ASSERT_TRUE(h.ready()) << h.error;
    ASSERT_EQ(h.start(48000, 512), kResultOk);
    ProcessBuffers buffers({2}, {4}, 512);
    ProcessData& data = buffers.prepare(512);
    // The outputs start at 7.0 so that an untouched channel is told apart from one the processor
    // wrote. Channels 2 and 3 have no signal in a stereo plug-in and must be zeroed, or the host
    // would play whatever the buffers held before.
    for (int c = 0; c < 4; ++c) std::fill(buffers.output(0, c), buffers.output(0, c) + 512, 7.0f);
    buffers.input(0, 0)[0] = 1.0f;
    ASSERT_EQ(h.processor->process(data), kResultOk);
    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < 512; ++i) ASSERT_EQ(buffers.output(0, c)[i], 0.0f) << c << " " << i;
    EXPECT_NE(buffers.output(0, 0)[0], 7.0f);
    EXPECT_EQ(buffers.outputBus(0).silenceFlags, 0u);

    // Silent input long enough for the tail to die out puts the engine to sleep: both channels flagged.
    buffers.input(0, 0)[0] = 0.0f;
    uint64 flags = 0;
    // The limit is 48000 * 20 / 512 = 1875 blocks, which is 20 seconds of audio. The loop stops at
    // the first block that is flagged; if none is, flags stays 0 and the check below fails instead
    // of the test running on.
    for (int block = 0; block < 48000 * 20 / 512 && flags == 0; ++block) {
        ProcessData& d = buffers.prepare(512);
        ASSERT_EQ(h.processor->process(d), kResultOk);
        flags = buffers.outputBus(0).silenceFlags;
    }
    // The value 3 has bits 0 and 1 set, one for each reverb channel. The extra channels 2 and 3
    // aren't flagged, although they hold zeros.
    EXPECT_EQ(flags, 3u);
    ProcessData& d = buffers.prepare(512);
    // The sound begins at sample 100 of an otherwise silent block, and on the right channel alone.
    // That must be enough to wake the engine, and the flags must be clear for the whole block.
    buffers.input(0, 1)[100] = 0.5f;
    ASSERT_EQ(h.processor->process(d), kResultOk);
    EXPECT_EQ(buffers.outputBus(0).silenceFlags, 0u);
}

TEST(ProcessorModule, TakesTheLastPointOfEachQueue) {
    struct Case {
        const char* name;
        std::vector<double> points;
        float stored;
    };
    // Index 5 is the decay's row. Cases whose last point is unusable expect this default, which
    // also shows that an earlier valid point, such as the 0.3 before the NaN, isn't used in its
    // place.
    const float decayDefault = defaults()[5];
    const Case cases[] = {
        {"three points: the last counts", {0.1, 0.9, 0.25}, 0.25f},
        {"last point NaN stores nothing", {0.3, std::nan("")}, decayDefault},
        {"last point infinite stores nothing", {0.3, INFINITY}, decayDefault},
        {"last point above one is clamped", {2.5}, 1.0f},
        {"empty queue", {}, decayDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hosted h;
        ASSERT_TRUE(h.ready()) << h.error;
        ASSERT_EQ(h.start(48000, 64), kResultOk);
        ProcessBuffers buffers({2}, {2}, 64);
        auto changes = owned(new ParameterChanges);
        int32 index = 0;
        // The queue is added even when the case has no points, which gives the processor a queue
        // whose point count is 0. With three points, the offsets are 0, 10 and 20.
        IParamValueQueue* queue = changes->addParameterData(ParamId::kDecay, index);
        for (std::size_t p = 0; p < c.points.size(); ++p) queue->addPoint(static_cast<int32>(p * 10), c.points[p], index);
        changes->addChange(2, 0.5);  // an id without a row is ignored
        buffers.setInputChanges(changes);
        ASSERT_EQ(h.processor->process(buffers.prepare(64)), kResultOk);
        ParameterValues v = h.values();
        EXPECT_EQ(v[5], c.stored);
        ParameterValues others = defaults();
        // The decay was checked on its own just above, so it is copied over here. The comparison
        // then covers the other rows, and would catch the unknown id or a bad point being written
        // to the wrong one.
        others[5] = v[5];
        EXPECT_EQ(v, others);
    }
}

// The message fields come from outside the processor, so they are limited on arrival. Kind is held
// to 0 through 2 and a negative built-in index becomes 0. An overlong path is dropped whole rather
// than cut, since a shortened path would name a different file. The result is read back through
// the saved state.
TEST(ProcessorModule, ReadsImpulseMessagesWithinTheirLimits) {
    struct Case {
        const char* name;
        std::function<void(IAttributeList&)> fill;
        VbDsp::ImpulseSelection want;
    };
    const std::string longPath(5000, 'a');
    // Exactly at the accepted length, while the 5000-byte path is above it. The lambdas capture
    // both strings by reference, which holds because they outlive the cases.
    const std::string fullPath(4096, 'b');
    const Case cases[] = {
        {"kind 7 selects a file", [](IAttributeList& a) { a.setInt("kind", 7); }, {2, 0, ""}},
        {"5000-byte path is dropped",
         [&](IAttributeList& a) {
             a.setInt("kind", 2);
             a.setBinary("path", longPath.data(), 5000);
         },
         {2, 0, ""}},
        {"4096-byte path is kept",
         [&](IAttributeList& a) {
             a.setInt("kind", 2);
             a.setBinary("path", fullPath.data(), 4096);
         },
         {2, 0, fullPath}},
        {"builtin -3 is 0",
         [](IAttributeList& a) {
             a.setInt("kind", 1);
             a.setInt("builtin", -3);
         },
         {1, 0, ""}},
        {"builtin 5 passes",
         [](IAttributeList& a) {
             a.setInt("kind", 1);
             a.setInt("builtin", 5);
         },
         {1, 5, ""}},
        {"negative kind selects nothing", [](IAttributeList& a) { a.setInt("kind", -4); }, {0, 0, ""}},
        {"no attributes select nothing", [](IAttributeList&) {}, {0, 0, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hosted h;
        ASSERT_TRUE(h.ready()) << h.error;
        ASSERT_EQ(h.send("PellionVB.SetImpulse", c.fill), kResultOk);
        EXPECT_EQ(h.selection(), c.want);
    }
    Hosted h;
    ASSERT_TRUE(h.ready()) << h.error;
    FUnknownPtr<IConnectionPoint> point(h.component);
    // A null message has to be refused with an error code rather than read. The editor message is
    // accepted even without its attribute.
    EXPECT_EQ(point->notify(nullptr), kInvalidArgument);
    EXPECT_EQ(h.send("PellionVB.EditorOpen", [](IAttributeList& a) { a.setInt("open", 1); }), kResultOk);
    EXPECT_EQ(h.send("PellionVB.EditorOpen", [](IAttributeList&) {}), kResultOk);
}

TEST(ProcessorModule, SavesAndRestoresItsState) {
    Hosted h;
    ASSERT_TRUE(h.ready()) << h.error;
    const std::vector<uint8> fresh = h.state();
    EXPECT_EQ(fresh, PellionVB::writeProcessorState(defaults(), nullptr));
    // The size pins the layout of a state without an impulse record. A changed size here means
    // that the saved format has changed, and with it what existing sessions can load.
    ASSERT_EQ(fresh.size(), 396u);

    // A state with "Convolution" and no impulse record selects built-in response 0.
    ParameterValues conv = hallWith([](ParameterValues& v) { v[0] = 1.0f; });
    ASSERT_EQ(h.restore(PellionVB::writeProcessorState(conv, nullptr)), kResultOk);
    EXPECT_EQ(h.values(), conv);
    // The extra parentheses are needed because the preprocessor would otherwise split the braced
    // list at its commas into further macro arguments.
    EXPECT_EQ(h.selection(), (VbDsp::ImpulseSelection{1, 0, ""}));

    // A state without the magic changes nothing.
    std::vector<uint8> bad = PellionVB::writeProcessorState(defaults(), nullptr);
    bad[0] = 0;
    EXPECT_EQ(h.restore(bad), kResultFalse);
    // A refused state must leave the values of the previous restore, not a mix of old and new ones
    // or the defaults.
    EXPECT_EQ(h.values(), conv);
    EXPECT_EQ(h.component->setState(nullptr), kResultFalse);
    EXPECT_EQ(h.component->getState(nullptr), kResultFalse);

    // A file selection round-trips.
    VbDsp::ImpulseSelection file{2, 0, "/ir/room.wav"};
    ASSERT_EQ(h.restore(PellionVB::writeProcessorState(defaults(), &file)), kResultOk);
    EXPECT_EQ(h.selection(), file);
    EXPECT_EQ(h.values(), defaults());

    auto failing = owned(new MemoryStream);
    failing->setFailing(true);
    EXPECT_EQ(h.component->getState(failing), kResultFalse);
    auto shortStream = owned(new MemoryStream);
    // The state takes 396 bytes, so a stream that stops at 100 takes only part of it. The
    // processor must notice the short write, since reporting success would let the host keep a
    // truncated state.
    shortStream->setWriteLimit(100);
    EXPECT_EQ(h.component->getState(shortStream), kResultFalse);
}

// The values come in through restore() and no block is processed before the tail is asked for, so
// the answer must follow the stored state and not wait for the audio path. In the cases, v[23] is
// Freeze and v[0] the algorithm: 6/7 is Gated and 1.0 is Convolution.
TEST(ProcessorModule, ReportsTailLengths) {
    struct Case {
        const char* name;
        std::function<void(ParameterValues&)> edit;
        bool infinite;
    };
    const Case cases[] = {
        {"Hall", [](ParameterValues&) {}, false},
        {"Freeze on Hall is infinite", [](ParameterValues& v) { v[23] = 1.0f; }, true},
        {"Freeze on Gated is finite",
         [](ParameterValues& v) {
             v[23] = 1.0f;
             v[0] = static_cast<float>(6.0 / 7.0);
         },
         false},
        // The restored state selects built-in response 0, whose length adds to the predelay.
        {"Freeze on Convolution is finite and covers the response",
         [](ParameterValues& v) {
             v[23] = 1.0f;
             v[0] = 1.0f;
         },
         false},
    };
    for (double rate : {48000.0, 0.0, 96000.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            Hosted h;
            ASSERT_TRUE(h.ready()) << h.error;
            ASSERT_EQ(h.start(rate, 512), kResultOk);
            ParameterValues v = hallWith(c.edit);
            ASSERT_EQ(h.restore(PellionVB::writeProcessorState(v, nullptr)), kResultOk);
            uint32 tail = h.processor->getTailSamples();
            if (c.infinite) {
                EXPECT_EQ(tail, kInfiniteTail);
            } else {
                const double fs = rate > 0 ? rate : 48000.0;
                VbSettings s = PellionVB::settingsFromParameters(v);
                double seconds = VbDsp::tailSeconds(s, fs, 0.0);
                if (s.algorithm == VbDsp::kAlgorithmConvolution) {
                    // The exact length of the built-in response isn't repeated here, so the tail
                    // is only bracketed. It must exceed the plain settings' tail by over 0.1 s,
                    // which is 4800 samples at 48 kHz, and stay below 60 s, which also rules out
                    // the infinite value.
                    EXPECT_GT(tail, static_cast<uint32>(std::ceil((seconds + 0.1) * fs)));
                    EXPECT_LT(tail, static_cast<uint32>(60.0 * fs));
                } else {
                    // Rounding goes up so that the host never stops the plug-in before the last
                    // part of a sample: 100.2 samples are reported as 101.
                    EXPECT_EQ(tail, static_cast<uint32>(std::ceil(seconds * fs)));
                }
            }
        }
    }
}

TEST(ProcessorModule, GatedTailIsGatePlusPredelayPlusRelease) {
    Hosted h;
    ASSERT_TRUE(h.ready()) << h.error;
    ASSERT_EQ(h.start(48000, 512), kResultOk);
    ParameterValues v = defaults();
    v[0] = static_cast<float>(6.0 / 7.0);
    ASSERT_EQ(h.restore(PellionVB::writeProcessorState(v, nullptr)), kResultOk);
    // 300 ms gate, 18 ms predelay: 0.418 s.
    EXPECT_NEAR(h.processor->getTailSamples(), 0.418 * 48000, 2.0);
}

// An allocation, a free or a lock on the audio thread can stall it past its deadline. The setup
// turns on many paths at once: side-chain, extra outputs, tempo, parameter changes, an open editor
// and host blocks longer than the agreed 512.
TEST(ProcessorModule, ProcessesWithoutAllocatingOrLocking) {
    Hosted h;
    ASSERT_TRUE(h.ready()) << h.error;
    ASSERT_EQ(h.start(48000, 512, {SpeakerArr::kStereo, SpeakerArr::kStereo}), kResultOk);
    ASSERT_EQ(h.component->activateBus(kAudio, kInput, 1, true), kResultTrue);
    ProcessBuffers buffers({2, 2}, {4}, 4096);
    auto changes = owned(new ParameterChanges);
    applyValues(*changes, hallWith());
    // Decay now has a second point, at offset 100, so the counted calls also read a queue that
    // holds more than one.
    changes->addChange(ParamId::kDecay, 0.7, 100);
    buffers.setTempo(120);
    const std::vector<float> in = noise(4096, 11);
    std::memcpy(buffers.input(0, 0), in.data(), sizeof(float) * 4096);
    std::memcpy(buffers.input(1, 0), in.data(), sizeof(float) * 4096);
    h.processor->process(buffers.prepare(512));  // first call settles the settings outside the scope

    ASSERT_EQ(h.send("PellionVB.EditorOpen", [](IAttributeList& a) { a.setInt("open", 1); }), kResultOk);
    // The changes are attached after the uncounted first call, so the switch from the default
    // settings to Hall is itself counted. They stay attached, and each counted block reads all of
    // them again.
    buffers.setInputChanges(changes);
    pvbtest::AllocCounts counts;
    {
        pvbtest::AllocScope scope;
        for (int block = 0; block < 8; ++block) {
            ProcessData& data = buffers.data();
            // Even passes run 333 samples, a length that isn't a multiple of the usual sizes, and
            // odd passes run 4096, which is eight times the agreed maximum and has to be split
            // within the call.
            data.numSamples = block % 2 ? 4096 : 333;
            h.processor->process(data);
        }
        // The channel count stays at 2 while the pointer array is null, unlike the tail test where
        // both are cleared. The last call thus counts the path that stands in for a missing input.
        buffers.inputBus(0).channelBuffers32 = nullptr;
        buffers.data().numSamples = 1000;
        h.processor->process(buffers.data());
        // The counts are copied out while the scope is open and checked after it has closed, so
        // nothing the assertions allocate themselves is included.
        counts = scope.counts();
    }
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.locks, 0u);

#if defined(_WIN32)
    GTEST_SKIP() << "the Windows module carries its own C++ runtime, which this executable cannot count; "
                    "the engine tests count the audio path directly";
#else
    // The counter does see the module: restoring a state allocates and locks there.
    auto stream = owned(new MemoryStream(PellionVB::writeProcessorState(defaults(), nullptr)));
    pvbtest::AllocScope scope;
    // The stream is built before the scope opens, so the counts belong to setState. If they stayed
    // at zero here, the zeros above would prove nothing.
    h.component->setState(stream);
    EXPECT_GT(scope.counts().allocations, 0u);
    EXPECT_GT(scope.counts().locks, 0u);
#endif
}

TEST(PluginFactory, DescribesBothClasses) {
    Hosted h;
    ASSERT_TRUE(h.ready()) << h.error;
    const FactoryInfo& info = h.module->factoryInfo();
    EXPECT_EQ(info.vendor, "PellionLab");
    EXPECT_EQ(info.flags & PFactoryInfo::kUnicode, PFactoryInfo::kUnicode);
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(info.url.rfind("https://", 0), 0u) << info.url;
    EXPECT_NE(info.email.find('@'), std::string::npos) << info.email;
    ASSERT_EQ(h.module->classes().size(), 2u);
    const ClassInfo& c = h.module->classes()[0];
    EXPECT_EQ(c.cidString, "4D04A31B42214EB4AAC6B27E303AFA84");
    EXPECT_EQ(c.category, "Audio Module Class");
    EXPECT_EQ(c.name, "PellionVB");
    EXPECT_EQ(c.vendor, "PellionLab");
    EXPECT_EQ(c.version, "1.1.0.0");
    EXPECT_EQ(c.sdkVersion, "VST 3.8.0");
    EXPECT_EQ(c.subCategories, (std::vector<std::string>{"Fx", "Reverb"}));
    EXPECT_EQ(c.classFlags, 1u);
    EXPECT_EQ(c.cardinality, 0x7FFFFFFF);

    const ClassInfo& e = h.module->classes()[1];
    EXPECT_EQ(e.cidString, "5F60D70D526140E289429E5F4A1E9A77");
    EXPECT_EQ(e.category, "Component Controller Class");
    EXPECT_EQ(e.name, "PellionVBController");
    EXPECT_EQ(e.vendor, "PellionLab");
    EXPECT_EQ(e.version, "1.1.0.0");
    EXPECT_EQ(e.sdkVersion, "VST 3.8.0");
    EXPECT_TRUE(e.subCategories.empty());
    EXPECT_EQ(e.classFlags, 0u);
    EXPECT_EQ(e.cardinality, 0x7FFFFFFF);
    TUID controllerId;
    ASSERT_EQ(h.component->getControllerClassId(controllerId), kResultTrue);
    // The class id the component names must be the one the factory lists second, or a host
    // couldn't create the controller that belongs to this processor.
    EXPECT_EQ(FUID::fromTUID(controllerId), e.cid);

    ASSERT_TRUE(Module::isLoaded(h.module->libraryPath()));
    std::string error;
    // Opens the library a second time by the path the module reports. It is already loaded, so the
    // system returns the same image, and its entry point must return the factory the module holds
    // rather than a new one.
    void* handle = PellionVB::openSharedLibrary(h.module->libraryPath(), error);
    ASSERT_NE(handle, nullptr) << error;
    auto entry = reinterpret_cast<IPluginFactory* (*)()>(PellionVB::sharedLibrarySymbol(handle, "GetPluginFactory"));
    ASSERT_NE(entry, nullptr);
    IPluginFactory* again = entry();
    EXPECT_EQ(again, h.module->factory());
    // The entry point returned a counted reference and opening the library added a load count.
    // Both are given back here, and the module keeps its own until h is destroyed.
    again->release();
    PellionVB::closeSharedLibrary(handle);
}

namespace {

// Energy of the output for an impulse followed by silence, over blocks of 512. The impulse comes in the
// third block, after a new response has faded in (20 ms).
double impulseEnergy(Hosted& h, ProcessBuffers& buffers, int blocks, IParameterChanges* changes = nullptr) {
    double energy = 0;
    for (int b = 0; b < blocks; ++b) {
        ProcessData& data = buffers.prepare(512);
        std::fill(buffers.input(0, 0), buffers.input(0, 0) + 512, 0.0f);
        std::fill(buffers.input(0, 1), buffers.input(0, 1) + 512, 0.0f);
        // Block 2 starts at sample 1024, which is 21.3 ms at 48 kHz and 23.2 ms at 44.1 kHz, both
        // just past the 20 ms fade. An earlier impulse would be played through a partly faded
        // response. The caller must ask for at least three blocks.
        if (b == 2) buffers.input(0, 0)[0] = buffers.input(0, 1)[0] = 1.0f;
        buffers.setInputChanges(b == 0 ? changes : nullptr);
        h.processor->process(data);
        // Only the left output is summed, which is enough here since the impulse goes into both
        // inputs. With 40 blocks, 19456 samples follow the start of the impulse.
        for (int i = 0; i < 512; ++i) energy += double(buffers.output(0, 0)[i]) * buffers.output(0, 0)[i];
    }
    return energy;
}

}

TEST(ProcessorModule, HandsImpulseResponsesToTheAudioThread) {
    Hosted h;
    ASSERT_TRUE(h.ready()) << h.error;
    ASSERT_EQ(h.start(48000, 512), kResultOk);
    ProcessBuffers buffers({2}, {2}, 512);
    auto convolution = owned(new ParameterChanges);
    convolution->addChange(ParamId::kAlgorithm, 1.0);
    convolution->addChange(ParamId::kPredelay, 0.0);  // no predelay

    // Convolution without a response is silent.
    EXPECT_EQ(impulseEnergy(h, buffers, 20, convolution), 0.0);

    // Capturing index by reference works because send() calls the inner lambda before it returns.
    auto selectBuiltin = [&](int index) {
        return h.send("PellionVB.SetImpulse", [&](IAttributeList& a) {
            a.setInt("kind", 1);
            a.setInt("builtin", index);
        });
    };
    ASSERT_EQ(selectBuiltin(3), kResultOk);
    const double first = impulseEnergy(h, buffers, 40);
    EXPECT_GT(first, 1e-4);

    // Replacing the response while it plays, twice: the old ones are retired and freed on the next selection.
    ASSERT_EQ(selectBuiltin(1), kResultOk);
    EXPECT_GT(impulseEnergy(h, buffers, 40), 1e-4);
    ASSERT_EQ(selectBuiltin(2), kResultOk);
    EXPECT_GT(impulseEnergy(h, buffers, 40), 1e-4);
    EXPECT_EQ(h.selection(), (VbDsp::ImpulseSelection{1, 2, ""}));

    // Deselecting defers a none: the playing response stays.
    ASSERT_EQ(h.send("PellionVB.SetImpulse", [](IAttributeList& a) { a.setInt("kind", 0); }), kResultOk);
    EXPECT_GT(impulseEnergy(h, buffers, 40), 1e-4);

    // A new rate rebuilds the selected response and installs it directly.
    ASSERT_EQ(selectBuiltin(4), kResultOk);
    h.processor->setProcessing(false);
    h.component->setActive(false);
    ASSERT_EQ(h.start(44100, 512), kResultOk);
    EXPECT_GT(impulseEnergy(h, buffers, 40), 1e-4);
    // The threshold is 4410 samples. It uses the new rate and shows that the response's length is
    // counted in the tail after the restart.
    EXPECT_GT(h.processor->getTailSamples(), static_cast<uint32>(0.1 * 44100));
}

// One NaN, infinity or absurd level in the host's input used to make the output non-finite for the whole tail
// (for ever with Convolution). Bad samples in the main input and the side-chain never reach the output, on every
// algorithm, and the reverb goes on sounding around them.
TEST(ProcessorModule, NonFiniteInputNeverReachesTheOutput) {
    const float inf = std::numeric_limits<float>::infinity();
    // The 3e38 values are finite but close to the largest float, about 3.4e38: doubling or
    // squaring one gives infinity. A check for NaN and infinity at the input alone wouldn't stop
    // them.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3e38f, -3e38f};
    for (int algorithm = 0; algorithm < 8; ++algorithm) {
        SCOPED_TRACE(algorithm);
        Hosted h;
        ASSERT_TRUE(h.ready()) << h.error;
        ASSERT_EQ(h.start(48000, 512, {SpeakerArr::kStereo, SpeakerArr::kStereo}), kResultOk);
        ASSERT_EQ(h.component->activateBus(kAudio, kInput, 1, true), kResultTrue);
        // Convolution has no sound until a response is selected, and the tail check at the end
        // would fail for that reason alone.
        if (algorithm == 7)
            h.send("PellionVB.SetImpulse", [](IAttributeList& a) {
                a.setInt("kind", 1);
                a.setInt("builtin", 0);
            });
        auto changes = owned(new ParameterChanges);
        ParameterValues v = defaults();
        // The added 0.5 puts each value in the middle of one of eight equal bands, from 0.0625 for
        // algorithm 0 to 0.9375 for 7, well away from the edges where rounding could choose a
        // neighbour.
        PellionVB::setParameterValue(v, ParamId::kAlgorithm, (algorithm + 0.5) / 8.0);
        PellionVB::setParameterValue(v, ParamId::kEarlyLevel, 60.0 / 66.0);  // early reflections at 0 dB
        PellionVB::setParameterValue(v, ParamId::kDuckAmount, 0.5);           // ducking 12 dB from the side-chain
        PellionVB::setParameterValue(v, ParamId::kDuckSource, 1.0);
        applyValues(*changes, v);
        ProcessBuffers buffers({2, 2}, {2}, 512);
        double tail = 0.0;
        for (int block = 0; block < 300; ++block) {
            ProcessData& data = buffers.prepare(512);
            buffers.setInputChanges(block == 0 ? changes.get() : nullptr);
            // Blocks 0 to 99 carry noise and blocks 100 to 299 are silent. The long run after the
            // bad samples matters because a non-finite value in a feedback path would keep
            // returning.
            const bool sounding = block < 100;
            const std::vector<float> in = noise(512, 100 + block);
            for (int bus = 0; bus < 2; ++bus)
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i) buffers.input(bus, ch)[i] = sounding ? 0.25f * in[i] : 0.0f;
            // Blocks 10 to 14 each put one bad value into the main input and the side-chain, on
            // opposite channels. Block 10 uses sample 370, on channel 0 of the main bus and
            // channel 1 of the side-chain; block 14 uses 518 % 512 = 6. Position and channel vary,
            // so the test isn't tied to the start of a block.
            if (block >= 10 && block < 15)
                for (int bus = 0; bus < 2; ++bus) buffers.input(bus, (block + bus) % 2)[block * 37 % 512] = bad[block - 10];
            h.processor->process(data);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i) {
                    const float y = buffers.output(0, ch)[i];
                    ASSERT_TRUE(std::isfinite(y)) << "block " << block << " sample " << i;
                    // Sums the first ten blocks after the input has stopped. A finite output could
                    // also be had by muting the reverb for good, and the energy here must show
                    // that it still rings.
                    if (block >= 100 && block < 110) tail += double(y) * y;
                }
        }
        EXPECT_GT(tail, 0.0);
    }
}
