/*
 * Checks how levels are gathered into meter blocks and how a block is turned into bytes and back.
 * The accumulation tests set the intervals first, then put wet and duck values into the state's
 * buffers before each call that adds output samples. That call invokes the sink whenever a block
 * is due, and the sink must answer by marking the block as sent or dropped, because this decides
 * what the next block starts from. The expected positions and point counts follow from two
 * intervals, one for sending and one for history points.
 */
#include "plugin/meter_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "support/alloc_counter.h"
#include "support/bytes.h"

using namespace PellionVB;
using pvbtest::u32At;

namespace {

// Copying the bits with memcpy avoids the alignment and aliasing trouble of reading the bytes
// through a float pointer.
float f32At(const uint8_t* b, std::size_t at) {
    uint32_t bits = u32At(b, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Records every block due, with the sample position it went out after; drops the blocks listed.
struct BlockSink {
    MeterFacts facts;
    std::vector<int> dropAt;  // indices of due blocks for which no block is free
    std::vector<MeterBlock> sent;
    std::vector<int64_t> sentAfter;
    int due = 0;
    int64_t position = 0;

    void operator()(MeterState& state) {
        bool drop = false;
        // Indices count due blocks from 0, dropped ones included, so {0} drops the first.
        for (int d : dropAt) drop = drop || d == due;
        ++due;
        if (drop) {
            meterBlockDropped(state);
            return;
        }
        // The block has to be made before meterBlockSent, which clears the peaks it is made from.
        sent.push_back(makeMeterBlock(state, facts));
        sentAfter.push_back(position);
        meterBlockSent(state);
    }
};

// Runs n samples one at a time through the output metering, with the given per-sample engine outputs.
void run(MeterState& state, BlockSink& sink, int64_t n, float out, float wet, float duck) {
    // With one sample per call, only index 0 of the state's buffers is read, and a due block can
    // be tied to an exact sample.
    for (int64_t i = 0; i < n; ++i) {
        state.wetLevelBuffer[0] = wet;
        state.duckBuffer[0] = duck;
        // Advanced before the call, so a block due with the 800th sample is recorded at 800, not
        // 799.
        ++sink.position;
        accumulateOutputMeters(state, &out, &out, 1, sink);
    }
}

// The buffers are sized for 4096 samples, the largest single call in these tests.
MeterState prepared(double rate) {
    MeterState state;
    configureMeterIntervals(state, rate, 4096);
    return state;
}

}

TEST(MeterIntervals, FollowTheSampleRate) {
    struct Case {
        double rate;
        int64_t send;
        int64_t history;
    };
    // Sixtieths of a second for sending and 2.5 ms for history: 48000 gives 800 and 120. At 88200
    // the history value 220.5 rounds up to 221. At 30 it is 0.075, which would round to 0, so the
    // interval is held at 1 or more.
    const Case cases[] = {
        {44100.0, 735, 110}, {48000.0, 800, 120}, {96000.0, 1600, 240}, {88200.0, 1470, 221}, {30.0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        MeterState state;
        configureMeterIntervals(state, c.rate, 512);
        EXPECT_EQ(state.sendInterval, c.send);
        EXPECT_EQ(state.historyInterval, c.history);
        EXPECT_EQ(state.wetLevelBuffer, std::vector<float>(512, 0.0f));
        EXPECT_EQ(state.duckBuffer.size(), 512u);
    }
}

TEST(MeterBlockFormat, WritesEveryFieldAtItsOffset) {
    // Nearly every field gets its own value, so two swapped fields would be noticed.
    MeterBlock b;
    b.historyCount = 2;
    b.freeze = 1;
    b.sidechainActive = 1;
    b.secondsPerPoint = 0.0025f;
    b.sampleRate = 48000.0f;
    b.tempoBpm = 123.5f;
    b.predelayMs = 41.0f;
    b.inputPeakLeftDb = -1.0f;
    b.inputPeakRightDb = -2.0f;
    b.outputPeakLeftDb = -3.0f;
    b.outputPeakRightDb = -4.0f;
    b.maxDuckDb = 5.5f;
    b.wetHistory[0] = -10.0f;
    b.wetHistory[31] = -11.0f;
    b.duckHistory[0] = 6.0f;
    b.duckHistory[31] = 7.0f;
    b.transportStopped = 1;
    b.impulseStatus = 2;
    b.impulseChannels = 4;
    b.impulseSeconds = 2.75f;
    uint8_t bytes[kMeterBlockSize + 1];
    // The extra byte behind the block is a guard: it must still hold 0xEE after the write.
    std::memset(bytes, 0xEE, sizeof bytes);
    writeMeterBlock(b, bytes);
    EXPECT_EQ(bytes[kMeterBlockSize], 0xEE) << "wrote past 332 bytes";

    struct U32Field {
        std::size_t offset;
        uint32_t value;
    };
    const U32Field words[] = {{0, 3}, {4, 2}, {8, 1}, {12, 1}, {308, 1}, {312, 0}, {316, 0}, {320, 2}, {324, 4}};
    for (const U32Field& f : words) {
        SCOPED_TRACE(f.offset);
        EXPECT_EQ(u32At(bytes, f.offset), f.value);
    }
    struct F32Field {
        std::size_t offset;
        float value;
    };
    // The history arrays are checked at both ends: wet entry 31 lies at 52 + 31 * 4 = 176, and
    // duck entry 31 at 180 + 31 * 4 = 304.
    const F32Field floats[] = {{16, 0.0025f}, {20, 48000.0f}, {24, 123.5f}, {28, 41.0f}, {32, -1.0f},
                               {36, -2.0f},   {40, -3.0f},    {44, -4.0f},  {48, 5.5f},  {52, -10.0f},
                               {176, -11.0f}, {180, 6.0f},    {304, 7.0f},  {328, 2.75f}};
    for (const F32Field& f : floats) {
        SCOPED_TRACE(f.offset);
        EXPECT_EQ(f32At(bytes, f.offset), f.value);
    }

    MeterBlock back;
    ASSERT_TRUE(readMeterBlock(bytes, kMeterBlockSize, back));
    uint8_t again[kMeterBlockSize];
    // Writing the block just read must give the same bytes, so a value the reader lost or changed
    // would show up.
    writeMeterBlock(back, again);
    EXPECT_EQ(std::memcmp(bytes, again, kMeterBlockSize), 0);
}

TEST(MeterBlockFormat, ReaderRefusesShortForeignOrMissingBlocks) {
    uint8_t good[kMeterBlockSize];
    writeMeterBlock(MeterBlock{}, good);
    uint8_t type2[kMeterBlockSize];
    std::memcpy(type2, good, sizeof good);
    type2[0] = 2;
    struct Case {
        const char* name;
        const uint8_t* data;
        std::size_t size;
        bool accepted;
    };
    const Case cases[] = {
        {"whole block", good, kMeterBlockSize, true},
        {"331 bytes", good, kMeterBlockSize - 1, false},
        {"type 2", type2, kMeterBlockSize, false},
        {"null data", nullptr, kMeterBlockSize, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeterBlock out;
        // A marker value: a refused block must leave it alone, while an accepted one overwrites it
        // with the default 0.
        out.tempoBpm = 99.0f;
        EXPECT_EQ(readMeterBlock(c.data, c.size, out), c.accepted);
        EXPECT_EQ(out.tempoBpm, c.accepted ? 0.0f : 99.0f);
    }
}

TEST(MeterDb, ConvertsAboveTheFloorAndGivesMinus200Below) {
    struct Case {
        double x;
        float db;
    };
    // 20 times the base-10 logarithm, so 0.1 gives -20. Zero, negative and NaN inputs have no
    // usable logarithm and take the floor.
    const Case cases[] = {{1.0, 0.0f}, {0.1, -20.0f}, {1e-10, -200.0f}, {0.0, -200.0f}, {-1.0, -200.0f},
                          {std::numeric_limits<double>::quiet_NaN(), -200.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(meterDb(c.x), c.db, 1e-5f);
    }
}

TEST(MeterAccumulation, SilenceGivesMinus200Everywhere) {
    MeterState state = prepared(48000.0);
    BlockSink sink;
    run(state, sink, 800, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(sink.sent.size(), 1u);
    const MeterBlock& b = sink.sent[0];
    EXPECT_EQ(b.inputPeakLeftDb, -200.0f);
    EXPECT_EQ(b.inputPeakRightDb, -200.0f);
    EXPECT_EQ(b.outputPeakLeftDb, -200.0f);
    EXPECT_EQ(b.outputPeakRightDb, -200.0f);
    EXPECT_EQ(b.maxDuckDb, 0.0f);
    // 800 samples hold six complete points of 120; the remaining 80 belong to a point still in
    // progress.
    ASSERT_EQ(b.historyCount, 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(b.wetHistory[i], -200.0f);
        EXPECT_EQ(b.duckHistory[i], 0.0f);
    }
    for (uint32_t i = 6; i < 32; ++i) EXPECT_EQ(b.wetHistory[i], 0.0f) << "unused entries are zero";
}

TEST(MeterAccumulation, OneBlockPerIntervalWithThePointsCompletedSince) {
    struct Case {
        double rate;
        int64_t samples;
        std::vector<int64_t> sentAfter;
        std::vector<uint32_t> points;
    };
    // At 48 kHz 6, 13 and 20 points are complete after 800, 1600 and 2400 samples, which makes 6,
    // 7 and 7 new ones. Points run on across the sends instead of restarting with each block.
    const Case cases[] = {
        {48000.0, 2400, {800, 1600, 2400}, {6, 7, 7}},
        {44100.0, 2205, {735, 1470, 2205}, {6, 7, 7}},
        {96000.0, 4800, {1600, 3200, 4800}, {6, 7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        MeterState state = prepared(c.rate);
        BlockSink sink;
        sink.facts.sampleRate = c.rate;
        run(state, sink, c.samples, 0.5f, 0.25f, 1.5f);
        EXPECT_EQ(sink.sentAfter, c.sentAfter);
        ASSERT_EQ(sink.sent.size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_EQ(sink.sent[i].historyCount, c.points[i]);
            // A wet level of 0.25 is -12.04 dB and an output of 0.5 is -6.02 dB; the duck values
            // are already in dB and pass unchanged.
            EXPECT_NEAR(sink.sent[i].wetHistory[0], -12.0412f, 1e-3f);
            EXPECT_EQ(sink.sent[i].duckHistory[0], 1.5f);
            EXPECT_NEAR(sink.sent[i].outputPeakLeftDb, -6.0206f, 1e-3f);
            EXPECT_EQ(sink.sent[i].maxDuckDb, 1.5f);
            // Uses the rounded interval: 110 samples at 44.1 kHz are about 2.494 ms, not 2.5.
            EXPECT_FLOAT_EQ(sink.sent[i].secondsPerPoint, static_cast<float>(state.historyInterval / c.rate));
        }
    }
}

TEST(MeterAccumulation, ChunkedBuffersGiveTheSameBlocksAsSingleSamples) {
    std::vector<float> out(2400), wet(2400), duck(2400);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The periods 997, 613 and 89 share no factor with 120, 600 or 800, so a sample put into
        // the wrong point or block is likely to change a peak.
        out[i] = 0.001f * static_cast<float>(i % 997) - 0.4f;
        wet[i] = 0.0005f * static_cast<float>(i % 613);
        duck[i] = 0.01f * static_cast<float>(i % 89);
    }
    MeterState one = prepared(48000.0), chunked = prepared(48000.0);
    BlockSink a, b;
    for (std::size_t i = 0; i < out.size(); ++i) {
        one.wetLevelBuffer[0] = wet[i];
        one.duckBuffer[0] = duck[i];
        accumulateOutputMeters(one, &out[i], &out[i], 1, a);
    }
    // Chunks of 600 do not line up with the sends: the block due at 800 falls 200 samples into the
    // second chunk, so the accumulator has to split the buffer there.
    for (std::size_t pos = 0; pos < out.size(); pos += 600) {
        // Wet and duck values start at index 0 for each call, matching the first output sample of
        // that chunk.
        std::copy(wet.begin() + pos, wet.begin() + pos + 600, chunked.wetLevelBuffer.begin());
        std::copy(duck.begin() + pos, duck.begin() + pos + 600, chunked.duckBuffer.begin());
        accumulateOutputMeters(chunked, &out[pos], &out[pos], 600, b);
    }
    ASSERT_EQ(a.sent.size(), 3u);
    ASSERT_EQ(b.sent.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        uint8_t x[kMeterBlockSize], y[kMeterBlockSize];
        writeMeterBlock(a.sent[i], x);
        writeMeterBlock(b.sent[i], y);
        EXPECT_EQ(std::memcmp(x, y, kMeterBlockSize), 0) << "block " << i;
    }
}

TEST(MeterAccumulation, ADroppedBlockRestartsFromClearedMeasurements) {
    // A loud sample just before the first block falls into the history point in progress
    // (720..840). A sent block lets that point continue; a dropped one clears it.
    struct Case {
        const char* name;
        std::vector<int> dropAt;
        float firstPointOfNextBlock;
        uint32_t pointsInNextBlock;
    };
    // Both cases expect 7 points, ending at 840, 960 and so on to 1560. A drop therefore clears
    // the point's content but not its position; restarting the count at 800 would leave only 6.
    const Case cases[] = {
        {"block sent", {}, 0.0f, 7},
        {"no free block", {0}, -200.0f, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeterState state = prepared(48000.0);
        BlockSink sink;
        sink.dropAt = c.dropAt;
        run(state, sink, 790, 0.0f, 0.0f, 0.0f);
        float in = 1.0f;
        accumulateInputPeaks(state, &in, &in, 1);
        // The loud sample is number 791: inside the first send interval, but in a point that ends
        // after it.
        run(state, sink, 1, 1.0f, 1.0f, 3.0f);
        run(state, sink, 1600 - 791, 0.0f, 0.0f, 0.0f);
        ASSERT_EQ(sink.due, 2);
        // The second due block in both cases, whether or not the first one was sent.
        const MeterBlock& next = sink.sent.back();
        EXPECT_EQ(sink.sentAfter.back(), 1600);
        EXPECT_EQ(next.historyCount, c.pointsInNextBlock);
        EXPECT_EQ(next.wetHistory[0], c.firstPointOfNextBlock);
        EXPECT_EQ(next.duckHistory[0], c.dropAt.empty() ? 3.0f : 0.0f);
        EXPECT_EQ(next.inputPeakLeftDb, -200.0f);
        EXPECT_EQ(next.outputPeakLeftDb, -200.0f);
        EXPECT_EQ(next.maxDuckDb, 0.0f);
    }
}

TEST(MeterAccumulation, ThirtyTwoPointsSendABlockEarly) {
    MeterState state = prepared(48000.0);
    // Far out of reach, so only the full history can trigger the block: 32 points of 3 samples are
    // 96 samples.
    state.sendInterval = 1000000;
    state.historyInterval = 3;
    BlockSink sink;
    run(state, sink, 96, 0.1f, 0.1f, 0.0f);
    EXPECT_EQ(sink.sentAfter, std::vector<int64_t>{96});
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].historyCount, 32u);
}

TEST(MeterAccumulation, NaNNeverReplacesAHeldPeak) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MeterState state = prepared(48000.0);
    // The NaN stands between two real values, so the peak has to survive it and still be compared
    // with what follows.
    const float in[3] = {0.5f, nan, -0.25f};
    accumulateInputPeaks(state, in, nullptr, 3);
    EXPECT_EQ(state.inPeakLeft, 0.5);
    EXPECT_EQ(state.inPeakRight, 0.0) << "a missing channel counts as silence";
    BlockSink sink;
    run(state, sink, 1, 0.5f, 0.5f, 2.0f);
    run(state, sink, 1, nan, nan, nan);
    EXPECT_EQ(state.outPeakLeft, 0.5);
    EXPECT_EQ(state.maxDuckReduction, 2.0);
    EXPECT_EQ(state.pointWetMax, 0.5);
}

TEST(MeterAccumulation, ClearStartsOverButKeepsTheIntervals) {
    MeterState state = prepared(44100.0);
    BlockSink sink;
    // 500 samples complete four points of 110 and leave 60 in a fifth, without reaching the send
    // at 735, so the counters and peaks are all non-zero before the clear.
    run(state, sink, 500, 0.5f, 0.5f, 1.0f);
    clearMeters(state);
    EXPECT_EQ(state.sendCounter, 0);
    EXPECT_EQ(state.historyCounter, 0);
    EXPECT_EQ(state.historyCount, 0);
    EXPECT_EQ(state.outPeakLeft, 0.0);
    EXPECT_EQ(state.maxDuckReduction, 0.0);
    EXPECT_EQ(state.pointWetMax, 0.0);
    EXPECT_EQ(state.sendInterval, 735);
    EXPECT_EQ(state.historyInterval, 110);
}

TEST(MeterAccumulation, AllocatesNothing) {
    MeterState state = prepared(48000.0);
    BlockSink sink;
    // Reserved before the scope opens, since the sink's own push_back calls would otherwise be
    // counted.
    sink.sent.reserve(16);
    sink.sentAfter.reserve(16);
    std::vector<float> out(4096, 0.25f);
    pvbtest::AllocScope scope;
    accumulateInputPeaks(state, out.data(), out.data(), 4096);
    accumulateOutputMeters(state, out.data(), out.data(), 4096, sink);
    EXPECT_TRUE(scope.counts().clean());
    // Sends fall at 800, 1600, 2400, 3200 and 4000, so one call of 4096 samples has to invoke the
    // sink five times.
    EXPECT_EQ(sink.sent.size(), 5u);
}
