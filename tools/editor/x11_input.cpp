/*
 * Sends synthetic mouse and keyboard events over its own X connection. When no display opens or
 * the server lacks XTest, display stays null and click, type and key return false. Both type and
 * key end in tap, which maps a keysym to a key and presses it, with settle spacing the steps.
 */
#include "tools/editor/x11_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

namespace pvbeditor {
namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// Input events a little apart, as typing is.
void settle(Display* d) {
    // The sync returns once the server has handled the events; the 15 ms then leave the receiving
    // program time to react.
    XSync(d, False);
    usleep(15000);
}

}

X11Input::X11Input() {
    Display* d = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (d && !XTestQueryExtension(d, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        d = nullptr;
    }
    display = d;
}

X11Input::~X11Input() {
    if (display) XCloseDisplay(dpy(display));
}

bool X11Input::click(unsigned long window, int x, int y) {
    if (!display) return false;
    Display* d = dpy(display);
    Window child;
    int rx = 0, ry = 0;
    // XTest moves the pointer in root coordinates, so the window's point is translated first.
    if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rx, &ry, &child)) return false;
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    settle(d);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    settle(d);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    settle(d);
    return true;
}

// Callers check display first.
bool X11Input::tap(unsigned long keysym) {
    Display* d = dpy(display);
    const KeyCode code = XKeysymToKeycode(d, keysym);
    // No key on the current layout gives this keysym.
    if (code == 0) return false;
    // Upper-case letters and shifted signs need Shift on the keyboard's usual layout.
    const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != keysym;
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    // For 'A' the key's unshifted keysym is 'a', so Shift goes down before the key and up after
    // it.
    if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    settle(d);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
    settle(d);
    return true;
}

bool X11Input::type(const std::string& text) {
    if (!display) return false;
    // A failed character makes the result false but doesn't stop the rest; skipped characters
    // don't count as failures.
    bool all = true;
    for (char c : text) {
        if (c < 0x20 || c > 0x7E) continue;
        // Latin-1 keysyms equal the character codes.
        all = tap(static_cast<unsigned long>(static_cast<unsigned char>(c))) && all;
    }
    return all;
}

bool X11Input::key(const std::string& name) {
    if (!display) return false;
    const KeySym keysym = XStringToKeysym(name.c_str());
    return keysym != NoSymbol && tap(keysym);
}

}
