/*
 * Stateless arithmetic between logical page units and physical pixels, where physical is logical
 * times scale. availableExtent turns a work area into usable space, and fitLayout chooses scale
 * and size within it and the fixed limits. An extent of 0 means unknown and leaves only the fixed
 * limits.
 */
#include "editor/ui_layout.h"

#include <algorithm>
#include <cmath>

namespace PellionVB {
namespace {

// Absorbs rounding errors before floor and ceil: 1.15 * 100 is slightly below 115 in a double and
// would otherwise drop to 114.
constexpr double kTolerance = 1e-9;

int32_t fittedArea(int32_t available, int32_t largest) {
    return available > 0 ? std::min(available, largest) : largest;
}

// The scale at which the minimum page just fills the area.
double fillScale(double areaWidth, double areaHeight) {
    // The tighter direction decides: 1800 x 960 gives min(1.714, 1.875) = 1.714.
    return std::min(areaHeight / kUiMinLogicalHeight, areaWidth / kUiMinLogicalWidth);
}

// Rounds down, not to nearest, so the minimum page still fits at the result.
double hundredthsAtMost(double scale) { return std::floor(scale * 100.0 + kTolerance) / 100.0; }

}

int32_t availableExtent(int32_t workArea) {
    // The lower limit of 1 keeps a tiny work area distinct from 0, the unknown one.
    return workArea <= 0 ? 0 : std::max(workArea - kUiWorkAreaMargin, 1);
}

double fitScale(int32_t availableWidth, int32_t availableHeight) {
    return hundredthsAtMost(fillScale(fittedArea(availableWidth, kUiMaxPhysicalWidth),
                                      fittedArea(availableHeight, kUiMaxPhysicalHeight)));
}

// For example, 1240 x 660 at scale 2 in 1800 x 960, automatic: the scale drops to 1.71, the page
// to 1052 x 561 and the window to 1799 x 959.
UiLayout fitLayout(int32_t width, int32_t height, double scale, int32_t availableWidth, int32_t availableHeight,
                   bool automatic) {
    const double aw = fittedArea(availableWidth, kUiMaxPhysicalWidth);
    const double ah = fittedArea(availableHeight, kUiMaxPhysicalHeight);
    if (automatic) {
        const double fit = fillScale(aw, ah);
        // At the 0.75 limit the minimum page may be larger than the area.
        if (scale > fit) scale = std::max(hundredthsAtMost(fit), kUiLowestFitScale);
    }
    UiLayout layout;
    layout.scale = scale;
    const int32_t fitWidth = static_cast<int32_t>(std::floor(aw / scale + kTolerance));
    const int32_t fitHeight = static_cast<int32_t>(std::floor(ah / scale + kTolerance));
    layout.logicalWidth = std::max(
        kUiMinLogicalWidth, std::min(std::clamp(width, kUiMinLogicalWidth, kUiMaxLogicalWidth), fitWidth));
    layout.logicalHeight = std::max(
        kUiMinLogicalHeight, std::min(std::clamp(height, kUiMinLogicalHeight, kUiMaxLogicalHeight), fitHeight));
    layout.physicalWidth =
        static_cast<int32_t>(std::min(std::lround(layout.logicalWidth * scale), long{kUiMaxPhysicalWidth}));
    layout.physicalHeight =
        static_cast<int32_t>(std::min(std::lround(layout.logicalHeight * scale), long{kUiMaxPhysicalHeight}));
    return layout;
}

double scaleFromDpi(int32_t dpi) { return dpi == 0 ? 1.0 : normalizeAutoScale(dpi / kUiDpiOfScaleOne); }

UiSizeBounds physicalBounds(double scale) {
    UiSizeBounds b;
    // Minimums round up and maximums down, so a permitted window stays within the logical limits.
    // Scale 1.5 gives 1440 x 840 up to 3840 x 2400.
    b.minWidth = static_cast<int32_t>(std::ceil(scale * kUiMinLogicalWidth - kTolerance));
    b.minHeight = static_cast<int32_t>(std::ceil(scale * kUiMinLogicalHeight - kTolerance));
    b.maxWidth = std::min(static_cast<int32_t>(std::floor(scale * kUiMaxLogicalWidth + kTolerance)), kUiMaxPhysicalWidth);
    b.maxHeight =
        std::min(static_cast<int32_t>(std::floor(scale * kUiMaxLogicalHeight + kTolerance)), kUiMaxPhysicalHeight);
    // Above scale 4 the minimum width exceeds the pixel limit; raising the maximum keeps the range
    // valid for std::clamp.
    b.maxWidth = std::max(b.maxWidth, b.minWidth);
    b.maxHeight = std::max(b.maxHeight, b.minHeight);
    return b;
}

// At scale 2 this gives 1920, and maxLogicalHeight gives 1200.
int32_t maxLogicalWidth(double scale) {
    return std::min(static_cast<int32_t>(std::floor(kUiMaxPhysicalWidth / scale + kTolerance)), kUiMaxLogicalWidth);
}

int32_t maxLogicalHeight(double scale) {
    return std::min(static_cast<int32_t>(std::floor(kUiMaxPhysicalHeight / scale + kTolerance)), kUiMaxLogicalHeight);
}

}
