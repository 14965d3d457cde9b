/*
 * Reads DPI and work areas from the X server, opening a connection for each query and closing it
 * on return. A query reduces the pointer or window to a point in root coordinates, picks the
 * monitor at or nearest to it, and clips that monitor to the desktop's work area. DPI comes from
 * the resource database and is the same for every monitor. Without a display, the queries report 0
 * or false.
 */
#include "platform/display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace PellionVB {
namespace {

struct Rect {
    long x = 0, y = 0, width = 0, height = 0;
};

// A private connection for each reading: the host's own X connection is never touched.
class Connection {
public:
    Connection() : display(XOpenDisplay(nullptr)) {}
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Display* display;
};

// Xft.dpi from the resource database, else 96.
int32_t resourceDpi(Display* d) {
    const char* resources = XResourceManagerString(d);
    if (!resources) return 96;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    int32_t dpi = 96;
    char* type = nullptr;
    XrmValue value{};
    // value.addr points into the database, so it has to be parsed before the database is
    // destroyed.
    if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const double v = std::atof(value.addr);
        // Text that is not a number parses as 0, falls outside the range and leaves 96.
        if (v >= 24 && v <= 960) dpi = static_cast<int32_t>(std::lround(v));
    }
    if (db) XrmDestroyDatabase(db);
    return dpi;
}

std::vector<Rect> monitors(Display* d) {
    std::vector<Rect> out;
    const Window root = DefaultRootWindow(d);
    int event = 0, error = 0;
    if (XRRQueryExtension(d, &event, &error)) {
        int count = 0;
        // True asks for active monitors only.
        if (XRRMonitorInfo* info = XRRGetMonitors(d, root, True, &count)) {
            for (int i = 0; i < count; ++i) out.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
            XRRFreeMonitors(info);
        }
    }
    // Without RandR monitors the whole screen stands in, so the list is never empty; workAreaAt
    // relies on that when it takes front().
    if (out.empty()) out.push_back({0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))});
    return out;
}

// _NET_WORKAREA of the current desktop, where a window manager sets it.
bool netWorkArea(Display* d, Rect& area) {
    const Window root = DefaultRootWindow(d);
    long desktop = 0;
    Atom type;
    int format;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // True means look up only: if no client has created the atom, the result is None and desktop
    // stays 0.
    const Atom current = XInternAtom(d, "_NET_CURRENT_DESKTOP", True);
    if (current != None && XGetWindowProperty(d, root, current, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                              &after, &data) == Success && data) {
        // Xlib hands out format 32 items as an array of long, even where long has 64 bits.
        if (format == 32 && items == 1) desktop = reinterpret_cast<long*>(data)[0];
        XFree(data);
        data = nullptr;
    }
    const Atom workarea = XInternAtom(d, "_NET_WORKAREA", True);
    if (workarea == None || XGetWindowProperty(d, root, workarea, 0, 1024, False, XA_CARDINAL, &type, &format, &items,
                                               &after, &data) != Success || !data)
        return false;
    bool found = false;
    // Each desktop has four values: x, y, width and height. Desktop 2 uses items 8 to 11, so at
    // least 12 must have arrived.
    if (format == 32 && desktop >= 0 && static_cast<unsigned long>(desktop * 4 + 3) < items) {
        const long* v = reinterpret_cast<long*>(data) + desktop * 4;
        area = {v[0], v[1], v[2], v[3]};
        found = area.width > 0 && area.height > 0;
    }
    XFree(data);
    return found;
}

// The monitor containing the point, else the nearest, clipped by the work area.
Rect workAreaAt(Display* d, long px, long py) {
    const std::vector<Rect> all = monitors(d);
    const Rect* best = &all.front();
    long bestDistance = -1;
    for (const Rect& m : all) {
        // Zero inside the monitor, else the distance to its nearest pixel column: for x 0 and
        // width 1920, a point at 1919 gives 0 and one at 2000 gives 81.
        const long dx = px < m.x ? m.x - px : (px >= m.x + m.width ? px - (m.x + m.width - 1) : 0);
        const long dy = py < m.y ? m.y - py : (py >= m.y + m.height ? py - (m.y + m.height - 1) : 0);
        const long distance = dx * dx + dy * dy;
        // The strict comparison keeps the first monitor in the list on a tie, as with mirrored
        // outputs.
        if (bestDistance < 0 || distance < bestDistance) {
            best = &m;
            bestDistance = distance;
        }
    }
    Rect area = *best;
    Rect work;
    if (netWorkArea(d, work)) {
        const long left = std::max(area.x, work.x), top = std::max(area.y, work.y);
        const long right = std::min(area.x + area.width, work.x + work.width);
        const long bottom = std::min(area.y + area.height, work.y + work.height);
        // A 1920x1080 monitor at 0,0 and a work area of 3840x1050 at 0,30 give 1920x1050 at 0,30.
        // If the two do not overlap, the full monitor is kept.
        if (right > left && bottom > top) area = {left, top, right - left, bottom - top};
    }
    return area;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The window's centre in root coordinates.
bool windowCentre(Display* d, Window w, long& x, long& y) {
    XWindowAttributes attributes{};
    // Xlib's default handler ends the process on an error such as a window that no longer exists.
    // The handler is process-wide, so the previous one is put back below.
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(ignoreErrors);
    bool ok = XGetWindowAttributes(d, w, &attributes) != 0;
    Window child;
    int rx = 0, ry = 0;
    if (ok) ok = XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &rx, &ry, &child) != 0;
    // Flushes the requests and waits for their errors, so that they arrive while ignoreErrors is
    // still installed.
    XSync(d, False);
    XSetErrorHandler(previous);
    if (!ok) return false;
    x = rx + attributes.width / 2;
    y = ry + attributes.height / 2;
    return true;
}

}

PointerMonitor pointerMonitor() {
    PointerMonitor out;
    Connection c;
    if (!c.display) return out;
    out.dpi = resourceDpi(c.display);
    Window root, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    // False means that the pointer is on another screen; the monitor at or nearest to the root
    // origin is used then.
    if (!XQueryPointer(c.display, DefaultRootWindow(c.display), &root, &child, &rx, &ry, &wx, &wy, &mask)) rx = ry = 0;
    const Rect area = workAreaAt(c.display, rx, ry);
    out.workWidth = static_cast<int32_t>(area.width);
    out.workHeight = static_cast<int32_t>(area.height);
    return out;
}

bool windowWorkArea(void* window, int32_t& width, int32_t& height) {
    if (!window) return false;
    Connection c;
    if (!c.display) return false;
    long x = 0, y = 0;
    if (!windowCentre(c.display, static_cast<Window>(reinterpret_cast<uintptr_t>(window)), x, y)) return false;
    const Rect area = workAreaAt(c.display, x, y);
    width = static_cast<int32_t>(area.width);
    height = static_cast<int32_t>(area.height);
    return true;
}

int32_t windowDpi(void* window) {
    if (!window) return 0;
    Connection c;
    // The window is only tested for null; the value belongs to the display as a whole.
    return c.display ? resourceDpi(c.display) : 0;
}

}
