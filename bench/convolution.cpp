#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sched.h>
#include <unistd.h>
#include <zita-convolver.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/convolution_engine.h"
#include "engine/impulse_loading.h"
#include "engine/random.h"

using namespace VbDsp;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

ImpulseResponse decayingNoise(double seconds, int channels) {
    ImpulseResponse r;
    r.sampleRate = kRate;
    XorShift32 g;
    const auto n = static_cast<std::size_t>(seconds * kRate);
    for (int ch = 0; ch < channels; ++ch) {
        std::vector<float> c(n);
        for (std::size_t i = 0; i < n; ++i)
            c[i] = static_cast<float>(g.nextBipolar() * std::exp(-6.907755278982137 * i / kRate / seconds));
        r.channels.push_back(std::move(c));
    }
    prepareImpulse(r, kRate);
    return r;
}

const ImpulseResponse& response(int which) {
    static const ImpulseResponse stereo24 = decayingNoise(2.4, 2);
    static const ImpulseResponse stereo10 = decayingNoise(10.0, 2);
    static const ImpulseResponse trueStereo10 = decayingNoise(10.0, 4);
    return which == 0 ? stereo24 : which == 1 ? stereo10 : trueStereo10;
}

double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// User-mode CPU time of every thread of the process: the work without the kernel's part (waking and switching
// threads, sleeping).
double processUserSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) * 1e-6;
}

struct Clocks {
    double wall = wallSeconds(), cpu = processCpuSeconds(), user = processUserSeconds();
};

// Per stereo frame since the clocks were read: wall time of the loop, CPU time of every thread of the process, and
// of that the user-mode part.
void reportPerFrame(benchmark::State& state, const Clocks& from) {
    const Clocks now;
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns_per_frame"] = (now.wall - from.wall) / frames * 1e9;
    state.counters["cpu_ns_per_frame"] = (now.cpu - from.cpu) / frames * 1e9;
    state.counters["user_ns_per_frame"] = (now.user - from.user) / frames * 1e9;
}

void sleepUntilBlock(double start, int64_t block) {
    const double due = start + static_cast<double>(block) * kBlock / kRate;
    timespec t{static_cast<time_t>(due), static_cast<long>((due - std::floor(due)) * 1e9)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

// First argument: 0 = 2.4 s stereo, 1 = 10 s stereo, 2 = 10 s true stereo.
// Second argument: 0 = as fast as possible, 1 = blocks of 64 paced at 48 kHz as a host would deliver them,
// 2 = as fast as possible on the 128-bit path (processors without AVX2 and FMA).
void BM_ConvolutionEngine(benchmark::State& state) {
    ConvolutionEngine engine;
    setUpPartitionedConvolution(engine, response(static_cast<int>(state.range(0))));
    const bool paced = state.range(1) == 1;
    if (state.range(1) == 2) engine.setWideVectors(false);
    state.SetLabel(engine.wideVectors() ? "256-bit" : "128-bit");
    XorShift32 g;
    std::vector<double> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    for (int i = 0; i < kBlock; ++i) inL[i] = g.nextBipolar(), inR[i] = g.nextBipolar();
    double sum = 0.0;
    int64_t block = 0;
    const Clocks from;
    for (auto _ : state) {
        if (paced) sleepUntilBlock(from.wall, ++block);
        engine.process(inL.data(), inR.data(), kBlock, outL.data(), outR.data());
        for (int i = 0; i < kBlock; ++i) sum += outL[i] + outR[i];
    }
    benchmark::DoNotOptimize(sum);
    reportPerFrame(state, from);
}
BENCHMARK(BM_ConvolutionEngine)->ArgsProduct({{0, 1, 2}, {0, 2}})->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ConvolutionEngine)
    ->ArgsProduct({{0, 1, 2}, {1}})
    ->UseRealTime()
    ->Iterations(static_cast<int64_t>(5 * kRate / kBlock));

// The CPU cost of pacing alone (sleeping to each block's due time), to subtract from the paced figures.
void BM_PacingOnly(benchmark::State& state) {
    int64_t block = 0;
    const Clocks from;
    for (auto _ : state) sleepUntilBlock(from.wall, ++block);
    reportPerFrame(state, from);
}
BENCHMARK(BM_PacingOnly)->UseRealTime()->Iterations(static_cast<int64_t>(5 * kRate / kBlock));

// Keeps the calling thread on one processor for its lifetime, and puts it back where it was allowed before.
class PinnedToOneCore {
public:
    explicit PinnedToOneCore(int cpu) {
        pthread_getaffinity_np(pthread_self(), sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }
    ~PinnedToOneCore() { pthread_setaffinity_np(pthread_self(), sizeof before_, &before_); }
    PinnedToOneCore(const PinnedToOneCore&) = delete;
    PinnedToOneCore& operator=(const PinnedToOneCore&) = delete;

private:
    cpu_set_t before_{};
};

// The same responses through zita-convolver: partitions from 64 samples, vector mode, worker threads. With
// oneCore the calling thread is pinned to one processor, and the worker threads it starts keep that affinity.
// One running convolver per response and kind for the whole program; its threads end with the process.
Convproc* zitaFor(int which, bool oneCore) {
    static Convproc* running[3][2] = {};
    Convproc*& slot = running[which][oneCore ? 1 : 0];
    if (slot) return slot;
    const ImpulseResponse& r = response(which);
    const auto length = static_cast<uint32_t>(r.channels[0].size());
    const bool trueStereo = r.channels.size() == 4;
    auto* conv = new Convproc;
    conv->set_options(Convproc::OPT_VECTOR_MODE);
    if (conv->configure(2, 2, length, kBlock, Convproc::MINPART, Convproc::MAXPART, trueStereo ? 1.0f : 0.5f) != 0)
        return nullptr;
    // zita copies the samples it is given.
    const int32_t n = static_cast<int32_t>(length);
    auto* data = const_cast<std::vector<std::vector<float>>*>(&r.channels);
    if (trueStereo) {
        conv->impdata_create(0, 0, 1, (*data)[0].data(), 0, n);
        conv->impdata_create(0, 1, 1, (*data)[1].data(), 0, n);
        conv->impdata_create(1, 0, 1, (*data)[2].data(), 0, n);
        conv->impdata_create(1, 1, 1, (*data)[3].data(), 0, n);
    } else {
        conv->impdata_create(0, 0, 1, (*data)[0].data(), 0, n);
        conv->impdata_create(1, 1, 1, (*data)[1].data(), 0, n);
    }
    if (conv->start_process(0, SCHED_OTHER) != 0) return nullptr;
    return slot = conv;
}

// Second argument 1: every block waits for the worker threads (process(true)) and the loop runs as fast as it can.
// Second argument 2: the same with the workers and this thread on one processor, the single-core figure to set
// beside BM_ConvolutionEngine (which runs on one thread).
// Second argument 0: blocks paced at 48 kHz, the workers run in the background (process(false)).
void BM_ZitaConvolver(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(1));
    const int core = mode == 2 ? sched_getcpu() : -1;
    std::unique_ptr<PinnedToOneCore> pin;
    if (core >= 0) pin = std::make_unique<PinnedToOneCore>(core);
    Convproc* conv = zitaFor(static_cast<int>(state.range(0)), core >= 0);
    const bool sync = mode != 0;
    if (!conv) {
        state.SkipWithError("zita-convolver could not be started");
        return;
    }
    XorShift32 g;
    std::vector<float> in(2 * kBlock);
    for (float& v : in) v = static_cast<float>(g.nextBipolar());
    double sum = 0.0;
    const Clocks from;
    int64_t block = 0;
    for (auto _ : state) {
        if (!sync) sleepUntilBlock(from.wall, ++block);
        float* inL = conv->inpdata(0);
        float* inR = conv->inpdata(1);
        for (int i = 0; i < kBlock; ++i) inL[i] = in[2 * i], inR[i] = in[2 * i + 1];
        conv->process(sync);
        const float* outL = conv->outdata(0);
        const float* outR = conv->outdata(1);
        for (int i = 0; i < kBlock; ++i) sum += outL[i] + outR[i];
    }
    reportPerFrame(state, from);
    benchmark::DoNotOptimize(sum);
    if (core >= 0) state.SetLabel("one core");
}
BENCHMARK(BM_ZitaConvolver)
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->UseRealTime()
    ->MinTime(3.0);
// Five seconds of audio in real time.
BENCHMARK(BM_ZitaConvolver)
    ->ArgsProduct({{0, 1, 2}, {0}})
    ->UseRealTime()
    ->Iterations(static_cast<int64_t>(5 * kRate / kBlock));

std::string tenSecondWav() {
    const auto path = std::filesystem::temp_directory_path() / ("pvb-bench-" + std::to_string(getpid()) + ".wav");
    const uint32_t rate = 44100, frames = 441000, channels = 2;
    std::vector<uint8_t> b;
    auto u16 = [&](uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    const uint32_t dataBytes = frames * channels * 3;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    u32(36 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16), u16(1), u16(channels), u32(rate), u32(rate * channels * 3), u16(channels * 3), u16(24);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    u32(dataBytes);
    XorShift32 g;
    for (uint32_t i = 0; i < frames * channels; ++i) {
        const double v = g.nextBipolar() * std::exp(-6.907755278982137 * (i / channels) / rate / 9.0);
        const auto s = static_cast<int32_t>(v * 8388607.0);
        b.push_back(uint8_t(s)), b.push_back(uint8_t(s >> 8)), b.push_back(uint8_t(s >> 16));
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return path.string();
}

// Arg: 0 = a 10 s 44.1 kHz stereo 24-bit WAV file, 1 = the Cathedral built-in; both at 48 kHz.
void BM_LoadImpulse(benchmark::State& state) {
    const bool file = state.range(0) == 0;
    const std::string path = file ? tenSecondWav() : std::string();
    const ImpulseSelection selection = file ? ImpulseSelection{2, 0, path} : ImpulseSelection{1, 4, ""};
    for (auto _ : state) {
        ImpulseResponse r;
        ImpulseStatus s;
        if (!loadImpulse(selection, kRate, r, s)) state.SkipWithError(s.error.c_str());
        benchmark::DoNotOptimize(r.channels.data());
    }
    if (file) std::filesystem::remove(path);
}
BENCHMARK(BM_LoadImpulse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}
