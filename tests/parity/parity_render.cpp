// Usage: pvb_parity_render OUTPUT
// Every algorithm in turn renders the same seeded noise bursts through the bundle at 48 kHz in 512-sample
// blocks; the stereo output goes to OUTPUT as raw little-endian floats. Prints ns per stereo frame of process.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/random.h"
#include "engine/settings.h"
#include "plugin/parameter_table.h"
#include "tools/host/host_application.h"
#include "tools/host/module.h"
#include "tools/host/parameter_changes.h"
#include "tools/host/plugin_instance.h"
#include "tools/host/process_buffers.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace pvbhost;

// Everything is rendered into memory first and OUTPUT is opened last, so a failure during
// rendering leaves an older file as it was. The exit code is 2 for a wrong argument count and 1
// for a failed load, start, block or write.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    auto host = owned(new HostApplication);
    std::string error;
    std::unique_ptr<Module> module = Module::load(PVB_BUNDLE, error, static_cast<IHostApplication*>(host.get()));
    if (!module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    constexpr int32 kBlock = 512;
    constexpr int kBlocks = 200;  // about 2.1 s per algorithm
    constexpr int kAlgorithms = VbDsp::kAlgorithmCount;
    std::vector<float> out;
    double processSeconds = 0;
    for (int algorithm = 0; algorithm < kAlgorithms; ++algorithm) {
        // A new instance for each algorithm, so that the tail held by one cannot ring into the
        // next one's output.
        auto plugin = PluginInstance::create(*module, *module->findClass(kVstAudioEffectClass), *host, error);
        if (!plugin || plugin->startProcessing({kRealtime, kSample32, kBlock, 48000.0}) != kResultOk) {
            std::fprintf(stderr, "cannot start the processor: %s\n", error.c_str());
            return 1;
        }
        ProcessBuffers buffers({2}, {2}, kBlock);
        auto changes = owned(new ParameterChanges);
        buffers.setInputChanges(changes);
        // Created and seeded again on each pass, so every algorithm gets the same noise samples.
        VbDsp::XorShift32 noise;
        noise.seed(1234);
        for (int b = 0; b < kBlocks; ++b) {
            // The list is reused for each block; without the clear, the changes of the first block
            // would be sent again with every later one.
            changes->clear();
            // Algorithm, then a long decay and full wet mix, in the first block.
            if (b == 0) {
                // The half step aims at the middle of the algorithm's equal share of 0 to 1, away
                // from rounding at the edges: with eight algorithms, index 3 would give 3.5 / 8 =
                // 0.4375.
                changes->addChange(PellionVB::ParamId::kAlgorithm, (algorithm + 0.5) / kAlgorithms);
                changes->addChange(PellionVB::ParamId::kDecay, 0.7);
                changes->addChange(PellionVB::ParamId::kMix, 1.0);
            }
            for (int32 s = 0; s < kBlock; ++s) {
                // Five blocks of noise (about 53 ms) open each group of 50, at blocks 0, 50, 100
                // and 150; the 45 silent blocks after them (0.48 s) let the tail be heard alone.
                const bool burst = (b % 50) < 5;
                // Left and right take successive draws, so the channels differ. Silent samples
                // draw nothing, and changing the order of draws changes the rendered output.
                buffers.input(0, 0)[s] = burst ? static_cast<float>(noise.nextBipolar() * 0.5) : 0.0f;
                buffers.input(0, 1)[s] = burst ? static_cast<float>(noise.nextBipolar() * 0.5) : 0.0f;
            }
            // The timed span holds prepare and process; making the noise and copying the output
            // stay outside it.
            const auto start = std::chrono::steady_clock::now();
            if (plugin->processor()->process(buffers.prepare(kBlock)) != kResultOk) return 1;
            processSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            for (int32 s = 0; s < kBlock; ++s) {
                // Left and right are interleaved, which gives 200 * 512 * 2 = 204800 floats per
                // algorithm, one algorithm after the other.
                out.push_back(buffers.output(0, 0)[s]);
                out.push_back(buffers.output(0, 1)[s]);
            }
        }
        plugin->stopProcessing();
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    // The result of fclose counts too, because buffered data may reach the disk, and fail to, only
    // at the close.
    if (!f || std::fwrite(out.data(), sizeof(float), out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    const double frames = static_cast<double>(kAlgorithms) * kBlocks * kBlock;
    std::printf("%.1f ns per stereo frame over %d algorithms\n", processSeconds * 1e9 / frames, kAlgorithms);
    return 0;
}
