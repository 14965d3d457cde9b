/*
 * Creates or adopts an X11 window on its own connection, follows its life, measures it and
 * captures its pixels. Captures go through readRgb, which uses size and origin to find the part on
 * the screen and returns packed RGB bytes; countPixels and savePng work on those. The size, origin
 * and image requests run under ErrorTrap, because Xlib's default handler ends the program on an
 * error such as a vanished window. The alive flag changes only in processEvents, so a caller has
 * to keep calling it.
 */
#include "tools/host/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/byte_order.h"

namespace pvbhost {
namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// Xlib's error handler is process-wide and gets no user data, hence a global count. Each ErrorTrap
// resets it, so traps must follow one another rather than nest.
int trappedErrors = 0;
int countError(Display*, XErrorEvent*) {
    ++trappedErrors;
    return 0;
}

// X errors inside the scope are counted instead of ending the program.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* d) : display(d), previous(XSetErrorHandler(countError)) {
        // Errors of earlier requests arrive during this sync and are wiped by the reset, so they
        // aren't blamed on this scope.
        XSync(display, False);
        trappedErrors = 0;
    }
    ~ErrorTrap() {
        // Late errors must reach countError before the previous handler is back.
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    bool failed() {
        // Errors arrive asynchronously; without the round trip a failed request could still look
        // fine.
        XSync(display, False);
        return trappedErrors != 0;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    Display* display;
    int (*previous)(Display*, XErrorEvent*);
};

// PNG's words are big-endian.
using pvb::appendBe32;

// The length covers the data alone, the CRC the type and the data. IHDR's 13 data bytes give a
// length of 13, a CRC over 17 bytes and a chunk of 25.
void appendChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
    appendBe32(out, static_cast<uint32_t>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    appendBe32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

}

X11Window::X11Window(int width, int height, const std::string& title) {
    // A busy server may refuse a connection for a moment.
    for (int attempt = 0; attempt < 20 && !display; ++attempt) {
        // Up to 20 tries 100 ms apart, so about two seconds before display is left null.
        display = XOpenDisplay(nullptr);
        if (!display) usleep(100000);
    }
    if (!display) return;
    Display* d = dpy(display);
    const int screen = DefaultScreen(d);
    window = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, BlackPixel(d, screen), WhitePixel(d, screen));
    XStoreName(d, window, title.c_str());
    // Substructure events report children too, such as an editor's window being destroyed inside
    // this one.
    XSelectInput(d, window, StructureNotifyMask | SubstructureNotifyMask);
    // With this protocol set, a window manager's close button sends a ClientMessage instead of
    // cutting the connection.
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, window, &deleteWindow, 1);
    XMapWindow(d, window);
    XSync(d, False);
    alive = true;
}

X11Window::X11Window(unsigned long existing) : display(XOpenDisplay(nullptr)), window(existing), alive(true), own(false) {
    if (!display) window = 0;
}

X11Window::~X11Window() {
    if (!display) return;
    // An adopted window is left to its owner, and one already reported destroyed would raise
    // BadWindow. Closing the connection also removes windows created on it.
    if (window && alive && own) XDestroyWindow(dpy(display), window);
    XCloseDisplay(dpy(display));
}

bool X11Window::processEvents() {
    if (!display) return false;
    Display* d = dpy(display);
    // Handles only what is already waiting, so the call doesn't block.
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        // The window is compared because a child's DestroyNotify arrives here as well.
        if (e.type == DestroyNotify && e.xdestroywindow.window == window) alive = false;
        if (e.type == ClientMessage) alive = false;
    }
    return alive;
}

void X11Window::resize(int width, int height) {
    if (!display) return;
    XResizeWindow(dpy(display), window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(dpy(display), False);
}

void X11Window::size(int& width, int& height) const {
    width = height = 0;
    if (!display) return;
    ErrorTrap trap(dpy(display));
    XWindowAttributes a{};
    // On failure the size stays 0 by 0, which readRgb treats as nothing to read.
    if (XGetWindowAttributes(dpy(display), window, &a) && !trap.failed()) {
        width = a.width;
        height = a.height;
    }
}

int X11Window::childCount() const {
    if (!display) return 0;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy(display), window, &root, &parent, &children, &n)) return 0;
    // Xlib allocates the list and the caller frees it; it is null when there are no children.
    if (children) XFree(children);
    return static_cast<int>(n);
}

bool X11Window::workArea(int& width, int& height) const {
    width = height = 0;
    if (!display) return false;
    Display* d = dpy(display);
    // The full screen is the fallback, and the work area can only shrink it.
    width = DisplayWidth(d, DefaultScreen(d));
    height = DisplayHeight(d, DefaultScreen(d));
    const Atom area = XInternAtom(d, "_NET_WORKAREA", True);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (area != None && XGetWindowProperty(d, DefaultRootWindow(d), area, 0, 4, False, XA_CARDINAL, &type, &format,
                                           &items, &after, &data) == Success && data) {
        // Xlib returns format 32 items as longs, even where a long has 64 bits. The four are x, y,
        // width and height: 0, 27, 1920, 1053 on a 1920 by 1080 screen gives 1920 by 1053.
        const long* v = reinterpret_cast<const long*>(data);
        if (format == 32 && items >= 4 && v[2] > 0 && v[3] > 0) {
            width = std::min(width, static_cast<int>(v[2]));
            height = std::min(height, static_cast<int>(v[3]));
        }
        XFree(data);
    }
    return true;
}

bool X11Window::origin(int& x, int& y) const {
    x = y = 0;
    if (!display) return false;
    Display* d = dpy(display);
    ErrorTrap trap(d);
    Window child;
    // The window's own corner in root coordinates, negative when it lies left of or above the
    // screen.
    const bool ok = XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child) != 0;
    return ok && !trap.failed();
}

bool X11Window::readRgb(std::vector<unsigned char>& rgb, int& w, int& h) const {
    if (!display) return false;
    Display* d = dpy(display);
    int x = 0, y = 0;
    size(w, h);
    if (w <= 0 || h <= 0 || !origin(x, y)) return false;
    // XGetImage fails for a window part outside the screen: only the part on it is read.
    const int screenWidth = DisplayWidth(d, DefaultScreen(d)), screenHeight = DisplayHeight(d, DefaultScreen(d));
    // An 800 wide window at x = -100 on a 1920 wide screen gets left = 100 and w = min(800, 2020)
    // - 100 = 700. At x = 1500 left is 0 and w is 420.
    const int left = std::max(0, -x), top = std::max(0, -y);
    w = std::min(w, screenWidth - x) - left;
    h = std::min(h, screenHeight - y) - top;
    if (w <= 0 || h <= 0) return false;
    XImage* image = nullptr;
    {
        ErrorTrap trap(d);
        image = XGetImage(d, window, left, top, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (trap.failed() && image) {
            XDestroyImage(image);
            image = nullptr;
        }
    }
    if (!image) return false;
    rgb.clear();
    rgb.reserve(static_cast<size_t>(h) * 3 * static_cast<size_t>(w));
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            // The shifts expect 8-bit channels with red on top: pixel 0x336699 becomes 0x33, 0x66,
            // 0x99.
            rgb.push_back(static_cast<unsigned char>((p & image->red_mask) >> 16));
            rgb.push_back(static_cast<unsigned char>((p & image->green_mask) >> 8));
            rgb.push_back(static_cast<unsigned char>(p & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return true;
}

// The colour is 0xRRGGBB. A result of -1 means the read failed, while 0 means no pixel matched.
long X11Window::countPixels(uint32_t colour) const {
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    if (!readRgb(rgb, w, h)) return -1;
    long count = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        count += (uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]) == colour ? 1 : 0;
    return count;
}

bool X11Window::savePng(const std::string& path) const {
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    if (!readRgb(rgb, w, h)) return false;
    std::vector<unsigned char> raw;
    raw.reserve(rgb.size() + static_cast<size_t>(h));
    const size_t stride = 3 * static_cast<size_t>(w);
    for (int row = 0; row < h; ++row) {
        // Each PNG row starts with a filter byte, 0 for none. A 2 by 3 image has a stride of 6 and
        // 21 raw bytes.
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + static_cast<std::ptrdiff_t>(row * stride),
                   rgb.begin() + static_cast<std::ptrdiff_t>((row + 1) * stride));
    }
    // The buffer gets the worst-case size; compress then stores the real one in packedSize, and
    // the resize drops the unused tail.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return false;
    packed.resize(packedSize);
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    appendBe32(header, static_cast<uint32_t>(w));
    appendBe32(header, static_cast<uint32_t>(h));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // Buffered bytes may fail to reach the disk only at fclose, so its result counts too. It comes
    // first so that the file is closed even after a short write.
    return std::fclose(f) == 0 && written;
}

}
