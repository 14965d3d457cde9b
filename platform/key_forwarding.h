#pragma once
#include <cstdint>

namespace PellionVB {

// One key event the page did not use, with the page's Windows virtual-key code (1..254).
struct HostKeyEvent {
    uint32_t virtualKey = 0;
    bool down = false;
    bool extended = false;
    bool repeat = false;
    bool alt = false;
    bool ctrl = false;
};

// Posts the key to the parent of the browser's window (the host's editor window), never waiting for the
// host to handle it. window is the browser's native window handle (an X11 window id on Linux). False when
// there is no window or parent, the key has no native form, or posting failed.
bool postKeyToHostWindow(void* window, const HostKeyEvent& key);

}
