/*
 * Times the whole reverb engine and, on their own, its FDN tank and early reflections, on
 * repeatable noise held in memory. Each benchmark prepares its object at 48 kHz, builds its input
 * before the timed loop and then handles kBlock frames per iteration, the count it hands to
 * countFrames. State carries over from one iteration to the next, so delay lines and read
 * positions run on as in a continuous stream.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/denormals.h"
#include "engine/early_reflections.h"
#include "engine/fdn_tank.h"
#include "engine/random.h"
#include "engine/reverb_engine.h"
#include "stereo_bench.h"

using namespace VbDsp;

namespace {

constexpr int kBlock = 512;

// The same seed gives the same samples, so runs are comparable; different seeds give the engine's
// two channels different signals.
std::vector<float> noise(size_t n, uint32_t seed) {
    XorShift32 rng;
    rng.seed(seed);
    std::vector<float> v(n);
    for (auto& x : v) x = static_cast<float>(0.25 * rng.nextBipolar());
    return v;
}

// processBlock at 48 kHz in 512-sample blocks, after a second of warm-up; the counter reads as ns per stereo frame.
void BM_ProcessBlock(benchmark::State& state) {
    ReverbEngine engine;
    VbSettings settings;
    settings.algorithm = static_cast<int32_t>(state.range(0));
    settings.earlyLevelDb = -6.0;
    engine.setSettings(settings);
    engine.prepare(48000.0);
    engine.setWideVectors(state.range(1) == 1);
    // 64 whole blocks, 32768 samples: the offset goes 0, 512, ... 32256 and back to 0, so a block
    // never reads past the end.
    const size_t length = kBlock * 64;
    const std::vector<float> inL = noise(length, 1), inR = noise(length, 2);
    std::vector<float> outL(kBlock), outR(kBlock);
    // Stays in scope to the end of the function, so it covers the warm-up as well as the timed
    // loop.
    DenormalGuard guard;
    size_t offset = 0;
    auto block = [&] {
        engine.processBlock(inL.data() + offset, inR.data() + offset, nullptr, nullptr, outL.data(), outR.data(),
                            kBlock);
        offset = (offset + kBlock) % length;
    };
    // Integer division gives 93 blocks, or 47616 frames, run before timing starts.
    for (int i = 0; i < 48000 / kBlock; ++i) block();
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    pvbbench::countFrames(state, kBlock);
    // The path is read back from the first slot's tank, since asking for 256-bit does not mean the
    // processor has it.
    state.SetLabel(std::string(kAlgorithmNames[state.range(0)]) +
                   (engine.slots()[0].fdn().wideVectors() ? " 256-bit" : " 128-bit"));
}
// Algorithm, tank vector path (1: 256-bit where available).
BENCHMARK(BM_ProcessBlock)
    ->ArgsProduct({{kAlgorithmPlate, kAlgorithmRoom, kAlgorithmHall, kAlgorithmChamber, kAlgorithmSpring,
                    kAlgorithmShimmer},
                   {1, 0}});

// Drives the tank one sample at a time, the right input being the left negated; the per-sample
// counterpart of BM_FdnTankBlock, with the same noise seed and tank type.
void BM_FdnTankTick(benchmark::State& state) {
    FdnTank tank;
    tank.prepare(48000.0);
    tank.setType(TankType::kHall);
    const std::vector<float> in = noise(kBlock * 64, 3);
    DenormalGuard guard;
    double l = 0.0, r = 0.0;
    size_t i = 0;
    for (auto _ : state) {
        for (int k = 0; k < kBlock; ++k, i = (i + 1) % in.size()) {
            tank.tick(in[i], -in[i], 0.0, 0.0, l, r);
            benchmark::DoNotOptimize(l);
            benchmark::DoNotOptimize(r);
        }
    }
    pvbbench::countFrames(state, kBlock);
}
BENCHMARK(BM_FdnTankTick);

// The tank in runs of up to 32 samples, as the engine drives it; argument 1 takes the 256-bit path where the
// processor has it, 0 the 128-bit one.
void BM_FdnTankBlock(benchmark::State& state) {
    FdnTank tank;
    tank.prepare(48000.0);
    tank.setType(TankType::kHall);
    tank.setWideVectors(state.range(0) == 1);
    state.SetLabel(tank.wideVectors() ? "256-bit" : "128-bit");
    const std::vector<float> noiseIn = noise(kBlock * 64, 3);
    std::vector<double> inL(noiseIn.size()), inR(noiseIn.size());
    for (size_t i = 0; i < noiseIn.size(); ++i) {
        inL[i] = noiseIn[i];
        inR[i] = -noiseIn[i];
    }
    const std::array<double, kEngineBlock> zero{};
    std::array<double, kEngineBlock> l{}, r{};
    DenormalGuard guard;
    size_t i = 0;
    for (auto _ : state) {
        // No step in the loop header: beginBlock returns how many samples it took, which may be
        // fewer than asked for, and both k and i advance by that. Capping the request at kBlock -
        // k keeps the last run from overshooting the iteration's frame count.
        for (int k = 0; k < kBlock;) {
            const int32_t m = tank.beginBlock(inL.data() + i, inR.data() + i, std::min(kBlock - k, kEngineBlock),
                                              l.data(), r.data());
            tank.endBlock(zero.data(), zero.data());
            benchmark::DoNotOptimize(l.data());
            k += m;
            // Wrapping kEngineBlock short of the end leaves room for a full run from any position,
            // because i need not be a multiple of the run length. With runs of 32, i stays below
            // 32736, so the last sample read is at most 32766 of 32768.
            i = (i + m) % (inL.size() - kEngineBlock);
        }
    }
    pvbbench::countFrames(state, kBlock);
}
BENCHMARK(BM_FdnTankBlock)->Arg(1)->Arg(0);

void BM_EarlyReflectionsTick(benchmark::State& state) {
    EarlyReflections er;
    er.prepare(48000.0);
    er.setTaps(kAlgorithmRoom);
    er.updateTaps(1.0, 1.8, 1.08);
    const std::vector<float> in = noise(kBlock * 64, 4);
    std::vector<double> inL(in.begin(), in.end()), inR(in.size());
    for (size_t i = 0; i < in.size(); ++i) inR[i] = -inL[i];
    std::array<double, kEngineBlock> earlyL, earlyR, feedL, feedR;
    DenormalGuard guard;
    size_t i = 0;
    for (auto _ : state) {
        // Fixed steps here, so kEngineBlock must divide both kBlock and the input length: with 32,
        // 16 runs make an iteration and i wraps to exactly 0.
        for (int k = 0; k < kBlock; k += kEngineBlock, i = (i + kEngineBlock) % in.size()) {
            er.processBlock(inL.data() + i, inR.data() + i, kEngineBlock, earlyL.data(), earlyR.data(), feedL.data(),
                            feedR.data());
            benchmark::DoNotOptimize(earlyL.data());
            benchmark::DoNotOptimize(feedR.data());
        }
    }
    pvbbench::countFrames(state, kBlock);
}
BENCHMARK(BM_EarlyReflectionsTick);

}
