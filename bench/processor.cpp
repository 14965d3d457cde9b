// The processor's process call against the engine's processBlock alone: 512-frame blocks at 48 kHz, Hall.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/denormals.h"
#include "engine/random.h"
#include "engine/reverb_engine.h"
#include "plugin/parameter_table.h"
#include "plugin/plugin_ids.h"
#include "plugin/settings_mapping.h"
#include "tools/host/host_application.h"
#include "tools/host/module.h"
#include "tools/host/parameter_changes.h"
#include "tools/host/process_buffers.h"
#include "stereo_bench.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int kBlock = 512;

// A VST 3 list parameter with seven steps puts index k at k/7, so 2/7 selects index 2.
// BM_ProcessorProcess sends the same id and value; change both together or the two figures no
// longer compare.
PellionVB::ParameterValues hall() {
    PellionVB::ParameterValues v;
    PellionVB::resetParametersToDefaults(v);
    PellionVB::setParameterValue(v, 100, 2.0 / 7.0);
    return v;
}

std::vector<float> noise(std::size_t n) {
    VbDsp::XorShift32 rng;
    std::vector<float> v(n);
    for (float& s : v) s = static_cast<float>(rng.nextBipolar() * 0.25);
    return v;
}

// Gives the baseline for BM_ProcessorProcess: same settings, block size and noise on both
// channels, but no plug-in interface in between.
void BM_EngineProcessBlock(benchmark::State& state) {
    VbDsp::ReverbEngine engine;
    engine.prepare(48000);
    engine.setSettings(PellionVB::settingsFromParameters(hall()));
    const std::vector<float> in = noise(kBlock);
    std::vector<float> outL(kBlock), outR(kBlock);
    VbDsp::DenormalGuard guard;
    for (auto _ : state) {
        engine.processBlock(in.data(), in.data(), nullptr, nullptr, outL.data(), outR.data(), kBlock);
        benchmark::DoNotOptimize(outL.data());
    }
    pvbbench::countFrames(state, kBlock);
}
BENCHMARK(BM_EngineProcessBlock)->Unit(benchmark::kMicrosecond);

void BM_ProcessorProcess(benchmark::State& state) {
    auto host = owned(new pvbhost::HostApplication);
    std::string error;
    auto module = pvbhost::Module::load(PVB_BUNDLE, error, static_cast<IHostApplication*>(host.get()));
    if (!module) {
        // The benchmark library needs the function to leave without running its loop after an
        // error.
        state.SkipWithError(error.c_str());
        return;
    }
    // Locals are destroyed in reverse order, so the component and processor references are
    // released while module and host still exist. Keep the declarations in this order.
    IPtr<IComponent> component = module->createInstance<IComponent>(PellionVB::kProcessorUID);
    component->initialize(static_cast<IHostApplication*>(host.get()));
    FUnknownPtr<IAudioProcessor> processor(component);
    SpeakerArrangement stereo = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
    processor->setBusArrangements(&stereo, 1, &out, 1);
    // VST 3 wants arrangements and setup settled while the component is inactive, then buses
    // activated, then setActive, and setProcessing last.
    ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
    processor->setupProcessing(setup);
    component->activateBus(kAudio, kInput, 0, true);
    component->activateBus(kAudio, kOutput, 0, true);
    component->setActive(true);
    processor->setProcessing(true);

    pvbhost::ProcessBuffers buffers({2}, {2}, kBlock);
    buffers.setTempo(120);
    buffers.setPlaying(true);
    auto changes = owned(new pvbhost::ParameterChanges);
    changes->addChange(100, 2.0 / 7.0);
    buffers.setInputChanges(changes);
    const std::vector<float> in = noise(kBlock);
    std::memcpy(buffers.input(0, 0), in.data(), sizeof(float) * kBlock);
    std::memcpy(buffers.input(0, 1), in.data(), sizeof(float) * kBlock);
    ProcessData& data = buffers.prepare(kBlock);
    // This untimed call delivers the algorithm change, so the switch to Hall is not charged to the
    // first measured block.
    processor->process(data);
    // Detached so that the change stays part of the setup; the loop is meant to show the steady
    // state.
    buffers.setInputChanges(nullptr);
    for (auto _ : state) {
        processor->process(data);
        benchmark::DoNotOptimize(buffers.output(0, 0));
    }
    pvbbench::countFrames(state, kBlock);
    // Shutdown mirrors the start: processing stops before the component is deactivated, and
    // terminate comes last.
    processor->setProcessing(false);
    component->setActive(false);
    component->terminate();
}
BENCHMARK(BM_ProcessorProcess)->Unit(benchmark::kMicrosecond);

}
