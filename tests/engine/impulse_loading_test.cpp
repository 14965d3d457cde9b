#include "engine/impulse_loading.h"

#include <cmath>
#include <chrono>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/builtin_impulses.h"
#include "engine/constants.h"
#include "engine/random.h"
#include "engine/wav_reader.h"
#include "support/wav_fixture.h"

namespace {

// The process's peak resident memory so far, in KiB.
long peakMemoryKiB() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#endif
}

using namespace VbDsp;
using namespace wavfixture;

std::vector<float> noise(std::size_t n, uint32_t seed, double level = 0.5) {
    XorShift32 g;
    g.seed(seed);
    std::vector<float> v(n);
    for (auto& s : v) s = static_cast<float>(level * g.nextBipolar());
    return v;
}

double energy(const ImpulseResponse& r) {
    double e = 0.0;
    for (const auto& c : r.channels)
        for (float s : c) e += static_cast<double>(s) * s;
    return e;
}

ImpulseSelection fileSelection(const std::string& path) { return {2, 0, path}; }

TEST(BesselI0, MatchesReferenceValues) {
    struct Case {
        double x, expected;
    };
    const Case cases[] = {{0.0, 1.0}, {0.5, 1.0634833707413235}, {1.0, 1.2660658777520083},
                          {5.0, 27.239871823604447}, {8.6, 750.4611595631661}, {10.0, 2815.7166284662545}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(besselI0(c.x), c.expected, c.expected * 1e-11);
    }
}

TEST(ResampleChannel, LengthIsTheCeilingOfTheScaledLength) {
    struct Case {
        double from, to;
        std::size_t in, out;
    };
    const Case cases[] = {{44100, 48000, 4411, 4802}, {44100, 48000, 44100, 48000}, {48000, 44100, 4802, 4412},
                          {96000, 48000, 1001, 501},  {8000, 768000, 3, 288},       {44100, 44100.5, 1000, 1001},
                          {48000, 48000, 17, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        EXPECT_EQ(resampleChannel(noise(c.in, 3), c.from, c.to).size(), c.out);
    }
    EXPECT_TRUE(resampleChannel({}, 44100, 48000).empty());
}

TEST(ResampleChannel, KeepsThePassbandAndRemovesWhatTheNewRateCannotHold) {
    struct Case {
        double from, to, freq, expectedAmplitude, tolerance;
    };
    const Case cases[] = {
        {44100, 48000, 1000, 1.0, 1e-4},  {48000, 44100, 15000, 1.0, 1e-3}, {44100, 44101, 5000, 1.0, 1e-4},
        {96000, 48000, 30000, 0.0, 1e-3}, {48000, 96000, 20000, 1.0, 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + " at " + std::to_string(c.freq));
        std::vector<float> in(8000);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(2.0 * kPi * c.freq * i / c.from));
        const std::vector<float> out = resampleChannel(in, c.from, c.to);
        double worst = 0.0;
        // Away from the edges, where the kernel runs off the input.
        const std::size_t margin = static_cast<std::size_t>(100 * c.to / c.from) + 100;
        for (std::size_t i = margin; i + margin < out.size(); ++i) {
            const double ideal = c.expectedAmplitude * std::sin(2.0 * kPi * c.freq * i / c.to);
            worst = std::max(worst, std::fabs(out[i] - ideal));
        }
        EXPECT_LT(worst, c.tolerance);
    }
}

TEST(ResampleChannel, TabledPhasesMatchTheDirectSum) {
    const std::vector<float> in = noise(3000, 6);
    // A rate a hair off the whole number takes the direct sum for every output sample.
    const std::vector<float> tabled = resampleChannel(in, 44100, 48000);
    const std::vector<float> direct = resampleChannel(in, 44100 + 1e-9, 48000);
    ASSERT_EQ(tabled.size(), direct.size());
    for (std::size_t i = 0; i < tabled.size(); ++i) ASSERT_NEAR(tabled[i], direct[i], 1e-6) << i;
}

// The windowed-sinc sum written out: fc * sinc((t - j) * fc) * I0(8.6 * sqrt(1 - u^2)) / I0(8.6) per tap.
std::vector<float> referenceResample(const std::vector<float>& in, double from, double to) {
    const double r = to / from, fc = 0.97 * std::min(r, 1.0), w = 32.0 / fc;
    std::vector<float> out(static_cast<std::size_t>(std::ceil(in.size() * to / from)));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i / r;
        double acc = 0.0;
        for (auto j = static_cast<int64_t>(std::max(std::ceil(t - w), 0.0));
             j <= std::min<int64_t>(static_cast<int64_t>(std::floor(t + w)), static_cast<int64_t>(in.size()) - 1); ++j) {
            const double x = t - static_cast<double>(j), u = x / w, a = x * fc;
            if (!(std::fabs(u) < 1.0)) continue;
            const double sinc = std::fabs(a) < 1e-12 ? 1.0 : std::sin(kPi * a) / (kPi * a);
            acc += in[static_cast<std::size_t>(j)] * fc * sinc * besselI0(8.6 * std::sqrt(1.0 - u * u)) / besselI0(8.6);
        }
        out[i] = static_cast<float>(acc);
    }
    return out;
}

// Ratios with too many phases to table exactly take an interpolated kernel; both match the plain sum.
TEST(ResampleChannel, EveryRatioMatchesTheWindowedSincSum) {
    struct Case {
        double from, to;
    };
    const Case cases[] = {{44100, 48000}, {8001, 48000}, {44100 + 1e-9, 48000}, {96000, 44100.5},
                          {768000, 47999}, {48000, 8001}, {22050, 384000}};
    const std::vector<float> in = noise(1500, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const std::vector<float> got = resampleChannel(in, c.from, c.to);
        const std::vector<float> want = referenceResample(in, c.from, c.to);
        ASSERT_EQ(got.size(), want.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(double(got[i]) - want[i]));
        EXPECT_LT(worst, 2e-7);
    }
}

TEST(PrepareImpulse, NormalisesTheEnergyPerOutputChannel) {
    struct Case {
        int channels;
        double expected;
    };
    const Case cases[] = {{1, 2.5}, {2, 5.0}, {4, 5.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        ImpulseResponse r;
        for (int ch = 0; ch < c.channels; ++ch) r.channels.push_back(noise(3000, 10 + ch, 0.1 * (ch + 1)));
        ASSERT_TRUE(prepareImpulse(r, 48000));
        EXPECT_NEAR(energy(r), c.expected, c.expected * 1e-6);
        EXPECT_EQ(r.channels.size(), static_cast<std::size_t>(c.channels));
    }
}

TEST(PrepareImpulse, CutsAtTenSecondsWithAFadeEndingAtZero) {
    const double rate = 8000;
    ImpulseResponse r;
    r.sampleRate = rate;
    r.channels = {noise(12 * 8000, 1), noise(12 * 8000, 2)};
    const ImpulseResponse original = r;
    ASSERT_TRUE(prepareImpulse(r, rate));
    const std::size_t n = 80000, m = 400;
    ASSERT_EQ(r.channels[0].size(), n);
    ASSERT_EQ(r.channels[1].size(), n);
    const double gain = r.channels[0][0] / original.channels[0][0];
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(r.channels[ch][n - 1], 0.0f);
        EXPECT_NEAR(r.channels[ch][n - m - 1], original.channels[ch][n - m - 1] * gain, 1e-6);
        const std::size_t mid = n - m / 2 - 1;  // i = m/2: half way down the cosine
        EXPECT_NEAR(r.channels[ch][mid], original.channels[ch][mid] * gain * 0.5, 1e-6);
        for (std::size_t i = n - m; i < n; ++i)
            ASSERT_LE(std::fabs(r.channels[ch][i]), std::fabs(original.channels[ch][i] * gain) + 1e-6);
    }
}

TEST(PrepareImpulse, TrimsBelowMinus100DbWithoutFade) {
    const double rate = 8000;
    ImpulseResponse r;
    r.sampleRate = rate;
    std::vector<float> c = noise(5 * 8000, 4, 0.5);
    const float peak = 0.5f;
    c[0] = peak;
    for (std::size_t i = 16000; i < c.size(); ++i) c[i] = peak * 0.9e-5f * (i % 2 ? 1.0f : -1.0f);
    c[15999] = peak * 2e-5f;  // last sample above -100 dB
    r.channels = {c};
    ASSERT_TRUE(prepareImpulse(r, rate));
    ASSERT_EQ(r.channels[0].size(), 16000u);
    const double gain = r.channels[0][0] / peak;
    EXPECT_NEAR(r.channels[0][15999], peak * 2e-5 * gain, 1e-9);
    EXPECT_NEAR(r.channels[0][15000], c[15000] * gain, 1e-6);
}

TEST(PrepareImpulse, RefusesEmptyAndSilentResponses) {
    ImpulseResponse none;
    EXPECT_FALSE(prepareImpulse(none, 48000));
    ImpulseResponse empty;
    empty.channels = {{}, {1.0f}};
    EXPECT_FALSE(prepareImpulse(empty, 48000));
    ImpulseResponse silent;
    silent.channels = {std::vector<float>(100, 0.0f)};
    EXPECT_FALSE(prepareImpulse(silent, 48000));
}

TEST(PrepareImpulse, ResamplesOnlyWhenTheRatesDiffer) {
    ImpulseResponse same;
    same.sampleRate = 44100;
    same.channels = {noise(4410, 5)};
    const std::vector<float> before = same.channels[0];
    ASSERT_TRUE(prepareImpulse(same, 44100 + 1e-7));
    ASSERT_EQ(same.channels[0].size(), before.size());
    const double gain = same.channels[0][0] / before[0];
    for (std::size_t i = 0; i < before.size(); i += 97) EXPECT_NEAR(same.channels[0][i], before[i] * gain, 1e-6);

    ImpulseResponse other;
    other.sampleRate = 44100;
    other.channels = {noise(4410, 5)};
    ASSERT_TRUE(prepareImpulse(other, 48000));
    EXPECT_EQ(other.sampleRate, 48000);
    EXPECT_GE(other.channels[0].size(), 4790u);
    EXPECT_LE(other.channels[0].size(), 4800u);
}

TEST(LoadImpulse, FileFailuresReportTheirTextAndKeepTheResponse) {
    struct Case {
        const char* what;
        std::string path;
        const char* error;
        std::string name;
        int32_t channels;
        double fileRate;
    };
    const std::string folder = tempFolder().string();
    const std::string silent = writeFile("silent.wav", floatWav(2, 44100, std::vector<float>(200, 0.0f)));
    const std::vector<float> nans(100, std::nanf(""));
    const std::string nan = writeFile("nan.wav", floatWav(1, 22050, nans));
    const std::string garbage = writeFile("garbage.wav", Bytes(100, 'x'));
    const std::string good = writeFile("good.wav", floatWav(1, 48000, noise(480, 3)));
    const std::string cutAtNul = good + std::string("\0.txt", 5);
#if defined(_WIN32)
    const Case cases[] = {
        {"device", "NUL", "the file could not be opened", "NUL", 0, 0},
#else
    // A FIFO with no writer would block an ordinary open for ever.
    const std::string fifo = folder + "/pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Case cases[] = {
        {"FIFO", fifo, "the file could not be opened", "pipe.wav", 0, 0},
        {"device", "/dev/zero", "the file could not be opened", "zero", 0, 0},
#endif
        {"NUL in the path", cutAtNul, "the file could not be opened", std::string("good.wav\0.txt", 13), 0, 0},
        {"line feed in the path", good + "\n", "the file could not be opened", "good.wav\n", 0, 0},
        {"missing", folder + "/gone.wav", "the file is missing (moved or deleted?)", "gone.wav", 0, 0},
        {"folder", folder, "the file could not be opened", std::filesystem::path(folder).filename().string(), 0, 0},
        {"folder with a final slash", folder + "/", "the file could not be opened", folder + "/", 0, 0},
        {"not RIFF", garbage, "not a RIFF/WAVE file", "garbage.wav", 0, 0},
        {"only zeros", silent, "the file holds only silence", "silent.wav", 2, 44100},
        {"only NaN", nan, "the file holds only silence", "nan.wav", 1, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImpulseResponse response;
        response.name = "kept";
        response.channels = {{1.0f}};
        ImpulseStatus status;
        status.seconds = 9;
        EXPECT_FALSE(loadImpulse(fileSelection(c.path), 48000, response, status));
        EXPECT_EQ(status.status, 2);
        EXPECT_EQ(status.error, c.error);
        EXPECT_EQ(status.name, c.name);
        EXPECT_EQ(status.channels, c.channels);
        EXPECT_EQ(status.fileRate, c.fileRate);
        EXPECT_EQ(status.seconds, 0.0);
        EXPECT_EQ(response.name, "kept");
        EXPECT_EQ(response.channels, std::vector<std::vector<float>>{{1.0f}});
    }
}

// Only what the ten seconds keep is read and resampled: a 64 MB mono file (over an hour at 8 kHz) loads
// at any engine rate in bounded time and memory, with the same samples as a short file of its first seconds.
TEST(LoadImpulse, ALongFileCostsOnlyTheTenSecondsKept) {
    struct Case {
        uint32_t fileRate;
        double engineRate;
    };
    const Case cases[] = {{8000, 48000}, {8001, 48000}, {8000, 384000}, {384000, 44100}};
    const std::size_t frames = (kMaxWavFileBytes - 44) / 2;
    Bytes data;
    data.reserve(frames * 2);
    XorShift32 g;
    g.seed(5);
    for (std::size_t i = 0; i < frames; ++i) putU16(data, static_cast<uint16_t>(static_cast<int16_t>(g.nextBipolar() * 16000)));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fileRate) + " Hz file at " + std::to_string(c.engineRate));
        const std::string path = writeFile("long.wav", Riff().chunk("fmt ", fmtBody(1, 1, c.fileRate, 16)).chunk("data", data).bytes());
        const std::size_t kept = keptInputSamples(c.fileRate, c.engineRate);
        const std::string head = writeFile("head.wav", Riff().chunk("fmt ", fmtBody(1, 1, c.fileRate, 16))
                                                           .chunk("data", Bytes(data.begin(), data.begin() + 2 * kept))
                                                           .bytes());
        const long before = peakMemoryKiB();
        const auto start = std::chrono::steady_clock::now();
        ImpulseResponse response, expected;
        ImpulseStatus status, headStatus;
        ASSERT_TRUE(loadImpulse(fileSelection(path), c.engineRate, response, status));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long after = peakMemoryKiB();
        // Generous for sanitizer builds; the whole file took minutes and gigabytes.
        EXPECT_LT(seconds, 20.0);
        EXPECT_LT(after - before, 400 * 1024);
        EXPECT_EQ(response.channels[0].size(), static_cast<std::size_t>(10 * c.engineRate));
        EXPECT_EQ(status.seconds, 10.0);
        EXPECT_EQ(response.channels[0].back(), 0.0f);  // the fade of the cut
        ASSERT_TRUE(loadImpulse(fileSelection(head), c.engineRate, expected, headStatus));
        EXPECT_EQ(response.channels, expected.channels);
    }
}

// Finite samples at the end of the float range used to resample into infinities and normalise into NaN.
TEST(LoadImpulse, SamplesNearTheFloatLimitLoadFinite) {
    std::vector<float> frames(2 * 2000);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = (i / 2) % 2 ? 3.4e38f : -3.4e38f;
    const std::string path = writeFile("huge.wav", floatWav(2, 44100, frames));
    ImpulseResponse response;
    ImpulseStatus status;
    ASSERT_TRUE(loadImpulse(fileSelection(path), 48000, response, status));
    for (const auto& c : response.channels)
        for (float s : c) ASSERT_TRUE(std::isfinite(s));
    EXPECT_NEAR(energy(response), 5.0, 1e-4);
}

TEST(LoadImpulse, LoadsAFileAtTheEngineRate) {
    std::vector<float> frames;
    for (float s : noise(2 * 4410, 8)) frames.push_back(s);
    const std::string path = writeFile("hall é.wav", floatWav(2, 44100, frames));
    ImpulseResponse response;
    ImpulseStatus status;
    ASSERT_TRUE(loadImpulse(fileSelection(path), 48000, response, status));
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(status.name, "hall é.wav");
    EXPECT_EQ(response.name, "hall é.wav");
    EXPECT_TRUE(status.error.empty());
    EXPECT_EQ(status.channels, 2);
    EXPECT_EQ(status.fileRate, 44100);
    EXPECT_EQ(response.sampleRate, 48000);
    ASSERT_EQ(response.channels.size(), 2u);
    EXPECT_EQ(status.seconds, response.channels[0].size() / 48000.0);
    EXPECT_NEAR(energy(response), 5.0, 1e-5);
}

TEST(LoadImpulse, BuiltInIndexOutsideTheTableLoadsTheLast) {
    struct Case {
        int32_t index;
        const char* name;
    };
    const Case cases[] = {{0, "Studio Room 0.6 s"}, {6, "Vocal Booth 0.25 s"}, {9, "Vocal Booth 0.25 s"}, {-1, "Vocal Booth 0.25 s"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ImpulseResponse response;
        ImpulseStatus status;
        ASSERT_TRUE(loadImpulse({1, c.index, ""}, 32000, response, status));
        EXPECT_EQ(status.status, 1);
        EXPECT_EQ(status.name, c.name);
        EXPECT_EQ(response.name, c.name);
        EXPECT_EQ(status.channels, 2);
        EXPECT_EQ(status.fileRate, 32000);
        EXPECT_EQ(status.seconds, response.channels[0].size() / 32000.0);
    }
}

TEST(LoadImpulse, NothingSelectedIsNoError) {
    const ImpulseSelection cases[] = {{0, 0, ""}, {2, 0, ""}, {3, 0, "/tmp"}, {-1, 0, ""}};
    for (const ImpulseSelection& s : cases) {
        SCOPED_TRACE(s.kind);
        ImpulseResponse response;
        ImpulseStatus status;
        status.status = 1;
        status.name = "old";
        EXPECT_FALSE(loadImpulse(s, 48000, response, status));
        EXPECT_EQ(status.status, 0);
        EXPECT_TRUE(status.name.empty());
        EXPECT_TRUE(response.channels.empty());
    }
}

}
