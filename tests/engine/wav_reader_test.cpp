/*
 * Exercises parseWavFile, which works on bytes in memory, and readWavFile, which opens a path, and
 * compares the resulting WavData with hand-worked values. Inputs are built chunk by chunk with the
 * fixture's helpers, so a header can be malformed in one chosen place while the rest stays valid.
 * Most tests loop over a table of cases and put the case label or input in a SCOPED_TRACE, which
 * ties a failure to its row. Between them the tests pin down the refusal texts, the kinds of path
 * that open, the frame limit, sample scaling, chunk order and the largest file size.
 */
#include "engine/wav_reader.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/wav_fixture.h"

namespace {

using namespace VbDsp;
using namespace wavfixture;

// Three 16-bit samples, 6 bytes in all, shared by the refusal and chunk-walk tests; full-scale
// division by 32768 turns them into the a, b and c expected further down.
const Bytes kMonoData = pcm16({1000, -1000, 2000});

struct ErrorCase {
    const char* what;
    Bytes file;
    const char* error;
};

TEST(WavReader, RefusesEveryBrokenFileWithItsText) {
    const char* noChunk = "the WAV file has no usable format/data chunk";
    const char* channelsText = "only mono, stereo and 4-channel (true stereo) files are supported";
    const char* formatText = "unsupported sample format (PCM 16/24/32-bit or float 32/64-bit)";
    // Zero padding up to 44 bytes gets past the length check, so the refusal has to come from
    // finding no chunks. The 43-byte case below sits one byte under that threshold and gets a
    // different text.
    Bytes fortyFour = Riff().bytes();
    fortyFour.resize(44, 0);
    Bytes tiny = Riff().chunk("fmt ", fmtBody(1, 1, 48000, 16)).chunk("data", kMonoData).bytes();
    tiny.resize(43);
    Bytes shortFmt = fmtBody(1, 1, 48000, 16);
    shortFmt.resize(14);
    // The 0xFFFE tag says the real format is in a sub-format field further on. With a zero
    // extension size the body ends at 18 bytes, so there is no sub-format to read and the format
    // text is expected.
    Bytes extensible18 = fmtBody(0xFFFE, 1, 48000, 24);
    putU16(extensible18, 0);
    // Each row has to reach the check it names. The "pad " chunks lift short files over the
    // 44-byte minimum: fmt and no data would come to 12 + 24 = 36 bytes and be refused as "not a
    // WAV file" instead. The 60-byte bodies hold whole frames, for example ten at 3 channels of 16
    // bits, so emptiness can't be the cause. The third argument of chunk() overrides the declared
    // size: LIST claims 1000 bytes but holds 8, which ends the walk before data is seen.
    const ErrorCase cases[] = {
        {"empty file", Bytes(), "not a WAV file"},
        {"43 bytes", tiny, "not a WAV file"},
        {"RIFX", Riff().chunk("fmt ", fmtBody(1, 1, 48000, 16)).chunk("data", kMonoData).bytes("RIFX"), "not a RIFF/WAVE file"},
        {"AVI", Riff().chunk("fmt ", fmtBody(1, 1, 48000, 16)).chunk("data", kMonoData).bytes("RIFF", "AVI "), "not a RIFF/WAVE file"},
        {"44 bytes without chunks", fortyFour, noChunk},
        {"no fmt", Riff().chunk("data", kMonoData).chunk("pad ", Bytes(20)).bytes(), noChunk},
        {"no data", Riff().chunk("fmt ", fmtBody(1, 1, 48000, 16)).chunk("pad ", Bytes(20)).bytes(), noChunk},
        {"fmt of 14 bytes", Riff().chunk("fmt ", shortFmt).chunk("data", kMonoData).chunk("pad ", Bytes(8)).bytes(), noChunk},
        {"zero channels", Riff().chunk("fmt ", fmtBody(1, 0, 48000, 16)).chunk("data", kMonoData).bytes(), noChunk},
        {"rate 7999", Riff().chunk("fmt ", fmtBody(1, 1, 7999, 16)).chunk("data", kMonoData).bytes(), noChunk},
        {"rate 768001", Riff().chunk("fmt ", fmtBody(1, 1, 768001, 16)).chunk("data", kMonoData).bytes(), noChunk},
        {"chunk past the end before data",
         Riff().chunk("fmt ", fmtBody(1, 1, 48000, 16)).chunk("LIST", Bytes(8), 1000).chunk("data", kMonoData).bytes(), noChunk},
        {"3 channels", Riff().chunk("fmt ", fmtBody(1, 3, 48000, 16)).chunk("data", Bytes(60)).bytes(), channelsText},
        {"6 channels", Riff().chunk("fmt ", fmtBody(1, 6, 48000, 16)).chunk("data", Bytes(60)).bytes(), channelsText},
        {"8-bit PCM", Riff().chunk("fmt ", fmtBody(1, 1, 48000, 8)).chunk("data", Bytes(60)).bytes(), formatText},
        {"24-bit float", Riff().chunk("fmt ", fmtBody(3, 1, 48000, 24)).chunk("data", Bytes(60)).bytes(), formatText},
        {"A-law", Riff().chunk("fmt ", fmtBody(6, 1, 48000, 16)).chunk("data", Bytes(60)).bytes(), formatText},
        {"extensible with an 18-byte fmt",
         Riff().chunk("fmt ", extensible18).chunk("data", Bytes(60)).bytes(), formatText},
        {"extensible with an A-law sub-format",
         Riff().chunk("fmt ", extensibleBody(6, 1, 48000, 16)).chunk("data", Bytes(60)).bytes(), formatText},
        {"less than one frame", Riff().chunk("fmt ", fmtBody(1, 2, 48000, 16)).chunk("data", Bytes(3)).chunk("pad ", Bytes(20)).bytes(),
         "the WAV file is empty"},
        {"empty data", Riff().chunk("fmt ", fmtBody(1, 1, 48000, 16)).chunk("data", Bytes()).chunk("pad ", Bytes(20)).bytes(),
         "the WAV file is empty"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        const WavData fromBytes = parseWavFile(c.file.data(), c.file.size());
        EXPECT_FALSE(fromBytes.ok);
        EXPECT_EQ(fromBytes.error, c.error);
        // The same bytes go through the disk route too, so both entry points must give the same
        // text.
        const WavData fromFile = readWavFile(writeFile("case.wav", c.file));
        EXPECT_FALSE(fromFile.ok);
        EXPECT_EQ(fromFile.error, c.error);
        EXPECT_TRUE(fromFile.response.channels.empty());
    }
}

// Only regular files open, and none can block: a FIFO without a writer, a device, a path cut at a NUL.
TEST(WavReader, OnlyRegularFilesOpen) {
    const std::string good = writeFile("good.wav", floatWav(1, 48000, {0.5f, 0.25f}));
    // Proves the file itself is readable; otherwise the refusals below could come from a bad
    // fixture and not from the paths.
    ASSERT_TRUE(readWavFile(good).ok);
#if defined(_WIN32)
    // The length 2 keeps the NUL and the x in the string; without it the constructor would stop at
    // the NUL and add nothing. An open that passes this path on as a C string would be cut back to
    // good.wav and succeed.
    const std::string paths[] = {(tempFolder() / "absent.wav").string(), tempFolder().string(), "NUL", "\\\\.\\NUL",
                                 good + std::string("\0x", 2), good + "\x01"};
#else
    const std::string fifo = (tempFolder() / "pipe.wav").string();
    // Opening a FIFO for reading normally waits for a writer, and none exists here, so a reader
    // that opens it plainly would hang the test. mkfifo fails when the name is already taken, so
    // the folder must not hold an earlier pipe.wav.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero opens without trouble and has no end, so it must be refused by its type before
    // reading starts.
    const std::string paths[] = {(tempFolder() / "absent.wav").string(), tempFolder().string(), fifo, "/dev/zero",
                                 good + std::string("\0x", 2), good + "\x01"};
#endif
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(readWavFile(path).error, "the file could not be opened");
    }
}

TEST(WavReader, DecodesOnlyTheFramesTheLimitKeeps) {
    // Six values over two channels make three frames: (0.1, 0.2), (0.3, 0.4) and (0.5, 0.6). A
    // limit of two drops the last one, leaving {0.1, 0.3} on the left and {0.2, 0.4} on the right.
    const Bytes file = floatWav(2, 22050, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    const std::string path = writeFile("three.wav", file);
    uint32_t askedRate = 0;
    // The limit counts frames, not samples or bytes, and the callback receives the file's own rate
    // so that a caller can base the limit on it.
    const WavFrameLimit two = [&](uint32_t rate) {
        askedRate = rate;
        return std::size_t{2};
    };
    for (const WavData& w : {readWavFile(path, two), parseWavFile(file.data(), file.size(), two)}) {
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(askedRate, 22050u);
        EXPECT_EQ(w.response.channels, (std::vector<std::vector<float>>{{0.1f, 0.3f}, {0.2f, 0.4f}}));
    }
    // A limit above the file's length neither pads nor fails: 99 against three frames gives three.
    EXPECT_EQ(readWavFile(path, [](uint32_t) { return std::size_t{99}; }).response.channels[0].size(), 3u);
}

TEST(WavReader, DecodesEverySampleFormatToFullScale) {
    struct Case {
        const char* what;
        Bytes file;
        std::vector<float> expected;
    };
    // Each PCM list holds the most negative value, the most positive, half scale and zero.
    // Dividing by 2 to the power (bits - 1) gives -1.0, just under 1.0, 0.5 and 0, as in 4194304 /
    // 8388608 = 0.5.
    Bytes p24, p32, f64;
    for (int32_t v : {-8388608, 8388607, 4194304, 0}) putI24(p24, v);
    for (uint32_t v : {0x80000000u, 0x7FFFFFFFu, 0x40000000u, 0u}) putU32(p32, v);
    // 2.5 shows that float input is not clipped to full scale, and 1e-40 lies in float's subnormal
    // range, so it must not be flushed to zero.
    for (double v : {-1.0, 0.1, 2.5, 1e-40}) putF64(f64, v);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // At 32 bits the largest value rounds to exactly 1.0f when narrowed to float, while at 24 bits
    // it still fits below 1. NaN and both infinities are expected as 0. The extensible PCM row
    // reuses the p24 bytes, so it must decode exactly like the plain one.
    const Case cases[] = {
        {"PCM 16", Riff().chunk("fmt ", fmtBody(1, 1, 44100, 16)).chunk("data", pcm16({-32768, 32767, 16384, 0})).bytes(),
         {-1.0f, 32767.0f / 32768.0f, 0.5f, 0.0f}},
        {"PCM 24", Riff().chunk("fmt ", fmtBody(1, 1, 44100, 24)).chunk("data", p24).bytes(),
         {-1.0f, static_cast<float>(8388607.0 / 8388608.0), 0.5f, 0.0f}},
        {"PCM 32", Riff().chunk("fmt ", fmtBody(1, 1, 44100, 32)).chunk("data", p32).bytes(),
         {-1.0f, static_cast<float>(2147483647.0 / 2147483648.0), 0.5f, 0.0f}},
        {"float 32 with NaN and infinities",
         Riff().chunk("fmt ", fmtBody(3, 1, 44100, 32)).chunk("data", float32({0.25f, nan, inf, -inf})).bytes(),
         {0.25f, 0.0f, 0.0f, 0.0f}},
        {"float 64", Riff().chunk("fmt ", fmtBody(3, 1, 44100, 64)).chunk("data", f64).bytes(),
         {-1.0f, 0.1f, 2.5f, static_cast<float>(1e-40)}},
        {"extensible PCM 24", Riff().chunk("fmt ", extensibleBody(1, 1, 44100, 24)).chunk("data", p24).bytes(),
         {-1.0f, static_cast<float>(8388607.0 / 8388608.0), 0.5f, 0.0f}},
        {"extensible float 32", Riff().chunk("fmt ", extensibleBody(3, 1, 44100, 32)).chunk("data", float32({0.25f, -0.5f, 1.0f, 0.0f})).bytes(),
         {0.25f, -0.5f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WavData w = readWavFile(writeFile("format.wav", c.file));
        ASSERT_TRUE(w.ok) << w.error;
        EXPECT_EQ(w.response.sampleRate, 44100.0);
        EXPECT_TRUE(w.response.name.empty());
        // Must stop the test on a mismatch, because the next line indexes channel 0.
        ASSERT_EQ(w.response.channels.size(), 1u);
        EXPECT_EQ(w.response.channels[0], c.expected);
    }
}

TEST(WavReader, WalksChunksAsWritten) {
    struct Case {
        const char* what;
        Bytes file;
        uint32_t channels;
        uint32_t rate;
        std::vector<std::vector<float>> expected;
    };
    // Dividing by a power of two is exact in float, so the decoded samples can be compared with
    // ==.
    const float a = 1000.0f / 32768.0f, b = -1000.0f / 32768.0f, c = 2000.0f / 32768.0f;
    // The header claims 4000 bytes while four samples occupy 8. Removing one leaves 7, which is
    // three whole samples and a stray byte, so the value 7 must not appear in the result.
    Bytes truncated = Riff().chunk("fmt ", fmtBody(1, 1, 48000, 16)).chunk("data", pcm16({1000, -1000, 2000, 7}), 4000).bytes();
    truncated.pop_back();  // half a sample at the end
    // Data before fmt decodes correctly only if decoding waits until the walk is over, which is
    // also why the last fmt and the last data win. An odd chunk is followed by a pad byte, and
    // missing it would shift the next chunk ID by one. Interleaved samples are dealt out in turn:
    // 1000, -1000, 2000, 0 in stereo gives {a, c} and {b, 0}. Rates 8000 and 768000 are the
    // accepted ends of the range whose neighbours 7999 and 768001 are refused above.
    const Case cases[] = {
        {"odd chunk before data is skipped with its pad byte",
         Riff().chunk("fmt ", fmtBody(1, 1, 48000, 16)).chunk("junk", Bytes(5, 0xAB)).chunk("data", kMonoData).bytes(), 1, 48000, {{a, b, c}}},
        {"data before fmt", Riff().chunk("data", kMonoData).chunk("fmt ", fmtBody(1, 1, 48000, 16)).bytes(), 1, 48000, {{a, b, c}}},
        {"data claiming more than the file holds is read to the end", truncated, 1, 48000, {{a, b, c}}},
        {"a later fmt replaces an earlier one",
         Riff().chunk("fmt ", fmtBody(1, 1, 8000, 16)).chunk("fmt ", fmtBody(1, 2, 96000, 16)).chunk("data", pcm16({1000, -1000, 2000, 0})).bytes(),
         2, 96000, {{a, c}, {b, 0.0f}}},
        {"a later data replaces an earlier one",
         Riff().chunk("fmt ", fmtBody(1, 1, 48000, 16)).chunk("data", pcm16({5, 5, 5, 5, 5})).chunk("data", kMonoData).bytes(), 1, 48000, {{a, b, c}}},
        {"a chunk running past the end stops the walk after data",
         Riff().chunk("fmt ", fmtBody(1, 1, 48000, 16)).chunk("data", kMonoData).chunk("LIST", Bytes(4), 99999).bytes(), 1, 48000, {{a, b, c}}},
        {"fmt longer than 16 bytes", Riff().chunk("fmt ", [] { Bytes f = fmtBody(1, 1, 48000, 16); putU16(f, 0); return f; }()).chunk("data", kMonoData).bytes(),
         1, 48000, {{a, b, c}}},
        {"a partial last frame is dropped",
         Riff().chunk("fmt ", fmtBody(1, 2, 8000, 16)).chunk("data", pcm16({1000, -1000, 2000})).bytes(), 2, 8000, {{a}, {b}}},
        {"4 channels de-interleave",
         Riff().chunk("fmt ", fmtBody(1, 4, 768000, 16)).chunk("data", pcm16({1000, -1000, 2000, 0, 0, 2000, -1000, 1000})).bytes(),
         4, 768000, {{a, 0.0f}, {b, c}, {c, b}, {0.0f, a}}},
        {"rate 8000 and no pad byte at the end",
         Riff().chunk("fmt ", fmtBody(1, 1, 8000, 16)).chunk("data", kMonoData).chunk("junk", Bytes(3), -1, false).bytes(), 1, 8000, {{a, b, c}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const WavData w = parseWavFile(k.file.data(), k.file.size());
        ASSERT_TRUE(w.ok) << w.error;
        EXPECT_EQ(w.response.sampleRate, k.rate);
        EXPECT_EQ(w.response.channels.size(), k.channels);
        EXPECT_EQ(w.response.channels, k.expected);
    }
}

TEST(WavReader, AcceptsFilesUpTo64MiBPlus4KiB) {
    // The limit is inclusive: a file of exactly this size loads and one byte more is refused.
    for (std::size_t size : {kMaxWavFileBytes, kMaxWavFileBytes + 1}) {
        SCOPED_TRACE(size);
        Bytes file = Riff().chunk("fmt ", fmtBody(1, 1, 48000, 16)).bytes();
        // The 8 bytes subtracted are the data chunk's ID and size field, appended next, so that
        // the finished file is exactly size bytes long.
        const std::size_t dataBytes = size - file.size() - 8;
        file.insert(file.end(), {'d', 'a', 't', 'a'});
        putU32(file, static_cast<uint32_t>(dataBytes));
        file.resize(size, 0);
        // As the high byte of the last little-endian sample this makes 0x4000, or 16384 / 32768 =
        // 0.5. Finding it at the back of the channel shows that the read reached the end of the
        // file.
        file.back() = 0x40;  // non-zero last sample byte
        const std::string path = writeFile("big.wav", file);
        ASSERT_EQ(std::filesystem::file_size(path), size);
        const WavData w = readWavFile(path);
        // Removed before the assertions, since a failing ASSERT returns from the test at once and
        // would leave the large file behind.
        std::filesystem::remove(path);
        if (size == kMaxWavFileBytes) {
            ASSERT_TRUE(w.ok) << w.error;
            ASSERT_EQ(w.response.channels[0].size(), dataBytes / 2);
            EXPECT_EQ(w.response.channels[0].back(), 0.5f);
        } else {
            EXPECT_FALSE(w.ok);
            EXPECT_EQ(w.error, "the file is larger than 64 MB");
        }
    }
}

}
