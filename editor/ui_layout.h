#pragma once
#include <cstdint>

#include "plugin/ui_size.h"

namespace PellionVB {

inline constexpr int32_t kUiMinLogicalWidth = 960;
inline constexpr int32_t kUiMaxLogicalWidth = 3840;
inline constexpr int32_t kUiMinLogicalHeight = 560;
inline constexpr int32_t kUiMaxLogicalHeight = 2400;
inline constexpr int32_t kUiDefaultWidth = 1240;
inline constexpr int32_t kUiDefaultHeight = 660;
inline constexpr int32_t kUiMaxPhysicalWidth = 3840;
inline constexpr int32_t kUiMaxPhysicalHeight = 2400;
// Kept free of the monitor's work area in each direction.
inline constexpr int32_t kUiWorkAreaMargin = 120;
inline constexpr double kUiLowestFitScale = 0.75;
inline constexpr double kUiDpiOfScaleOne = 96.0;

// Scale, page size in logical units and window size in pixels.
struct UiLayout {
    double scale = 1.0;
    int32_t logicalWidth = kUiDefaultWidth;
    int32_t logicalHeight = kUiDefaultHeight;
    int32_t physicalWidth = kUiDefaultWidth;
    int32_t physicalHeight = kUiDefaultHeight;
};

// Work area minus the margin, at least 1; 0 when no work area is known.
int32_t availableExtent(int32_t workArea);
// Fits the requested logical size at the scale into the available area (0: none known). Automatic
// mode may lower the scale, never below 0.75; the logical size shrinks to fit but not below the minimum.
UiLayout fitLayout(int32_t width, int32_t height, double scale, int32_t availableWidth, int32_t availableHeight,
                   bool automatic);
// The largest scale at which the minimum page fits the available area, in hundredths.
double fitScale(int32_t availableWidth, int32_t availableHeight);
// Scale 1.0 for DPI 0, else normalizeAutoScale of DPI / 96.
double scaleFromDpi(int32_t dpi);

struct UiSizeBounds {
    int32_t minWidth, minHeight, maxWidth, maxHeight;
};
// The physical sizes the host may give the window at the scale.
UiSizeBounds physicalBounds(double scale);
// The largest logical size whose physical size stays within 3840 x 2400 at the scale.
int32_t maxLogicalWidth(double scale);
int32_t maxLogicalHeight(double scale);

}
