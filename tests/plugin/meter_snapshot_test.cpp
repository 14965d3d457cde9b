/*
 * Packs meter blocks into bytes, merges them into one MeterSnapshot and checks what the snapshot
 * holds. Merging accumulates: history points are appended up to a cap and peaks keep their largest
 * value, while state fields take the newest block's value. takeMeterSnapshot hands out the
 * accumulated data and restarts it, so a reader that looks less often than blocks arrive still
 * sees the highest peak.
 */
#include "plugin/meter_snapshot.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "plugin/meter_block.h"

using namespace PellionVB;

namespace {

using Wire = std::array<uint8_t, kMeterBlockSize>;

Wire wire(const MeterBlock& b) {
    Wire w;
    writeMeterBlock(b, w.data());
    return w;
}

// All 32 entries are filled whatever the count, so the count alone decides how many are merged.
// Wet rises by one per point and duck is its negative (10 gives 13 and -13 at index 3), which
// exposes swapped or reordered points.
MeterBlock blockWithPoints(uint32_t count, float firstWet) {
    MeterBlock b;
    b.historyCount = count;
    for (uint32_t i = 0; i < 32; ++i) {
        b.wetHistory[i] = firstWet + static_cast<float>(i);
        b.duckHistory[i] = -firstWet - static_cast<float>(i);
    }
    return b;
}

}

TEST(MeterMerge, SkipsBlocksThatAreShortForeignOrMissing) {
    Wire good = wire(blockWithPoints(3, 1.0f));
    Wire type2 = good;
    type2[0] = 2;
    struct Case {
        const char* name;
        const void* data;
        std::size_t size;
    };
    const Case cases[] = {
        {"331 bytes", good.data(), kMeterBlockSize - 1},
        {"type 2", type2.data(), kMeterBlockSize},
        {"null data", nullptr, kMeterBlockSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeterSnapshot meters;
        mergeMeterBlock(meters, c.data, c.size);
        EXPECT_FALSE(meters.hasData);
        EXPECT_TRUE(meters.history.empty());
        EXPECT_EQ(meters.secondsPerPoint, 0.0025f);
    }
}

TEST(MeterMerge, HistoryCountIsCappedAt32PerBlock) {
    struct Case {
        uint32_t count;
        std::size_t appended;
    };
    // The count comes from the message and the arrays hold 32 entries, so 40 and 0xFFFFFFFF must
    // stop at 32 or the merge would read past them.
    const Case cases[] = {{0, 0}, {7, 7}, {32, 32}, {40, 32}, {0xFFFFFFFFu, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        MeterSnapshot meters;
        Wire w = wire(blockWithPoints(c.count, 10.0f));
        mergeMeterBlock(meters, w.data(), w.size());
        // Holds for a count of 0 too, since such a block still carries peaks and state.
        EXPECT_TRUE(meters.hasData);
        ASSERT_EQ(meters.history.size(), c.appended);
        if (c.appended) {
            EXPECT_EQ(meters.history.front().wetPeakDb, 10.0f);
            EXPECT_EQ(meters.history.back().duckDb, -10.0f - static_cast<float>(c.appended - 1));
        }
    }
}

TEST(MeterMerge, HistoryKeepsTheNewest4096Points) {
    MeterSnapshot meters;
    // 130 blocks of 32 make 4160 points numbered 0 to 4159; the oldest 64 go, leaving 64 at the
    // front and 4159 at the back.
    for (int block = 0; block < 130; ++block) {
        Wire w = wire(blockWithPoints(32, static_cast<float>(block * 32)));
        mergeMeterBlock(meters, w.data(), w.size());
    }
    ASSERT_EQ(meters.history.size(), 4096u);
    EXPECT_EQ(meters.history.front().wetPeakDb, static_cast<float>(130 * 32 - 4096));
    EXPECT_EQ(meters.history.back().wetPeakDb, static_cast<float>(130 * 32 - 1));
}

TEST(MeterMerge, PeaksAreHeldUntilATakeAndStateFieldsSurviveIt) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Peaks {
        float inL, inR, outL, outR, duck;
    };
    // NaN comes in the middle and at the end, and must leave the held peak alone both times: the
    // right input goes -30, NaN, -25 and ends at -25.
    const Peaks blocks[] = {{-10, -30, -6, -200, 3}, {-20, nan, -3, -12, nan}, {nan, -25, -9, -15, 1}};
    MeterSnapshot meters;
    for (const Peaks& p : blocks) {
        MeterBlock b = blockWithPoints(2, 0.0f);
        b.inputPeakLeftDb = p.inL;
        b.inputPeakRightDb = p.inR;
        b.outputPeakLeftDb = p.outL;
        b.outputPeakRightDb = p.outR;
        b.maxDuckDb = p.duck;
        b.freeze = 1;
        // 7 rather than 1, since the word counts as true when it is nonzero.
        b.sidechainActive = 7;
        b.tempoBpm = 97.0f;
        b.predelayMs = 33.0f;
        b.secondsPerPoint = 110.0f / 44100.0f;
        b.sampleRate = 44100.0f;
        b.transportStopped = 1;
        b.impulseStatus = 1;
        b.impulseChannels = 2;
        b.impulseSeconds = 1.5f;
        Wire w = wire(b);
        mergeMeterBlock(meters, w.data(), w.size());
    }
    EXPECT_EQ(meters.inputPeakLeftDb, -10.0f);
    EXPECT_EQ(meters.inputPeakRightDb, -25.0f);
    EXPECT_EQ(meters.outputPeakLeftDb, -3.0f);
    EXPECT_EQ(meters.outputPeakRightDb, -12.0f);
    EXPECT_EQ(meters.maxDuckDb, 3.0f);

    MeterSnapshot taken = takeMeterSnapshot(meters);
    EXPECT_TRUE(taken.hasData);
    EXPECT_EQ(taken.inputPeakLeftDb, -10.0f);
    EXPECT_EQ(taken.history.size(), 6u);

    EXPECT_FALSE(meters.hasData);
    EXPECT_EQ(meters.inputPeakLeftDb, -200.0f);
    EXPECT_EQ(meters.outputPeakRightDb, -200.0f);
    EXPECT_EQ(meters.maxDuckDb, 0.0f);
    EXPECT_TRUE(meters.history.empty());
    EXPECT_TRUE(meters.freeze);
    EXPECT_TRUE(meters.sidechainActive);
    EXPECT_EQ(meters.tempoBpm, 97.0f);
    EXPECT_EQ(meters.predelayMs, 33.0f);
    EXPECT_EQ(meters.secondsPerPoint, 110.0f / 44100.0f);
    EXPECT_EQ(meters.sampleRate, 44100.0f);
    EXPECT_TRUE(meters.transportStopped);
    EXPECT_EQ(meters.impulseStatus, 1u);
    EXPECT_EQ(meters.impulseChannels, 2u);
    EXPECT_EQ(meters.impulseSeconds, 1.5f);

    // -40 is below the -10 held before the take, so it shows only if the take really lowered the
    // peak to -200. The default freeze of 0 also shows that state follows the latest block.
    MeterBlock quiet;
    quiet.inputPeakLeftDb = -40.0f;
    Wire w = wire(quiet);
    mergeMeterBlock(meters, w.data(), w.size());
    EXPECT_EQ(meters.inputPeakLeftDb, -40.0f) << "the next period starts again from -200";
    EXPECT_FALSE(meters.freeze);
}
