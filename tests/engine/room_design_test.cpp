/*
 * Checks how room settings become a design: a floor polygon, clamped source and listener
 * positions, reverberation times for three bands and a list of at most 64 reflections per ear.
 * RoomModel::build does this in work storage owned by the caller, and designRoom gives the same
 * result from the settings alone. Because the work storage is visible, tests can mark it
 * beforehand and count what a build wrote. Designs are also compared as whole values, so equal
 * room settings must give exactly equal results.
 */
#include "engine/filters.h"
#include "engine/room_design.h"

#include "biquad_response.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

using namespace VbDsp;

namespace {

constexpr int32_t kSentinelOrder = 99;

// Fills the work storage with a marker so that the entries a build wrote can be counted.
std::unique_ptr<RoomModel> markedModel() {
    auto work = std::make_unique<RoomModel>();
    // The orders are set after this fill, which would otherwise overwrite them. The fill itself
    // lets a read of something the build never wrote show up as a changed result.
    std::memset(static_cast<void*>(work.get()), 0x5A, sizeof(RoomModel));
    for (auto& image : work->images) image.order = kSentinelOrder;
    for (auto& cand : work->candidates) cand.order = kSentinelOrder;
    return work;
}

int countImages(const RoomModel& work) {
    int n = 0;
    for (const auto& image : work.images)
        if (image.order != kSentinelOrder) ++n;
    return n;
}

double magnitudeDb(const BiquadCoefficients& c, double f, double fs) {
    return 20.0 * std::log10(pvbtest::biquadMagnitude(c, f, fs));
}

// Signed distance in metres, positive on the inner side of the wall; it relies on (nx, ny) being a
// unit vector.
double wallDistance(const RoomWall& w, double x, double y) { return w.nx * x + w.ny * y - w.q; }

}

TEST(RoomDesign, DefaultRoomMatchesItsGoldenValues) {
    const VbSettings settings;
    auto work = markedModel();
    const RoomDesign d = RoomModel::build(settings, *work);

    // The source and its wall images up to order 3, no wall twice running: 1 + 4 + 12 + 36 = 53.
    // Floor and ceiling add no entries here.
    EXPECT_EQ(countImages(*work), 53);
    ASSERT_EQ(d.pointCount, 4);
    const double px[] = {0, 9, 9, 0}, py[] = {0, 0, 12, 12};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(d.x[i], px[i]);
        EXPECT_DOUBLE_EQ(d.y[i], py[i]);
    }
    for (int i = 4; i < 8; ++i) EXPECT_EQ(d.x[i], 0.0);
    EXPECT_DOUBLE_EQ(d.source[0], 4.5);
    EXPECT_DOUBLE_EQ(d.source[1], 3.0);
    EXPECT_DOUBLE_EQ(d.source[2], 1.6);
    EXPECT_DOUBLE_EQ(d.listener[0], 4.5);
    EXPECT_DOUBLE_EQ(d.listener[1], 7.8);
    EXPECT_DOUBLE_EQ(d.listener[2], 1.3);
    EXPECT_NEAR(d.volume, 432.0, 1e-9);
    // Floor and ceiling make 2 * 108 = 216 and the walls 42 * 4 = 168; the volume is 108 * 4.
    EXPECT_NEAR(d.surface, 384.0, 1e-9);
    EXPECT_NEAR(d.t60[0], 1.254, 0.0005);
    EXPECT_NEAR(d.t60[1], 2.675, 0.0005);
    EXPECT_NEAR(d.t60[2], 2.008, 0.0005);
    EXPECT_EQ(d.left.count, 62);
    EXPECT_EQ(d.right.count, 62);
    // The floor reflection: image 1.6 m below the floor, path 5.608 m against 4.809 m direct.
    EXPECT_NEAR(d.left.taps[0].ms, 2.33, 0.005);
    EXPECT_EQ(d.left.taps[0].order, 1);
    // Tap times count from the arrival of the direct sound, at 343 m/s. The 2.9 m is 1.6 + 1.3,
    // the height down to the floor and up again, and 0.09 is the squared height difference of 0.3
    // m.
    EXPECT_NEAR(d.left.taps[0].ms, (std::sqrt(4.8 * 4.8 + 2.9 * 2.9) - std::sqrt(4.8 * 4.8 + 0.09)) * 1000.0 / 343.0,
                1e-9);
}

TEST(RoomDesign, DefaultDesignIsNotDefaultConstructed) {
    // An empty design holds placeholders: no taps or corners, and 0.5 s in each band. A blank tap
    // has order 1, not 0, so its order alone does not mark it as unused.
    const RoomDesign empty;
    EXPECT_EQ(empty.left.count, 0);
    EXPECT_EQ(empty.pointCount, 0);
    for (double t : empty.t60) EXPECT_EQ(t, 0.5);
    EXPECT_EQ(empty.left.taps[0].order, 1);
}

TEST(RoomDesign, ShapesGiveTheirPolygonsAndImageTrees) {
    struct Case {
        int32_t shape;
        int points;
        int images;
        double x[6];
        double y[6];
    };
    // The fan's front wall leaves out 20% of the width on each side: 1.8 to 7.2 of 9. The
    // hexagon's front and back run from 25% to 75%, with side corners at half the depth, and its
    // six walls give 1 + 6 + 30 + 150 = 187 images. The unknown shapes 3 and -1 give the shoebox.
    const Case cases[] = {
        {0, 4, 53, {0, 9, 9, 0}, {0, 0, 12, 12}},
        {1, 4, 53, {1.8, 7.2, 9, 0}, {0, 0, 12, 12}},
        {2, 6, 187, {2.25, 6.75, 9, 6.75, 2.25, 0}, {0, 0, 6, 12, 12, 6}},
        {3, 4, 53, {0, 9, 9, 0}, {0, 0, 12, 12}},
        {-1, 4, 53, {0, 9, 9, 0}, {0, 0, 12, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        VbSettings s;
        s.roomShape = c.shape;
        auto work = markedModel();
        const RoomDesign d = RoomModel::build(s, *work);
        EXPECT_EQ(countImages(*work), c.images);
        ASSERT_EQ(d.pointCount, c.points);
        for (int i = 0; i < c.points; ++i) {
            EXPECT_NEAR(d.x[i], c.x[i], 1e-12);
            EXPECT_NEAR(d.y[i], c.y[i], 1e-12);
        }
    }
    VbSettings shoebox, odd;
    odd.roomShape = 3;
    EXPECT_EQ(designRoom(odd), designRoom(shoebox));
}

TEST(RoomDesign, HexagonIsCutAtTheEarliestSixtyFourTapsPerEar) {
    VbSettings s;
    s.roomShape = 2;
    auto work = markedModel();
    const RoomDesign d = RoomModel::build(s, *work);
    ASSERT_EQ(d.left.count, 64);
    ASSERT_EQ(d.right.count, 64);

    // Every kept candidate beyond the last tap of an ear arrives no earlier than that tap.
    int candidates = 0;
    while (candidates < kRoomMaxCandidates && work->candidates[candidates].order != kSentinelOrder) ++candidates;
    // The slot after the last kept candidate may hold a dropped pair (both ears at most 0.2 ms).
    EXPECT_GT(candidates - 1, 64);
    for (int ear = 0; ear < 2; ++ear) {
        const RoomTapList& list = ear == 0 ? d.left : d.right;
        // With the list sorted, exactly 63 candidates may be strictly earlier than its last tap. A
        // 64th would be an earlier reflection that was wrongly dropped. Candidates up to 0.2 ms do
        // not count, as they do not become taps.
        const double last = list.taps[63].ms;
        int earlier = 0;
        for (int i = 0; i < candidates; ++i) {
            const double ms = work->candidates[i].delayMs[ear];
            if (ms > 0.2 && ms < last) ++earlier;
        }
        EXPECT_EQ(earlier, 63) << "ear " << ear;
    }
}

TEST(RoomDesign, MaterialTableAndUnknownIndices) {
    struct Case {
        int32_t index;
        double low, mid, high;
    };
    // Absorption in the low, mid and high band. The indices 8 and -1 lie outside the table and
    // give 0.05 in each band instead of an error.
    const Case cases[] = {{0, 0.01, 0.02, 0.03}, {1, 0.03, 0.04, 0.07}, {2, 0.10, 0.05, 0.05},
                          {3, 0.22, 0.09, 0.09}, {4, 0.25, 0.12, 0.04}, {5, 0.06, 0.37, 0.65},
                          {6, 0.35, 0.72, 0.65}, {7, 0.25, 0.90, 0.90}, {8, 0.05, 0.05, 0.05},
                          {-1, 0.05, 0.05, 0.05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const auto a = materialAbsorption(c.index);
        EXPECT_EQ(a[0], c.low);
        EXPECT_EQ(a[1], c.mid);
        EXPECT_EQ(a[2], c.high);
    }
    // All-Foam absorbs far more than all-Concrete: shorter reverberation in every band.
    VbSettings foam, concrete;
    foam.wallMaterial = foam.floorMaterial = foam.ceilingMaterial = 7;
    concrete.wallMaterial = concrete.floorMaterial = concrete.ceilingMaterial = 0;
    const RoomDesign df = designRoom(foam), dc = designRoom(concrete);
    for (int b = 0; b < 3; ++b) EXPECT_LT(df.t60[b], dc.t60[b]);
}

TEST(RoomDesign, DimensionsAndHeightsAreClamped) {
    struct Case {
        const char* name;
        double width, depth, height;
        double expectWidth, expectDepth, sourceZ, listenerZ;
    };
    // Width and depth are held to 1..100 m, a NaN width going to the lower end. A room 1 m high
    // pulls the source and the listener down to 0.7 m; the higher ones keep 1.6 and 1.3.
    const Case cases[] = {
        {"height 1 puts both at 0.7 m", 9, 12, 1, 9, 12, 0.7, 0.7},
        {"width 0.5 is used as 1 m", 0.5, 12, 4, 1, 12, 1.6, 1.3},
        {"over-large room is capped", 500, 500, 80, 100, 100, 1.6, 1.3},
        {"NaN width falls to 1 m", std::nan(""), 12, 4, 1, 12, 1.6, 1.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VbSettings s;
        s.roomWidth = c.width;
        s.roomDepth = c.depth;
        s.roomHeight = c.height;
        const RoomDesign d = designRoom(s);
        EXPECT_DOUBLE_EQ(d.x[1], c.expectWidth);
        EXPECT_DOUBLE_EQ(d.y[2], c.expectDepth);
        EXPECT_DOUBLE_EQ(d.source[2], c.sourceZ);
        EXPECT_DOUBLE_EQ(d.listener[2], c.listenerZ);
        for (int ear = 0; ear < 2; ++ear) {
            const RoomTapList& list = ear == 0 ? d.left : d.right;
            for (int i = 0; i < list.count; ++i) ASSERT_TRUE(std::isfinite(list.taps[i].ms));
        }
    }
    // Comparing whole designs shows that the clamped width is used throughout, not just for the
    // corners.
    VbSettings small, one;
    small.roomWidth = 0.5;
    one.roomWidth = 1.0;
    EXPECT_EQ(designRoom(small), designRoom(one));
}

TEST(RoomDesign, PositionsStayAMarginInsideTheWalls) {
    struct Case {
        const char* name;
        int32_t shape;
        double width, depth, fx, fy;
    };
    const Case cases[] = {
        {"shoebox front-left corner", 0, 9, 12, 0, 0},
        {"shoebox back-right corner", 0, 9, 12, 1, 1},
        {"small shoebox corner, margin 0.2", 0, 2, 3, 0, 1},
        {"fan front-left corner", 1, 9, 12, 0, 0},
        {"fan front-right corner", 1, 9, 12, 1, 0},
        {"hexagon left vertex", 2, 9, 12, 0, 0.5},
        {"fractions beyond 0..1", 0, 9, 12, -3, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomPoint points[8];
        RoomWall walls[8];
        const int n = roomFloorPlan(c.shape, c.width, c.depth, points, walls);
        // A tenth of the shorter side, at most 0.3 m: 0.3 for 9 by 12 and 0.2 for 2 by 3.
        const double margin = std::min(0.1 * std::min(c.width, c.depth), 0.3);
        const RoomPoint p = clampIntoRoom(c.fx, c.fy, c.width, c.depth, walls, n);
        // Each wall is checked, as pulling a point away from one slanted wall could push it
        // towards another.
        for (int j = 0; j < n; ++j) EXPECT_GE(wallDistance(walls[j], p.x, p.y), margin - 1e-9) << "wall " << j;
    }
    RoomPoint points[8];
    RoomWall walls[8];
    const int n = roomFloorPlan(0, 9, 12, points, walls);
    const RoomPoint corner = clampIntoRoom(1, 1, 9, 12, walls, n);
    EXPECT_NEAR(corner.x, 8.7, 1e-12);
    EXPECT_NEAR(corner.y, 11.7, 1e-12);
    // Arguments are evaluated before the call, so the inner roomFloorPlan has replaced the walls
    // with those of the small room by the time clampIntoRoom reads them.
    const RoomPoint small = clampIntoRoom(0, 1, 2, 3, walls, roomFloorPlan(0, 2, 3, points, walls));
    EXPECT_NEAR(small.x, 0.2, 1e-12);
    EXPECT_NEAR(small.y, 2.8, 1e-12);
}

TEST(RoomDesign, ListenerOnTheSourceFacesTheFrontWall) {
    VbSettings s;
    s.sourceX = s.listenerX = 0.3;  // 2.7 m from the x = 0 wall, 6.3 m from the other
    s.sourceY = s.listenerY = 0.5;
    const RoomDesign d = designRoom(s);
    const double r0 = 0.3;  // the height difference 1.6 - 1.3
    const double k = 1000.0 / 343.0;
    // Floor reflection straight below: 2.9 m path, no lateral part, both ears at once.
    EXPECT_NEAR(d.left.taps[0].ms, (2.9 - r0) * k, 1e-9);
    EXPECT_NEAR(d.right.taps[0].ms, (2.9 - r0) * k, 1e-9);
    // Facing -y, the x = 0 wall is on the listener's right: the right ear hears it first.
    const double dist = std::sqrt(5.4 * 5.4 + 0.09);
    // The image is 2 * 2.7 = 5.4 m to the side, negative meaning the listener's right. The value
    // is nearly -1, so each ear is shifted by almost the full offset: from a base of about 14.89
    // ms, the left ear hears it at 15.14 and the right at 14.65.
    const double lateral = -5.4 / dist;
    const double base = (dist - r0) * k;
    auto hasTap = [](const RoomTapList& list, double ms) {
        for (int i = 0; i < list.count; ++i)
            if (std::fabs(list.taps[i].ms - ms) < 1e-9 && list.taps[i].order == 1) return true;
        return false;
    };
    EXPECT_TRUE(hasTap(d.left, base - 0.24781341107871724 * lateral));
    EXPECT_TRUE(hasTap(d.right, base + 0.24781341107871724 * lateral));
}

TEST(RoomDesign, SameSettingsGiveIdenticalDesignsWhateverTheWorkHeld) {
    VbSettings s;
    s.roomShape = 1;
    s.roomWidth = 17.5;
    s.sourceX = 0.31;
    s.listenerY = 0.8;
    auto clean = std::make_unique<RoomModel>();
    auto dirty = markedModel();
    const RoomDesign a = RoomModel::build(s, *clean);
    // This build meets the leftovers of the first, and the next one the marker bytes. Equal
    // results show that a build does not depend on what the storage held before.
    const RoomDesign b = RoomModel::build(s, *clean);
    const RoomDesign c = RoomModel::build(s, *dirty);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a, designRoom(s));
    // Fields other than the room are ignored.
    VbSettings other = s;
    other.decay = 9.0;
    other.roomDesigner = true;
    other.algorithm = 3;
    EXPECT_EQ(designRoom(other), a);
}

TEST(RoomDesign, TapListsAreSortedBoundedAndCarryUnitEnergy) {
    struct Case {
        const char* name;
        int32_t shape;
        double w, d, h, sx, sy, lx, ly;
        int32_t wall, floor, ceiling;
    };
    // The tiny box puts both points into opposite corners, where the margin of 0.1 m pulls them
    // in, and its ceiling index 9 is unknown and absorbs 0.05.
    const Case cases[] = {
        {"default", 0, 9, 12, 4, 0.5, 0.25, 0.5, 0.65, 2, 3, 2},
        {"fan, foam walls", 1, 20, 30, 8, 0.2, 0.1, 0.7, 0.9, 7, 5, 6},
        {"hexagon hall", 2, 40, 60, 20, 0.5, 0.2, 0.4, 0.7, 0, 0, 0},
        {"tiny box", 0, 1, 1, 1, 0, 0, 1, 1, 4, 1, 9},
        {"same spot", 0, 9, 12, 4, 0.5, 0.5, 0.5, 0.5, 2, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VbSettings s;
        s.roomShape = c.shape;
        s.roomWidth = c.w;
        s.roomDepth = c.d;
        s.roomHeight = c.h;
        s.sourceX = c.sx;
        s.sourceY = c.sy;
        s.listenerX = c.lx;
        s.listenerY = c.ly;
        s.wallMaterial = c.wall;
        s.floorMaterial = c.floor;
        s.ceilingMaterial = c.ceiling;
        const RoomDesign d = designRoom(s);
        // Collected over both ears, as spanMs is the latest tap of either.
        double span = 0.0;
        for (int ear = 0; ear < 2; ++ear) {
            const RoomTapList& list = ear == 0 ? d.left : d.right;
            ASSERT_GT(list.count, 0);
            ASSERT_LE(list.count, 64);
            double energy = 0.0;
            for (int i = 0; i < list.count; ++i) {
                const RoomTap& t = list.taps[i];
                EXPECT_GT(t.ms, 0.2);
                if (i > 0) {
                    EXPECT_GE(t.ms, list.taps[i - 1].ms);
                }
                EXPECT_GE(t.order, 1);
                EXPECT_LE(t.order, 3);
                EXPECT_EQ(t.filterClass, roomFilterClass(t.lowDb, t.highDb));
                energy += t.gain * t.gain;
                span = std::max(span, t.ms);
            }
            // Gains are scaled per ear so that their squares sum to 1, which makes the total
            // energy independent of the number and strength of the reflections.
            EXPECT_NEAR(energy, 1.0, 1e-12);
            // Unused slots must be blank, or designs with equal taps could compare unequal.
            for (int i = list.count; i < 64; ++i) EXPECT_EQ(list.taps[i], RoomTap{});
        }
        EXPECT_EQ(d.spanMs, span);
        for (double t : d.t60) {
            EXPECT_GE(t, 0.1);
            EXPECT_LE(t, 20.0);
        }
    }
}

TEST(RoomDesign, ColourClassesPickTheNearestShelvesLowerOnTies) {
    struct Case {
        double lowDb, highDb;
        int32_t filterClass;
    };
    // The class is 5 * low shelf index + high shelf index, so 4 / -12 gives 2 * 5 + 3 = 13. Levels
    // beyond the shelves take the end ones, as 20 / -30 does with 3 * 5 + 4 = 19, and a level
    // halfway between two goes to the lower index, as -1.25 / 0.75 does.
    const Case cases[] = {
        {-2.5, 1.5, 0},   {0.0, 0.0, 6},    {-1.25, 0.75, 0}, {2.0, -2.0, 6},  {7.0, -6.5, 12},
        {20.0, -30.0, 19}, {-40.0, 9.0, 0}, {4.0, -12.0, 13}, {10.0, -9.0, 18}, {-0.2, -0.1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lowDb << " / " << c.highDb);
        EXPECT_EQ(roomFilterClass(c.lowDb, c.highDb), c.filterClass);
    }
}

TEST(RoomDesign, ColourClassShelvesHaveTheirGainsAndCorners) {
    struct Case {
        int32_t filterClass;
        double fs;
        double highCorner;
    };
    // The high corner is 3000 Hz, but at most 0.4 * fs. At a rate of 6000 Hz it would sit right at
    // half the rate, so it moves to 2400, while 8000 Hz allows 3200 and leaves it alone.
    const Case cases[] = {{19, 48000, 3000}, {0, 44100, 3000}, {12, 96000, 3000}, {8, 6000, 2400}, {15, 8000, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.filterClass << " at " << c.fs);
        BiquadCoefficients low, high;
        designRoomClassShelves(c.filterClass, c.fs, low, high);
        const double lowDb = kRoomClassLowDb[c.filterClass / 5];
        const double highDb = kRoomClassHighDb[c.filterClass % 5];
        EXPECT_NEAR(magnitudeDb(low, 0.0, c.fs), lowDb, 1e-9);
        // A shelf reaches half its gain in dB at its corner, here 300 Hz, and its full gain at the
        // end of the band: 0 Hz for the low one, half the rate for the high one.
        EXPECT_NEAR(magnitudeDb(low, 300.0, c.fs), lowDb / 2, 1e-9);
        EXPECT_NEAR(magnitudeDb(high, c.fs / 2, c.fs), highDb, 1e-9);
        EXPECT_NEAR(magnitudeDb(high, c.highCorner, c.fs), highDb / 2, 1e-9);
    }
}

TEST(RoomDesign, BuildAllocatesNothing) {
    auto work = std::make_unique<RoomModel>();
    VbSettings s;
    s.roomShape = 2;
    pvbtest::AllocCounts counts;
    {
        pvbtest::AllocScope scope;
        const RoomDesign d = RoomModel::build(s, *work);
        // Read before the scope ends and before any message is put together, so the count covers
        // the build. The model is created outside the scope for the same reason.
        counts = scope.counts();
        EXPECT_EQ(d.left.count, 64);
    }
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees";
}
