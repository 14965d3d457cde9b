// Processor and controller together, as a host runs them: the built bundle loaded through the hosting
// library, meter blocks delivered by the host's run loop, states saved and restored across instances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/random.h"
#include "plugin/controller.h"
#include "plugin/controller_state.h"
#include "plugin/meter_block.h"
#include "plugin/plugin_ids.h"
#include "plugin/settings_mapping.h"
#include "plugin/state_format.h"
#include "support/alloc_counter.h"
#include "support/bundle_rig.h"
#include "support/temp_home.h"
#include "tools/host/component_handler.h"
#include "tools/host/host_application.h"
#include "tools/host/memory_stream.h"
#include "tools/host/module.h"
#include "tools/host/parameter_changes.h"
#include "tools/host/plugin_instance.h"
#include "tools/host/process_buffers.h"
#include "tools/host/run_loop.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace pvbhost;
namespace ParamId = PellionVB::ParamId;

namespace {

const std::string kBundle = PVB_BUNDLE;

// The raw number over 2^32, less 0.5, lies between -0.5 and 0.5, so the peak is half the level:
// level 0.5 stays within 0.25, about -12.04 dB.
void fillNoise(float* out, int32 n, VbDsp::XorShift32& rng, float level) {
    for (int32 i = 0; i < n; ++i)
        out[i] = level * static_cast<float>(static_cast<double>(rng.nextRaw()) / 4294967296.0 - 0.5);
}

// The bundle's processor with this binary's controller, so the test can read the merged meters.
struct MeterRig : pvbtest::BundleRig {
    MeterRig(double sampleRate, int32 maxBlock) : BundleRig(kBundle, sampleRate, maxBlock) {}

    // One host block of noise at the given level (0 is silence).
    void process(int32 n, float level, uint32_t seed = 1) {
        // prepare comes first because the input pointers belong to the block it sets up. The
        // generator starts from the seed on every call, so equal calls give equal noise; left
        // takes the first n numbers and right the next n, which makes the channels differ.
        ProcessData& data = buffers->prepare(n);
        VbDsp::XorShift32 rng{seed};
        fillNoise(buffers->input(0, 0), n, rng, level);
        fillNoise(buffers->input(0, 1), n, rng, level);
        processor->process(data);
        // Changes queued before this call have now been handed over; left in place they would be
        // applied again with the next block.
        changes.clear();
    }
    // Lets the host's run loop deliver what the processor queued; returns the messages delivered.
    int deliver() {
        // forwarded() is a running total, so the difference counts only what this step of the run
        // loop brought.
        const int before = link.toController()->forwarded();
        host->runLoop().advance(5);
        return link.toController()->forwarded() - before;
    }
};

}

TEST(MeterExchange, OneBlockPerIntervalAtEveryRate) {
    struct Case {
        double rate;
        int32 interval;
        int32 pointInterval;
    };
    // Intervals are a sixtieth of a second, 48000 / 60 = 800 frames. Points come 400 to the second
    // in whole frames, so 44100 / 400 = 110.25 becomes 110. Three intervals then hold 20 points at
    // each rate, for example 2205 / 110 rounded down.
    const Case cases[] = {{44100.0, 735, 110}, {48000.0, 800, 120}, {96000.0, 1600, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        MeterRig rig(c.rate, 8192);
        ASSERT_TRUE(rig.ready()) << rig.error;
        rig.buffers->setTempo(96.0);
        rig.controller->sendEditorOpen(true);
        // One host call spans three intervals, so the processor has to split its input at the
        // interval ends rather than send one block per call.
        rig.process(3 * c.interval, 0.5f);
        EXPECT_EQ(rig.deliver(), 3) << "three blocks after opening";
        PellionVB::MeterSnapshot s = rig.controller->takeMeterSnapshot();
        EXPECT_TRUE(s.hasData);
        EXPECT_EQ(s.history.size(), static_cast<std::size_t>(3 * c.interval / c.pointInterval));
        EXPECT_EQ(s.sampleRate, static_cast<float>(c.rate));
        // The spacing follows from the whole-frame interval: at 44100 it is 110 / 44100 s,
        // slightly less than 1/400 s.
        EXPECT_FLOAT_EQ(s.secondsPerPoint, static_cast<float>(c.pointInterval / c.rate));
        EXPECT_EQ(s.tempoBpm, 96.0f);
        EXPECT_TRUE(s.transportStopped);
        EXPECT_GT(s.inputPeakLeftDb, -12.2f) << "noise peaks just under 0.25";
        EXPECT_LT(s.inputPeakLeftDb, -12.0f);
        EXPECT_GT(s.outputPeakRightDb, -200.0f);
        EXPECT_EQ(rig.controller->getReportedSampleRate(), c.rate);

        // The previous call ended exactly on an interval boundary, so the count starts at zero
        // here. One frame short gives nothing, and the single frame after it completes the block,
        // which shows that the count carries over between host calls.
        rig.process(c.interval - 1, 0.5f);
        EXPECT_EQ(rig.deliver(), 0) << "no block before the interval is full";
        rig.process(1, 0.5f);
        EXPECT_EQ(rig.deliver(), 1);
    }
}

TEST(MeterExchange, SilenceReadsMinus200) {
    MeterRig rig(48000.0, 4096);
    ASSERT_TRUE(rig.ready()) << rig.error;
    rig.controller->sendEditorOpen(true);
    rig.process(2400, 0.0f);
    EXPECT_EQ(rig.deliver(), 3);
    PellionVB::MeterSnapshot s = rig.controller->takeMeterSnapshot();
    // Exact comparison is meant: silence has to give the floor value itself, not minus infinity or
    // a value close to the floor.
    EXPECT_EQ(s.inputPeakLeftDb, -200.0f);
    EXPECT_EQ(s.inputPeakRightDb, -200.0f);
    EXPECT_EQ(s.outputPeakLeftDb, -200.0f);
    EXPECT_EQ(s.outputPeakRightDb, -200.0f);
    // 2400 frames at one point per 120 frames.
    ASSERT_EQ(s.history.size(), 20u);
    for (const PellionVB::MeterPoint& p : s.history) {
        EXPECT_EQ(p.wetPeakDb, -200.0f);
        EXPECT_EQ(p.duckDb, 0.0f);
    }
}

TEST(MeterExchange, NothingIsSentWhileTheEditorIsClosed) {
    MeterRig rig(48000.0, 4096);
    ASSERT_TRUE(rig.ready()) << rig.error;
    // Both changes go in with the first of the six blocks below, while the editor is still closed.
    rig.changes.addChange(ParamId::kFreeze, 1.0);
    rig.changes.addChange(ParamId::kMix, 0.9);
    // 24576 frames cover more than 30 intervals, so a processor that kept metering while closed
    // would have plenty to deliver.
    for (int i = 0; i < 6; ++i) rig.process(4096, 0.8f);
    EXPECT_EQ(rig.deliver(), 0);
    EXPECT_FALSE(rig.controller->takeMeterSnapshot().hasData);

    rig.controller->sendEditorOpen(true);
    rig.process(800, 0.0f);
    EXPECT_EQ(rig.deliver(), 1);
    PellionVB::MeterSnapshot s = rig.controller->takeMeterSnapshot();
    EXPECT_EQ(s.inputPeakLeftDb, -200.0f) << "the first block covers only what came after opening";
    // The freeze change arrived before opening and is not repeated, so the block must carry the
    // current setting and not just changes seen since opening.
    EXPECT_TRUE(s.freeze);
    // 800 / 120 rounded down.
    EXPECT_EQ(s.history.size(), 6u);

    rig.controller->sendEditorOpen(false);
    rig.process(4000, 0.5f);
    EXPECT_EQ(rig.deliver(), 0);
}

TEST(MeterExchange, ABlockWithoutRoomIsDroppedAndTheNextStartsOver) {
    MeterRig rig(48000.0, 8192);
    ASSERT_TRUE(rig.ready()) << rig.error;
    rig.controller->sendEditorOpen(true);
    // 6400 frames stay within the rig's 8192-frame maximum, so all eight blocks come from a single
    // host call.
    rig.process(8 * 800, 0.0f);  // fills all eight blocks; the run loop has not run
    rig.process(800, 0.9f);      // no free block: dropped
    EXPECT_EQ(rig.deliver(), 8);
    PellionVB::MeterSnapshot first = rig.controller->takeMeterSnapshot();
    EXPECT_EQ(first.inputPeakLeftDb, -200.0f);
    // 6400 / 120 = 53.3, so 53 points were complete when the eighth block was filled.
    EXPECT_EQ(first.history.size(), 53u);

    // Delivery has freed the pool, so this block finds room. Its 6 points are those completed
    // after frame 7200; had the 7 points of the dropped interval been kept, 13 would arrive.
    rig.process(800, 0.0f);
    EXPECT_EQ(rig.deliver(), 1);
    PellionVB::MeterSnapshot next = rig.controller->takeMeterSnapshot();
    EXPECT_EQ(next.inputPeakLeftDb, -200.0f) << "the loud interval went with the dropped block";
    EXPECT_EQ(next.history.size(), 6u) << "only the points since the drop";
}

TEST(MeterExchange, SendsBlocksWithoutAllocatingOrLocking) {
    MeterRig rig(48000.0, 4096);
    ASSERT_TRUE(rig.ready()) << rig.error;
    rig.controller->sendEditorOpen(true);
    // 512 frames are fewer than one interval of 800, so no block is due yet and the pool is still
    // empty when counting begins.
    rig.process(512, 0.5f);  // settles the settings
    rig.deliver();
    // Buffers and noise are made ready outside the counted scope, so that only the processor's own
    // work is measured. Both calls below reuse the same block.
    ProcessData& data = rig.buffers->prepare(4096);
    VbDsp::XorShift32 seed{3};
    fillNoise(rig.buffers->input(0, 0), 4096, seed, 0.5f);
    fillNoise(rig.buffers->input(0, 1), 4096, seed, 0.5f);
    pvbtest::AllocCounts counts;
    {
        pvbtest::AllocScope scope;
        // Ten blocks fall due: eight fill the pool, two find no room and are dropped.
        rig.processor->process(data);
        rig.processor->process(data);
        // The counts are copied out before the scope closes, and the checks wait until after it
        // because they may allocate themselves.
        counts = scope.counts();
    }
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.locks, 0u);
    // 512 + 2 * 4096 = 8704 frames give ten full intervals, but only the eight pooled blocks can
    // arrive.
    EXPECT_EQ(rig.deliver(), 8);
}

// Instance a is edited, saved and rendered, then destroyed; instance b gets only the saved bytes.
// Values, both states and the audio of b must match those of a.
TEST(PluginModule, RestoredInstanceMatchesTheSavedOne) {
    pvbtest::TempHome home;
    auto host = owned(new HostApplication);
    std::string error;
    std::unique_ptr<Module> module = Module::load(kBundle, error, static_cast<IHostApplication*>(host.get()));
    ASSERT_TRUE(module) << error;
    const ClassInfo* processorClass = module->findClass("Audio Module Class");
    ASSERT_NE(processorClass, nullptr);
    const ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};

    ParameterChanges changes;
    auto handler = owned(new ComponentHandler);
    // Edits reported to the handler land in the same list the process buffers hand to the
    // processor, which is how an edit reaches the audio side.
    handler->forwardEditsTo(&changes);
    ProcessBuffers buffers({2}, {2}, 512, 48000.0);
    buffers.setInputChanges(&changes);
    // The seed fixes the input, so two calls with equal seed and block count feed identical audio.
    // Output is appended as 512 left samples, then 512 right, per block; a null out discards it.
    auto render = [&](PluginInstance& p, int blocks, uint32_t seed, std::vector<float>* out) {
        VbDsp::XorShift32 rng{seed};
        for (int b = 0; b < blocks; ++b) {
            ProcessData& data = buffers.prepare(512);
            fillNoise(buffers.input(0, 0), 512, rng, 0.5f);
            fillNoise(buffers.input(0, 1), 512, rng, 0.5f);
            p.processor()->process(data);
            changes.clear();
            if (out) {
                out->insert(out->end(), buffers.output(0, 0), buffers.output(0, 0) + 512);
                out->insert(out->end(), buffers.output(0, 1), buffers.output(0, 1) + 512);
            }
        }
    };
    // A host edit: the controller's value, and the same value queued for the processor.
    auto edit = [&](PluginInstance& p, ParamID id, double value) {
        p.controller()->setParamNormalized(id, value);
        handler->performEdit(id, value);
    };

    std::vector<uint8> processorState, controllerState;
    std::vector<double> values(PellionVB::kParameterCount);
    std::vector<float> before;
    {
        auto a = PluginInstance::create(*module, *processorClass, *host, error, handler);
        ASSERT_TRUE(a) << error;
        ASSERT_EQ(a->startProcessing(setup), kResultOk);
        // The controller gets a state of its own, with a size and a loaded preset, so the later
        // comparison of controller bytes covers more than defaults.
        auto sizeAndPreset = owned(new MemoryStream(PellionVB::writeControllerState(
            {1, 1.25, 1500, 800}, {"Halls/Big", {{101, 0.5}, {104, 0.25}}})));
        ASSERT_EQ(a->controller()->setState(sizeAndPreset), kResultOk);

        edit(*a, 100, PellionVB::algorithmToNormalized(7));  // Convolution selects built-in 0
        render(*a, 4, 7, nullptr);
        // The four blocks rendered before this delivered the change to Convolution. Leaving it
        // again must not clear the selected response, which the saved state is checked for below.
        edit(*a, 100, PellionVB::algorithmToNormalized(2));
        edit(*a, 101, 0.65);
        render(*a, 3, 8, nullptr);
        edit(*a, 104, 0.3);
        edit(*a, 122, 0.8);
        edit(*a, 300, 1.0);
        render(*a, 5, 9, nullptr);

        auto ps = owned(new MemoryStream);
        ASSERT_EQ(a->component()->getState(ps), kResultOk);
        processorState = ps->bytes();
        auto cs = owned(new MemoryStream);
        ASSERT_EQ(a->controller()->getState(cs), kResultOk);
        controllerState = cs->bytes();
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = a->controller()->getParamNormalized(PellionVB::kParameterSpecs[i].id);

        // Restarting drops the reverb tail left by the twelve earlier blocks. Without it the
        // render of a would begin with old sound that the fresh instance b cannot have.
        a->stopProcessing();
        ASSERT_EQ(a->startProcessing(setup), kResultOk);
        render(*a, 20, 42, &before);
    }

    PellionVB::ParameterValues saved{};
    VbDsp::ImpulseSelection selection;
    ASSERT_TRUE(PellionVB::readProcessorState(processorState.data(), processorState.size(), saved, &selection));
    // Built-in 0 is still selected although the algorithm is now 2.
    EXPECT_EQ(selection, (VbDsp::ImpulseSelection{1, 0, ""}));
    // Exact in double, because the values were read from the controller, which was given 0.65
    // directly and not through the 32-bit state.
    EXPECT_EQ(values[1], 0.65);
    EXPECT_EQ(PellionVB::normalizedToAlgorithm(values[0]), 2);

    auto b = PluginInstance::create(*module, *processorClass, *host, error, handler);
    ASSERT_TRUE(b) << error;
    auto ps = owned(new MemoryStream(processorState));
    ASSERT_EQ(b->component()->setState(ps), kResultOk);
    // The controller reads the same stream from its start, and setState has moved the position.
    ps->rewind();
    ASSERT_EQ(b->controller()->setComponentState(ps), kResultOk);
    auto cs = owned(new MemoryStream(controllerState));
    // The controller's own state follows the component state, the order in which hosts restore a
    // plug-in.
    ASSERT_EQ(b->controller()->setState(cs), kResultOk);

    // The processor state carries 32-bit values.
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(static_cast<float>(b->controller()->getParamNormalized(PellionVB::kParameterSpecs[i].id)),
                  static_cast<float>(values[i]))
            << PellionVB::kParameterSpecs[i].title;
    auto ps2 = owned(new MemoryStream);
    ASSERT_EQ(b->component()->getState(ps2), kResultOk);
    EXPECT_EQ(ps2->bytes(), processorState) << "same values and the same selection";
    auto cs2 = owned(new MemoryStream);
    ASSERT_EQ(b->controller()->getState(cs2), kResultOk);
    EXPECT_EQ(cs2->bytes(), controllerState);

    ASSERT_EQ(b->startProcessing(setup), kResultOk);
    std::vector<float> after;
    render(*b, 20, 42, &after);
    // The sizes must match before memcmp, which reads after.size() floats from both vectors.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(float)), 0) << "bit-identical audio";
    // Two silent renders would also be identical, so the audio must carry real energy for the
    // comparison to mean anything.
    double energy = 0.0;
    for (float x : after) energy += double(x) * x;
    EXPECT_GT(energy, 1.0);
}

// Some hosts end the process with exit() and terminate their plug-ins from a static destructor of their own,
// made before the module's first use and so run after the module's statics are gone. Every process-wide record
// of the module (editor-size registry, gated noise cache) must still answer then.
[[noreturn]] void exitWithPluginsAlive() {
    // The destructor body runs before the members go, and those go in reverse order: controller
    // and component are released while the module is still loaded, then the module, the host and
    // the temporary home.
    struct HostAtExit {
        pvbtest::TempHome home;
        IPtr<HostApplication> host = owned(new HostApplication);
        std::unique_ptr<Module> module;
        IPtr<IComponent> component;
        IPtr<IEditController> controller;
        ~HostAtExit() {
            FUnknownPtr<IAudioProcessor> processor(component);
            // A rate other than the 48000 used before exit, so that setup has new work to do at
            // this late point and does not just repeat the earlier settings.
            ProcessSetup setup{kRealtime, kSample32, 512, 44100};
            processor->setupProcessing(setup);
            controller->terminate();
            component->terminate();
        }
    };
    // Must be constructed before Module::load. Static objects are destroyed in reverse order of
    // construction, so this one outlives those the module creates afterwards.
    static HostAtExit h;
    std::string error;
    h.module = Module::load(kBundle, error, static_cast<IHostApplication*>(h.host.get()));
    // _Exit skips static destructors, which would otherwise use the missing component and
    // controller. The codes 3 and 4 tell a failed load from a failed creation.
    if (!h.module) std::_Exit(3);
    h.component = h.module->createInstance<IComponent>(PellionVB::kProcessorUID);
    h.controller = h.module->createInstance<IEditController>(PellionVB::kControllerUID);
    if (!h.component || !h.controller) std::_Exit(4);
    h.component->initialize(static_cast<IHostApplication*>(h.host.get()));
    h.controller->initialize(static_cast<IHostApplication*>(h.host.get()));
    FUnknownPtr<IAudioProcessor> processor(h.component);
    ProcessSetup setup{kRealtime, kSample32, 512, 48000};
    processor->setupProcessing(setup);
    // Unlike a return from the function, exit runs the static destructors, and with them the
    // teardown under test.
    std::exit(0);
}

TEST(PluginModuleDeathTest, TerminatesCleanlyFromAStaticDestructorAtExit) {
    // The threadsafe style starts the test program afresh for the child. A plain fork would
    // inherit module statics already created by earlier tests, and the order of destruction would
    // no longer be the one wanted here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A crash in the late teardown ends the child by a signal or another code, so exit code 0
    // shows that the destructor ran through.
    EXPECT_EXIT(exitWithPluginsAlive(), ::testing::ExitedWithCode(0), "");
}
