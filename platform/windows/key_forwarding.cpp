/*
 * Posts a key event to a window's parent as a keyboard message with rebuilt lParam bits; true
 * means queued, not handled.
 */
#include "platform/key_forwarding.h"

#include <windows.h>

namespace PellionVB {

bool postKeyToHostWindow(void* window, const HostKeyEvent& key) {
    if (!window || key.virtualKey < 1 || key.virtualKey > 254) return false;
    HWND target = GetAncestor(static_cast<HWND>(window), GA_PARENT);
    if (!target || target == GetDesktopWindow()) return false;
    const UINT scan = MapVirtualKeyW(key.virtualKey, MAPVK_VK_TO_VSC) & 0xFF;
    // The low word is the repeat count, with the scan code above it: Enter, scan code 0x1C, gives
    // 0x1C0001.
    uint32_t lParam = 1 | (scan << 16);
    if (key.extended) lParam |= 1u << 24;
    if (key.alt) lParam |= 1u << 29;
    // Bit 30 says the key was already down, which a release implies.
    if (!key.down || key.repeat) lParam |= 1u << 30;
    if (!key.down) lParam |= 1u << 31;
    // Ctrl+Alt, which is how AltGr arrives, stays an ordinary key message.
    const bool system = (key.alt && !key.ctrl) || key.virtualKey == VK_F10;
    const UINT message = system ? (key.down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (key.down ? WM_KEYDOWN : WM_KEYUP);
    return PostMessageW(target, message, key.virtualKey, static_cast<LPARAM>(lParam)) != 0;
}

}
