/*
 * Replays a key event as a synthetic X event on the parent of a given window. The virtual-key code
 * is turned into a keysym first, so a key without one never costs a connection. A display
 * connection opened for the one call then maps the keysym to a keycode and sends the event. Each
 * step that fails gives false.
 */
#include "platform/key_forwarding.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdint>

namespace PellionVB {

namespace {

// The keysym of a Windows virtual-key code, NoSymbol for keys without an X form here.
KeySym keysymForVirtualKey(uint32_t vk, bool extended) {
    // The letter keysyms are contiguous, so 'C' gives XK_a + 2, which is XK_c.
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);  // F1..F24
    switch (vk) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    // The extended flag tells the keypad's Enter from the main one, and below it the right Control
    // and Alt from the left.
    case 0x0D: return extended ? XK_KP_Enter : XK_Return;
    case 0x10: return XK_Shift_L;
    case 0x11: return extended ? XK_Control_R : XK_Control_L;
    case 0x12: return extended ? XK_Alt_R : XK_Alt_L;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case 0x25: return XK_Left;
    case 0x26: return XK_Up;
    case 0x27: return XK_Right;
    case 0x28: return XK_Down;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0x5B: return XK_Super_L;
    case 0x5C: return XK_Super_R;
    case 0xA0: return XK_Shift_L;
    case 0xA1: return XK_Shift_R;
    case 0xA2: return XK_Control_L;
    case 0xA3: return XK_Control_R;
    case 0xA4: return XK_Alt_L;
    case 0xA5: return XK_Alt_R;
    default: return NoSymbol;
    }
}

// The parent of the window, or None when it has none or it is the root window.
Window parentWindow(Display* display, Window window) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return None;
    // Xlib allocates the child list even though only the parent is wanted here.
    if (children != nullptr) XFree(children);
    return parent == root ? None : parent;
}

// With errors swallowed, a request on a dead window just returns its zero status to the caller.
int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

bool sendKey(Display* display, Window window, KeySym keysym, const HostKeyEvent& key) {
    const Window target = parentWindow(display, window);
    if (target == None) return false;
    const KeyCode code = XKeysymToKeycode(display, keysym);
    // Zero means that no key in the server's current mapping yields the keysym.
    if (code == 0) return false;

    XKeyEvent event{};
    event.type = key.down ? KeyPress : KeyRelease;
    event.display = display;
    event.window = target;
    event.root = DefaultRootWindow(display);
    event.subwindow = None;
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = code;
    // Alt and Control held together give 8 | 4 = 12.
    event.state = (key.alt ? Mod1Mask : 0u) | (key.ctrl ? ControlMask : 0u);
    const long mask = key.down ? KeyPressMask : KeyReleaseMask;
    // With propagation on, an event that no client selected on the parent climbs to its ancestors.
    const Status sent = XSendEvent(display, target, True, mask, reinterpret_cast<XEvent*>(&event));
    // XSendEvent only queues the request. The round trip delivers it and brings in any error while
    // the ignoring handler is still set.
    XSync(display, False);
    return sent != 0;
}

}

bool postKeyToHostWindow(void* window, const HostKeyEvent& key) {
    if (window == nullptr) return false;
    const KeySym keysym = keysymForVirtualKey(key.virtualKey, key.extended);
    if (keysym == NoSymbol) return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    // A window that is gone must give false, not the default handler's exit.
    const auto previous = XSetErrorHandler(ignoreXErrors);
    const bool sent = sendKey(display, static_cast<Window>(reinterpret_cast<uintptr_t>(window)), keysym, key);
    XCloseDisplay(display);
    // The handler is process-wide and closing can still raise errors, so the previous one comes
    // back only after the close.
    XSetErrorHandler(previous);
    return sent;
}

}
