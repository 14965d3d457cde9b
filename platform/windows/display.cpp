/*
 * Answers how much room there is and at what DPI, for the monitor at the pointer or the one
 * nearest a given window. The pointer query falls back when a step fails: to the primary monitor,
 * the system DPI and a work area of zero. The window queries report failure instead, as false or
 * 0.
 */
#include "platform/display.h"

#include <windows.h>
#include <shellscalingapi.h>

namespace PellionVB {

namespace {

// The monitor's work area; false (outputs untouched) for a null monitor or when it cannot be read.
bool monitorWorkArea(HMONITOR monitor, int32_t& width, int32_t& height) {
    if (!monitor) return false;
    MONITORINFO info{};
    info.cbSize = sizeof info;  // 40
    if (!GetMonitorInfoW(monitor, &info)) return false;
    // The work area leaves out the taskbar: a 1920 by 1080 screen with a 40-pixel bar at the
    // bottom gives 1920 by 1040.
    width = info.rcWork.right - info.rcWork.left;
    height = info.rcWork.bottom - info.rcWork.top;
    return true;
}

}  // namespace

PointerMonitor pointerMonitor() {
    POINT cursor{};
    HMONITOR monitor = GetCursorPos(&cursor) ? MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST)
                                             : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    PointerMonitor out;
    UINT dpiX = 0, dpiY = 0;
    // The effective DPI is the same on both axes, so dpiX is enough.
    if (monitor && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) && dpiX != 0)
        out.dpi = static_cast<int32_t>(dpiX);
    else
        out.dpi = static_cast<int32_t>(GetDpiForSystem());
    if (!monitorWorkArea(monitor, out.workWidth, out.workHeight)) out.workWidth = out.workHeight = 0;
    return out;
}

bool windowWorkArea(void* window, int32_t& width, int32_t& height) {
    if (!window) return false;
    return monitorWorkArea(MonitorFromWindow(static_cast<HWND>(window), MONITOR_DEFAULTTONEAREST), width, height);
}

int32_t windowDpi(void* window) { return window ? static_cast<int32_t>(GetDpiForWindow(static_cast<HWND>(window))) : 0; }

}
