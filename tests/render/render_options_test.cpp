/*
 * Exercises the render tool from text to file: assignments become parameter ids with normalized
 * values, command lines become options, and generators and WAV routines supply the audio. The
 * parsing tests are tables of cases run under SCOPED_TRACE, so a failure names its input. Parsers
 * and file routines report failure through their result and put the reason in a caller-owned error
 * string. The file tests write real files to the test temp folder and read them back.
 */
#include "tools/render/render_options.h"

#include <sys/statvfs.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "plugin/parameter_table.h"
#include "tools/render/audio_files.h"
#include "tools/render/test_signals.h"

using namespace pvbrender;

TEST(RenderAssignments, ResolveTitlesAndPlainValues) {
    struct Case {
        const char* text;
        uint32_t id;
        double normalized;
    };
    const Case cases[] = {
        {"Decay=1.8", 105, std::log(18.0) / std::log(200.0)},
        {"Decay = 20 s", 105, 1.0},
        {"Mix=40", 101, 0.4},
        {"Mix=40%", 101, 0.4},
        {"Predelay=125", 102, 0.5},
        {"Output=-24", 124, 0.0},
        {"Algorithm=Hall", 100, 2.0 / 7.0},
        {"algorithm=convolution", 100, 1.0},
        {"Shimmer Pitch=+12", 517, 3.0 / 5.0},
        {"Freeze=on", 123, 1.0},
        {"Bypass=off", 1, 0.0},
        {"Predelay Sync=1", 103, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto a = resolveAssignment(c.text, error);
        ASSERT_TRUE(a) << error;
        EXPECT_EQ(a->id, c.id);
        EXPECT_NEAR(a->normalized, c.normalized, 1e-12);
    }
}

// A number followed by another unit counts as malformed, while a well-formed number beyond the
// limits is refused rather than clamped. The nan and inf cases matter because common number
// parsers accept both words, and a NaN slips through plain less-than and greater-than range
// checks.
TEST(RenderAssignments, RefuseWhatAHostWouldNotTake) {
    struct Case {
        const char* text;
        const char* errorPart;
    };
    const Case cases[] = {
        {"Reverb Time=2", "no parameter titled \"Reverb Time\""},
        {"Decay", "expected Title=value"},
        {"Decay=long", "not a number"},
        {"Decay=", "not a number"},
        {"Decay=3 ms", "not a number"},
        {"Decay=25", "outside 0.1 to 20 s"},
        {"Mix=-1", "outside"},
        {"Decay=nan", "not a number"},
        {"Decay=inf", "not a number"},
        {"Algorithm=Cathedral", "is not one of Plate, Room"},
        {"Freeze=maybe", "expected on or off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(resolveAssignment(c.text, error));
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        // The message must fit on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(RenderOptions, ParsesTheCommandLine) {
    std::string error;
    auto o = parseRenderOptions({"--set", "Decay=3", "--block", "64", "--tail", "1.5", "--set", "Mix=50",
                                 "--impulse", "builtin:3", "--quiet", "in.wav", "out.wav"},
                                error);
    ASSERT_TRUE(o) << error;
    // Repeated --set options accumulate in command-line order instead of the last one winning.
    EXPECT_EQ(o->sets, (std::vector<std::string>{"Decay=3", "Mix=50"}));
    EXPECT_EQ(o->blockSize, 64);
    ASSERT_TRUE(o->tailSeconds);
    EXPECT_EQ(*o->tailSeconds, 1.5);
    EXPECT_EQ(o->impulse, "builtin:3");
    EXPECT_TRUE(o->quiet);
    EXPECT_EQ(o->input, "in.wav");
    EXPECT_EQ(o->output, "out.wav");

    o = parseRenderOptions({"--generate", "sine:440", "--seconds", "0.5", "--rate", "44100", "out.wav"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->generate, SignalKind::Sine);
    EXPECT_EQ(o->sineFrequency, 440.0);
    EXPECT_EQ(o->seconds, 0.5);
    EXPECT_EQ(o->rate, 44100.0);
    // An absent --tail stays an empty optional, so it can be told apart from an explicit number.
    EXPECT_FALSE(o->tailSeconds);
    EXPECT_TRUE(o->input.empty());
    EXPECT_EQ(o->blockSize, 512);
}

TEST(RenderOptions, RefusesBadCommandLines) {
    // One rule is broken per row: too few or too many files, a generator combined with an input
    // file, an unknown signal, out-of-range or malformed numbers, an unknown option, and an option
    // whose value is missing at the end.
    const std::vector<std::vector<std::string>> cases = {
        {"out.wav"},
        {"a.wav", "b.wav", "c.wav"},
        {"--generate", "impulse", "in.wav", "out.wav"},
        {"--generate", "square", "out.wav"},
        {"--generate", "sine:-5", "out.wav"},
        {"--block", "0", "a.wav", "b.wav"},
        {"--block", "12x", "a.wav", "b.wav"},
        {"--tail", "soon", "a.wav", "b.wav"},
        {"--seconds", "0", "--generate", "impulse", "b.wav"},
        {"--rate", "10", "--generate", "impulse", "b.wav"},
        {"--impulse", "builtin:7", "a.wav", "b.wav"},
        {"--frobnicate", "a.wav", "b.wav"},
        {"a.wav", "b.wav", "--set"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        std::string error;
        EXPECT_FALSE(parseRenderOptions(args, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(RenderSignals, GeneratedInputsHaveTheirShape) {
    Audio impulse = generateSignal(SignalKind::Impulse, 0, 0.5, 48000);
    ASSERT_EQ(impulse.frames(), 24000u);
    EXPECT_EQ(impulse.samples[0], 1.0f);
    for (std::size_t i = 1; i < impulse.frames(); ++i) ASSERT_EQ(impulse.samples[i], 0.0f);

    Audio sine = generateSignal(SignalKind::Sine, 1000, 1.0, 48000);
    double peak = 0;
    for (float s : sine.samples) peak = std::max(peak, std::fabs(static_cast<double>(s)));
    // At 48 samples per cycle the nearest sample is at most half a step from the crest, which
    // costs under 0.0006 of a 0.25 peak, so the tolerance holds for any starting phase.
    EXPECT_NEAR(peak, 0.25, 1e-3);

    // Eight hits in two seconds, each followed by a quiet gap before the next.
    Audio drums = generateSignal(SignalKind::NoiseBursts, 0, 2.0, 48000);
    ASSERT_EQ(drums.frames(), 96000u);
    for (int hit = 0; hit < 8; ++hit) {
        SCOPED_TRACE(hit);
        double loud = 0, quiet = 0;
        // Hits start every 12000 frames (0.25 s). The first 2400 frames must contain the burst and
        // the last 2400 must have decayed, which leaves the middle of the decay unconstrained.
        for (int i = 0; i < 2400; ++i) loud = std::max(loud, std::fabs(double(drums.samples[hit * 12000 + i])));
        for (int i = 9600; i < 12000; ++i) quiet = std::max(quiet, std::fabs(double(drums.samples[hit * 12000 + i])));
        EXPECT_GT(loud, 0.2);
        EXPECT_LT(quiet, 0.02);
    }
    // The noise must be repeatable: two calls with the same arguments give identical samples.
    EXPECT_EQ(drums.samples, generateSignal(SignalKind::NoiseBursts, 0, 2.0, 48000).samples);
}

TEST(RenderFiles, WritesFloatWavAndReadsItBack) {
    std::string path = ::testing::TempDir() + "render_files_test.wav";
    Audio a;
    a.rate = 44100;
    a.channels = 2;
    // Three stereo frames chosen to expose any conversion: 1e-7 is finer than a 24-bit step and
    // 3.0 is beyond full scale, so integer storage or clipping would break the exact comparison
    // below.
    a.samples = {0.5f, -0.25f, 1e-7f, 3.0f, 0.0f, -1.0f};
    std::string error;
    ASSERT_TRUE(writeFloatWav(path, a, error)) << error;
    Audio b;
    ASSERT_TRUE(readAudioFile(path, b, error)) << error;
    EXPECT_EQ(b.rate, 44100);
    EXPECT_EQ(b.channels, 2);
    EXPECT_EQ(b.samples, a.samples);
    char magic[4] = {};
    std::ifstream(path, std::ios::binary).read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "RIFF") << "a short output stays a plain WAV file";

    EXPECT_FALSE(readAudioFile(path + ".missing", b, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
    EXPECT_FALSE(writeFloatWav("/nonexistent-dir/x.wav", a, error));
    std::remove(path.c_str());
}

// 32-bit WAV sizes wrap past 4 GiB: such an output is RF64, and a reader sees every frame up to the last.
TEST(RenderFiles, OutputsPastFourGibibytesKeepTheirLength) {
    // The process id keeps test processes running at the same time off each other's file.
    const std::string path = ::testing::TempDir() + "render_rf64_" + std::to_string(::getpid()) + ".wav";
    // The file is written for real: a machine without room for it skips the case rather than filling its disk.
    struct statvfs disk{};
    if (::statvfs(::testing::TempDir().c_str(), &disk) != 0 ||
        static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize) < 6.0 * (1ull << 30)) {
        GTEST_SKIP() << "less than 6 GiB free in " << ::testing::TempDir();
    }
    // Deletes the file on every exit from here on, including the early return of a failed ASSERT.
    // It holds a reference, so path must be declared before it.
    struct Removed {
        const std::string& path;
        ~Removed() { std::remove(path.c_str()); }
    } removed{path};
    constexpr long kBlock = 1 << 16;
    // At 8 bytes a frame, 2^29 frames are exactly 2^32 bytes. The extra 196613 frames are all that
    // a size wrapped to 32 bits would still show. The final 5 make the last block a partial one.
    constexpr sf_count_t kFrames = (sf_count_t{1} << 29) + 3 * kBlock + 5;  // 4 GiB of stereo floats and more
    std::vector<float> block(2 * kBlock, 0.0f);
    std::string error;
    {
        FloatWavWriter writer;
        ASSERT_TRUE(writer.open(path, 8000, 2, error)) << error;
        sf_count_t written = 0;
        while (written < kFrames) {
            const long n = static_cast<long>(std::min<sf_count_t>(kBlock, kFrames - written));
            // Only the very last frame is non-zero. With n = 5 the marker goes to samples 8 and 9
            // of the block.
            if (written + n == kFrames) {
                block[2 * (n - 1)] = 0.5f;
                block[2 * (n - 1) + 1] = -0.25f;
            }
            ASSERT_TRUE(writer.write(block.data(), n));
            written += n;
        }
        // Commit and the end of this scope both come before the file is reopened, so the reader
        // sees the finished file.
        ASSERT_TRUE(writer.commit(error)) << error;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(info.frames, kFrames);
    // Filled with ones so that a short read cannot pass for the expected silence in the
    // next-to-last frame.
    float last[4] = {1, 1, 1, 1};
    EXPECT_EQ(sf_seek(file, kFrames - 2, SEEK_SET), kFrames - 2);
    EXPECT_EQ(sf_readf_float(file, last, 2), 2);
    EXPECT_EQ(std::vector<float>(last, last + 4), (std::vector<float>{0.0f, 0.0f, 0.5f, -0.25f}));
    sf_close(file);
}
