#pragma once
#include <cstdint>

namespace PellionVB {

// Monitor readings for the editor's size. Windows are the platform's native handles (an X window id
// on Linux). A DPI of 0 means unknown; work-area outputs keep their values when it cannot be read.
struct PointerMonitor {
    int32_t dpi = 0;
    int32_t workWidth = 0;
    int32_t workHeight = 0;
};
// The monitor under the mouse pointer (the primary one when the pointer cannot be found).
PointerMonitor pointerMonitor();
// The work area of the monitor nearest to the window; false when it cannot be read.
bool windowWorkArea(void* window, int32_t& width, int32_t& height);
int32_t windowDpi(void* window);

}
