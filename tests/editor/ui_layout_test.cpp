/*
 * Checks the arithmetic that turns a requested editor size, a display scale and the monitor's work
 * area into logical and physical window sizes. Tables of worked numbers go through fitLayout and
 * physicalBounds, and the smaller conversions are checked directly. An available extent of 0 means
 * that no work area is known and sets no limit. The tests share no state.
 */
#include <gtest/gtest.h>

#include "editor/ui_layout.h"

namespace {

using namespace PellionVB;

TEST(UiLayout, FitRuleFollowsTheWorkedCases) {
    struct Case {
        const char* name;
        int32_t workWidth, workHeight;
        double scale;
        bool automatic;
        int32_t width, height;
        UiLayout expected;
    };
    // At 1024x600 and scale 2.0 the available area is 904x480: 480 / 560 is 0.857, cut to 0.85,
    // then 904 / 0.85 gives 1063 logical, and 1063 * 0.85 rounds to 904 physical. The automatic
    // scale stops at 0.75 even if the window then exceeds the area.
    const Case cases[] = {
        {"no work area read", 0, 0, 1.0, true, 1240, 660, {1.0, 1240, 660, 1240, 660}},
        {"1366x728 at 96 dpi", 1366, 728, 1.0, true, 1240, 660, {1.0, 1240, 608, 1240, 608}},
        {"1920x1040 at 144 dpi", 1920, 1040, 1.5, true, 1240, 660, {1.5, 1200, 613, 1800, 920}},
        {"1024x600 at 192 dpi", 1024, 600, 2.0, true, 1240, 660, {0.85, 1063, 564, 904, 479}},
        {"tiny area, automatic", 200, 150, 1.0, true, 1240, 660, {0.75, 960, 560, 720, 420}},
        {"fixed 2.0 on 1366x728", 1366, 728, 2.0, false, 1240, 660, {2.0, 960, 560, 1920, 1120}},
        {"largest request", 0, 0, 1.0, true, 100000, 100000, {1.0, 3840, 2400, 3840, 2400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UiLayout l = fitLayout(c.width, c.height, c.scale, availableExtent(c.workWidth),
                                     availableExtent(c.workHeight), c.automatic);
        EXPECT_DOUBLE_EQ(l.scale, c.expected.scale);
        EXPECT_EQ(l.logicalWidth, c.expected.logicalWidth);
        EXPECT_EQ(l.logicalHeight, c.expected.logicalHeight);
        EXPECT_EQ(l.physicalWidth, c.expected.physicalWidth);
        EXPECT_EQ(l.physicalHeight, c.expected.physicalHeight);
    }
}

TEST(UiLayout, AvailableAreaKeepsTheMarginAndAtLeastOnePixel) {
    EXPECT_EQ(availableExtent(0), 0);
    EXPECT_EQ(availableExtent(-5), 0);
    // 100 is less than the margin of 120, yet the result is 1, because 0 would read as an unknown
    // area.
    EXPECT_EQ(availableExtent(100), 1);
    EXPECT_EQ(availableExtent(1920), 1800);
}

TEST(UiLayout, SizeBoundsAtAScale) {
    struct Case {
        double scale;
        UiSizeBounds expected;
    };
    // The minimum is 960x560 times the scale. The maximum is 3840x2400 times the scale, capped at
    // 3840x2400, so 1.25 does not give 4800.
    const Case cases[] = {
        {1.25, {1200, 700, 3840, 2400}},
        {4.0, {3840, 2240, 3840, 2400}},
        {0.75, {720, 420, 2880, 1800}},
        {1.0, {960, 560, 3840, 2400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const UiSizeBounds b = physicalBounds(c.scale);
        EXPECT_EQ(b.minWidth, c.expected.minWidth);
        EXPECT_EQ(b.minHeight, c.expected.minHeight);
        EXPECT_EQ(b.maxWidth, c.expected.maxWidth);
        EXPECT_EQ(b.maxHeight, c.expected.maxHeight);
    }
}

TEST(UiLayout, FitScaleAndLogicalMaxima) {
    EXPECT_DOUBLE_EQ(fitScale(availableExtent(1920), availableExtent(1040)), 1.64);
    EXPECT_DOUBLE_EQ(fitScale(0, 0), 4.0);
    EXPECT_EQ(maxLogicalWidth(1.5), 2560);
    EXPECT_EQ(maxLogicalHeight(1.5), 1600);
    EXPECT_EQ(maxLogicalWidth(0.75), 3840);
    EXPECT_EQ(maxLogicalHeight(0.75), 2400);
    EXPECT_DOUBLE_EQ(scaleFromDpi(0), 1.0);
    EXPECT_DOUBLE_EQ(scaleFromDpi(144), 1.5);
    EXPECT_DOUBLE_EQ(scaleFromDpi(960), 4.0);
}

}
