#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sched.h>
#include <unistd.h>
#include <zita-convolver.h>

#include <algorithm>
#include <array>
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

// The input of every row: stereo noise, fed a block at a time and cyclically. Its period is longer than the
// longest response, so a block played late or a partition left out changes the output.
constexpr std::size_t kInputFrames = 8192 * kBlock;

const std::vector<float>& inputNoise(int channel) {
    static const std::array<std::vector<float>, 2> noise = [] {
        XorShift32 g;
        std::vector<float> l(kInputFrames), r(kInputFrames);
        for (std::size_t i = 0; i < kInputFrames; ++i)
            l[i] = static_cast<float>(g.nextBipolar()), r[i] = static_cast<float>(g.nextBipolar());
        return std::array<std::vector<float>, 2>{std::move(l), std::move(r)};
    }();
    return noise[static_cast<std::size_t>(channel)];
}

std::size_t inputOffset(int64_t block) { return static_cast<std::size_t>(block) * kBlock % kInputFrames; }

// Output blocks kept during a row (every 2048th, and the last) and set against direct convolution of the input
// the row fed since its convolver started.
class OutputCheck {
public:
    template <typename Sample>
    void keep(int64_t block, const Sample* left, const Sample* right) {
        if (count_ == kKept) return;
        Kept& k = kept_[count_++];
        k.block = block;
        for (int i = 0; i < kBlock; ++i)
            k.out[0][i] = static_cast<double>(left[i]), k.out[1][i] = static_cast<double>(right[i]);
    }
    bool wanted(int64_t block) const { return count_ < kKept - 1 && (block & 2047) == 2047; }

    // The error energy against the expected output, in dB below the expected output's energy.
    double errorDb(const ImpulseResponse& r) const {
        struct Path {
            int in, out, channel;
        };
        const bool trueStereo = r.channels.size() == 4;
        const std::vector<Path> paths = trueStereo ? std::vector<Path>{{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}}
                                                   : std::vector<Path>{{0, 0, 0}, {1, 1, 1}};
        double error = 0.0, wanted = 0.0;
        for (int b = 0; b < count_; ++b) {
            const Kept& k = kept_[b];
            // Every 8th sample of a block: a late or missing partition spoils every sample of it.
            for (int i = 0; i < kBlock; i += 8) {
                const int64_t n = k.block * kBlock + i;
                double expected[2] = {0.0, 0.0};
                for (const Path& p : paths) {
                    const std::vector<float>& h = r.channels[static_cast<std::size_t>(p.channel)];
                    const std::vector<float>& x = inputNoise(p.in);
                    const int64_t taps = std::min<int64_t>(n + 1, static_cast<int64_t>(h.size()));
                    double sum = 0.0;
                    for (int64_t t = 0; t < taps; ++t)
                        sum += static_cast<double>(h[static_cast<std::size_t>(t)]) *
                               x[static_cast<std::size_t>(n - t) % kInputFrames];
                    expected[p.out] += sum;
                }
                for (int c = 0; c < 2; ++c) {
                    error += (k.out[c][i] - expected[c]) * (k.out[c][i] - expected[c]);
                    wanted += expected[c] * expected[c];
                }
            }
        }
        return 10.0 * std::log10(std::max(error, 1e-300) / std::max(wanted, 1e-300));
    }

    // Reports the error as a counter; a row whose output is not the convolution fails loudly.
    void report(benchmark::State& state, const ImpulseResponse& r, const std::string& note = {}) const {
        const double db = errorDb(r);
        state.counters["error_dB"] = db;
        if (db > kLimitDb) {
            const std::string message = "output differs from direct convolution: error " + std::to_string(db) +
                                        " dB against the signal" + note;
            state.SkipWithError(message.c_str());
        }
    }

private:
    // Single-precision FFTs stay far below this; a lost or late partition is far above it.
    static constexpr double kLimitDb = -80.0;
    static constexpr int kKept = 16;
    struct Kept {
        int64_t block = 0;
        double out[2][kBlock] = {};
    };
    std::array<Kept, kKept> kept_{};
    int count_ = 0;
};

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
    const std::vector<double> inL(inputNoise(0).begin(), inputNoise(0).end());
    const std::vector<double> inR(inputNoise(1).begin(), inputNoise(1).end());
    std::vector<double> outL(kBlock), outR(kBlock);
    OutputCheck check;
    double sum = 0.0;
    int64_t block = 0;
    const Clocks from;
    for (auto _ : state) {
        if (paced) sleepUntilBlock(from.wall, block + 1);
        const std::size_t at = inputOffset(block);
        engine.process(inL.data() + at, inR.data() + at, kBlock, outL.data(), outR.data());
        for (int i = 0; i < kBlock; ++i) sum += outL[i] + outR[i];
        if (check.wanted(block)) check.keep(block, outL.data(), outR.data());
        ++block;
    }
    benchmark::DoNotOptimize(sum);
    reportPerFrame(state, from);
    const std::size_t at = inputOffset(block);
    engine.process(inL.data() + at, inR.data() + at, kBlock, outL.data(), outR.data());
    check.keep(block, outL.data(), outR.data());
    check.report(state, response(static_cast<int>(state.range(0))));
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

// zita-convolver keeps its levels private; the benchmark needs to see them in two places. A level's worker thread
// marks it running only once it is scheduled, and until then zita's readout processes the level inline, a period
// early, and the level stays out of step for good: so a convolver is used only once its workers run. And the
// single-thread row does each level's cycle in the calling thread, as its worker would. Explicit instantiations
// may name private members; these hand out pointers to them.
template <typename Tag, typename Tag::type Member>
struct PrivateMember {
    friend typename Tag::type member(Tag) { return Member; }
};
#define PVB_ZITA_MEMBER(Tag, Type, Name)                     \
    struct Tag {                                             \
        using type = Type;                                   \
        friend type member(Tag);                             \
    };                                                       \
    template struct PrivateMember<Tag, &Name>
PVB_ZITA_MEMBER(ProcState, uint32_t Convproc::*, Convproc::_state);
PVB_ZITA_MEMBER(ProcInputOffset, uint32_t Convproc::*, Convproc::_inpoffs);
PVB_ZITA_MEMBER(ProcOutputOffset, uint32_t Convproc::*, Convproc::_outoffs);
PVB_ZITA_MEMBER(ProcLateCount, uint32_t Convproc::*, Convproc::_latecnt);
PVB_ZITA_MEMBER(ProcLevelCount, uint32_t Convproc::*, Convproc::_nlevels);
PVB_ZITA_MEMBER(ProcLevels, Convlevel* (Convproc::*)[Convproc::MAXLEV], Convproc::_convlev);
PVB_ZITA_MEMBER(LevelState, volatile uint32_t Convlevel::*, Convlevel::_stat);
PVB_ZITA_MEMBER(LevelTrigger, ZCsema Convlevel::*, Convlevel::_trig);
PVB_ZITA_MEMBER(LevelDone, ZCsema Convlevel::*, Convlevel::_done);
PVB_ZITA_MEMBER(LevelCycle, void (Convlevel::*)(bool), Convlevel::process);
#undef PVB_ZITA_MEMBER

// Convlevel's states, private to it: idle, ending, running.
constexpr uint32_t kLevelIdle = 0, kLevelRunning = 2;

// The levels that zita gives worker threads: all but the first, which has the block size and runs inline.
std::vector<Convlevel*> threadLevels(Convproc& conv) {
    const auto& levels = conv.*member(ProcLevels{});
    return std::vector<Convlevel*>(levels + 1, levels + conv.*member(ProcLevelCount{}));
}

// False when a worker is still not running after two seconds.
bool waitUntilWorkersRun(Convproc& conv) {
    for (Convlevel* level : threadLevels(conv)) {
        for (int waited = 0; level->*member(LevelState{}) != kLevelRunning; ++waited) {
            if (waited == 20000) return false;
            usleep(100);
        }
    }
    return true;
}

// What start_process does but start the workers: the levels count as running, so that readout triggers their
// cycles as for a worker.
bool runLevelsInThisThread(Convproc& conv) {
    conv.*member(ProcInputOffset{}) = 0;
    conv.*member(ProcOutputOffset{}) = 0;
    conv.*member(ProcLateCount{}) = 0;
    if (conv.reset() != 0) return false;
    for (Convlevel* level : threadLevels(conv)) level->*member(LevelState{}) = kLevelRunning;
    conv.*member(ProcState{}) = Convproc::ST_PROC;
    return true;
}

// A worker's loop, once: the cycles that readout has triggered, each signalled done.
void runTriggeredCycles(const std::vector<Convlevel*>& levels) {
    for (Convlevel* level : levels)
        while ((level->*member(LevelTrigger{})).trywait() == 0) {
            (level->*member(LevelCycle{}))(false);
            (level->*member(LevelDone{})).post();
        }
}

void stopLevelsInThisThread(Convproc& conv) {
    for (Convlevel* level : threadLevels(conv)) level->*member(LevelState{}) = kLevelIdle;
}

// Stops the worker threads, waits until they have ended and frees the convolver. Workers that have not ended
// after two seconds keep it: it is left to them, and they end with the process.
struct ZitaStop {
    void operator()(Convproc* conv) const {
        conv->stop_process();
        for (int waited = 0; !conv->check_stop(); ++waited) {
            if (waited == 2000) return;
            usleep(1000);
        }
        conv->cleanup();
        delete conv;
    }
};
using ZitaConvolver = std::unique_ptr<Convproc, ZitaStop>;

// The response through zita-convolver: partitions from 64 samples, vector mode. With threads, the levels after the
// first run in zita's worker threads (which keep the affinity of the calling thread); without, the caller runs their
// cycles with runTriggeredCycles after each process call. A new convolver per row, so that its output can be checked
// against the input the row fed.
ZitaConvolver startZita(const ImpulseResponse& r, bool threads) {
    const auto length = static_cast<uint32_t>(r.channels[0].size());
    const bool trueStereo = r.channels.size() == 4;
    ZitaConvolver conv(new Convproc);
    conv->set_options(Convproc::OPT_VECTOR_MODE);
    if (conv->configure(2, 2, length, kBlock, Convproc::MINPART, Convproc::MAXPART, trueStereo ? 1.0f : 0.5f) != 0)
        return nullptr;
    // zita copies the samples it is given; the paths are the engine's.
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
    if (threads) {
        if (conv->start_process(0, SCHED_OTHER) != 0) return nullptr;
        if (!waitUntilWorkersRun(*conv)) {
            conv->stop_process();
            return nullptr;
        }
    } else {
        if (!runLevelsInThisThread(*conv)) return nullptr;
    }
    return conv;
}

// Second argument 1: every block waits for the worker threads (process(true)) and the loop runs as fast as it can.
// Second argument 2: the same with the workers and this thread on one processor.
// Second argument 3: no worker threads, every level in this thread: the single-thread figure to set beside
// BM_ConvolutionEngine (which runs on one thread).
// Second argument 0: blocks paced at 48 kHz, the workers run in the background (process(false)).
void BM_ZitaConvolver(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(1));
    const int core = mode == 2 ? sched_getcpu() : -1;
    std::unique_ptr<PinnedToOneCore> pin;
    if (core >= 0) pin = std::make_unique<PinnedToOneCore>(core);
    const ImpulseResponse& r = response(static_cast<int>(state.range(0)));
    ZitaConvolver conv = startZita(r, mode != 3);
    const bool sync = mode != 0;
    if (!conv) {
        state.SkipWithError("zita-convolver could not be started");
        return;
    }
    OutputCheck check;
    int flags = 0;
    double sum = 0.0;
    const Clocks from;
    int64_t block = 0;
    const std::vector<Convlevel*> inThisThread = mode == 3 ? threadLevels(*conv) : std::vector<Convlevel*>();
    const auto run = [&] {
        const std::size_t at = inputOffset(block);
        float* inL = conv->inpdata(0);
        float* inR = conv->inpdata(1);
        std::copy_n(inputNoise(0).data() + at, kBlock, inL);
        std::copy_n(inputNoise(1).data() + at, kBlock, inR);
        flags |= conv->process(sync);
        runTriggeredCycles(inThisThread);
    };
    for (auto _ : state) {
        if (!sync) sleepUntilBlock(from.wall, block + 1);
        run();
        const float* outL = conv->outdata(0);
        const float* outR = conv->outdata(1);
        for (int i = 0; i < kBlock; ++i) sum += outL[i] + outR[i];
        if (check.wanted(block)) check.keep(block, outL, outR);
        ++block;
    }
    reportPerFrame(state, from);
    benchmark::DoNotOptimize(sum);
    run();
    check.keep(block, conv->outdata(0), conv->outdata(1));
    std::string note;
    if (flags & Convproc::FL_LATE) note += "; zita reported late levels";
    if (flags & Convproc::FL_LOAD || conv->state() != Convproc::ST_PROC) note += "; zita stopped processing";
    state.counters["late"] = (flags & Convproc::FL_LATE) ? 1 : 0;
    check.report(state, r, note);
    if (core >= 0) state.SetLabel("one core");
    if (mode == 3) {
        state.SetLabel("one thread");
        stopLevelsInThisThread(*conv);
    }
}
BENCHMARK(BM_ZitaConvolver)
    ->ArgsProduct({{0, 1, 2}, {1, 2, 3}})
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
