/*
 * Times the filter, delay-line, Hadamard and FFT primitives one at a time, on state built before
 * each loop. The filters take their own output back as input, so each tick must wait for the one
 * before, and the two transforms work on the same data again and again.
 */
#include <benchmark/benchmark.h>

#include "engine/delay_line.h"
#include "engine/fft.h"
#include "engine/filters.h"
#include "engine/hadamard.h"
#include "engine/random.h"

using namespace VbDsp;

static void BM_BiquadTick(benchmark::State& state) {
    Biquad b;
    b.setCoefficients(designLowPass(4500, kButterworthQ, 48000));
    double x = 0.3;
    for (auto _ : state) {
        x = b.tick(x) * 0.5 + 0.25;
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_BiquadTick);

static void BM_AllpassTick(benchmark::State& state) {
    Allpass ap;
    ap.ring.resize(2048);
    ap.delay = 1117;
    ap.gain = 0.6;
    double x = 0.3;
    for (auto _ : state) {
        x = ap.tick(x) * 0.5 + 0.25;
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_AllpassTick);

static void BM_LagrangeRead(benchmark::State& state) {
    DelayLine d;
    d.resize(4096);
    XorShift32 r;
    for (int i = 0; i < 4096; ++i) d.write(static_cast<float>(r.nextBipolar()));
    double pos = 100.25;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lagrangeRead(d, pos));
        pos += 0.37;
        // Past 4000 the position drops by 3900, for example from 4000.2 to 100.2, so reads stay
        // inside the 4096 samples written.
        if (pos > 4000) pos -= 3900;
    }
}
BENCHMARK(BM_LagrangeRead);

static void BM_Hadamard16(benchmark::State& state) {
    double x[16];
    for (int i = 0; i < 16; ++i) x[i] = i * 0.01;
    for (auto _ : state) {
        hadamard16(x);
        // 0.25 is 1/sqrt(16), which cancels the growth from a Hadamard matrix of plus and minus
        // ones.
        for (double& v : x) v *= 0.25;
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_Hadamard16);

static void BM_FftForwardInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    FftSetup s;
    s.ensure(n);
    AlignedBuffer a(n), b(n), work(n);
    XorShift32 r;
    for (int i = 0; i < n; ++i) a[i] = static_cast<float>(r.nextBipolar());
    for (auto _ : state) {
        fftForward(s, a.data(), b.data(), work.data());
        fftInverse(s, b.data(), a.data(), work.data());
        benchmark::DoNotOptimize(a.data());
        // An unscaled forward and inverse pair multiplies the data by n. This undoes it, and its
        // cost is part of the figure.
        for (int i = 0; i < n; ++i) a[i] *= 1.0f / n;
    }
}
BENCHMARK(BM_FftForwardInverse)->RangeMultiplier(2)->Range(128, 32768);
