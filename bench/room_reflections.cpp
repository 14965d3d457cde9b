/*
 * Times the Room Designer at three levels: running its reflections, building a room model from
 * settings, and the whole engine with the designer on or off. The reflection cases share runTicks
 * and differ only in the designs they pass, which are computed before the timed loop. Large
 * objects live on the heap and are created once per run.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "engine/constants.h"
#include "engine/denormals.h"
#include "engine/random.h"
#include "engine/reverb_engine.h"
#include "engine/room_design.h"
#include "engine/room_reflections.h"
#include "stereo_bench.h"

using namespace VbDsp;

namespace {

constexpr int kBlock = 512;

VbSettings roomOfShape(int shape) {
    VbSettings s;
    s.roomShape = shape;
    return s;
}

std::vector<float> noise(int n) {
    std::vector<float> x(n);
    XorShift32 r;
    for (auto& v : x) v = static_cast<float>(r.nextBipolar() * 0.5);
    return x;
}

// ns per stereo frame through the reflections in runs of kEngineBlock samples, at 48 kHz.
void runTicks(benchmark::State& state, const RoomDesign& a, const RoomDesign* b) {
    auto unit = std::make_unique<RoomEarlyReflections>();
    unit->prepare(48000.0);
    // The first taps are set with true as the last argument; the retargeting in the loop passes
    // false, which is the case that fades.
    unit->setTaps(a, 1.8, true);
    const auto noiseL = noise(kBlock), noiseR = noise(kBlock + 7);
    // processBlock takes doubles, so the noise is widened here and no conversion enters the
    // timing.
    const std::vector<double> inL(noiseL.begin(), noiseL.end()), inR(noiseR.begin(), noiseR.begin() + kBlock);
    std::array<double, kEngineBlock> earlyL, earlyR, feedL, feedR;
    // Starts false, so the first iteration goes from a to b, the next back to a, and each call
    // asks for a different design from the current one. With 480 of 512 samples fading, a fade
    // ends before the next begins.
    bool flip = false;
    for (auto _ : state) {
        // A fade lasts 480 samples: start a new one every block to measure the crossfading cost.
        if (b) unit->setTaps((flip = !flip) ? *b : a, 1.8, false);
        // Relies on kEngineBlock dividing kBlock: otherwise the last run would read past the end
        // of the input.
        for (int i = 0; i < kBlock; i += kEngineBlock) {
            unit->processBlock(inL.data() + i, inR.data() + i, kEngineBlock, earlyL.data(), earlyR.data(),
                               feedL.data(), feedR.data());
            benchmark::DoNotOptimize(earlyL.data());
            benchmark::DoNotOptimize(feedR.data());
        }
    }
    pvbbench::countFrames(state, kBlock);
}

void BM_RoomReflectionsDefaultRoom(benchmark::State& state) { runTicks(state, designRoom(VbSettings{}), nullptr); }

void BM_RoomReflectionsHexagon64Taps(benchmark::State& state) { runTicks(state, designRoom(roomOfShape(2)), nullptr); }

// Both rooms are the same hexagon and differ only in wall and floor material, so the fade runs
// between two designs of one shape.
void BM_RoomReflectionsCrossfading(benchmark::State& state) {
    const RoomDesign hex = designRoom(roomOfShape(2));
    VbSettings other = roomOfShape(2);
    other.wallMaterial = 7;
    other.floorMaterial = 5;
    const RoomDesign coloured = designRoom(other);
    runTicks(state, hex, &coloured);
}

// One build on the audio thread, made at most once per 480 samples.
void BM_RoomModelBuild(benchmark::State& state) {
    // The scratch model is allocated once and reused by each build, which keeps this allocation
    // out of the figure.
    auto work = std::make_unique<RoomModel>();
    const VbSettings s = roomOfShape(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const RoomDesign d = RoomModel::build(s, *work);
        benchmark::DoNotOptimize(d.spanMs);
    }
}

// The whole engine running Room, with the Room Designer on (1) or off (0), at 48 kHz.
void BM_EngineRoom(benchmark::State& state) {
    auto engine = std::make_unique<ReverbEngine>();
    VbSettings s;
    s.algorithm = kAlgorithmRoom;
    // Only this switch varies between the two runs, so their difference is the cost of the
    // designer's reflections against the built-in ones.
    s.roomDesigner = state.range(0) != 0;
    s.earlyLevelDb = 0.0;
    engine->setSettings(s);
    engine->prepare(48000.0);
    const auto inL = noise(kBlock), inR = noise(kBlock + 7);
    std::vector<float> outL(kBlock), outR(kBlock);
    DenormalGuard guard;
    for (auto _ : state) {
        engine->processBlock(inL.data(), inR.data(), nullptr, nullptr, outL.data(), outR.data(), kBlock);
        benchmark::DoNotOptimize(outL.data());
    }
    pvbbench::countFrames(state, kBlock);
}

}

BENCHMARK(BM_EngineRoom)->Arg(1)->Arg(0);
BENCHMARK(BM_RoomReflectionsDefaultRoom);
BENCHMARK(BM_RoomReflectionsHexagon64Taps);
BENCHMARK(BM_RoomReflectionsCrossfading);
BENCHMARK(BM_RoomModelBuild)->Arg(0)->Arg(2);
