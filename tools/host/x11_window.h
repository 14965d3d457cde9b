#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pvbhost {

// A top-level X11 window to attach editors to, on its own display connection.
class X11Window {
public:
    // Opens $DISPLAY; ok() is false when there is none.
    X11Window(int width, int height, const std::string& title);
    // Another client's window, on a connection of its own; left in place at the end.
    explicit X11Window(unsigned long existing);
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    bool ok() const { return window != 0; }
    unsigned long id() const { return window; }
    // Handles pending events; false once the window was closed or destroyed.
    bool processEvents();
    void resize(int width, int height);
    void size(int& width, int& height) const;
    // Number of child windows (what a plug-in put inside).
    int childCount() const;
    // The window's content with what is drawn inside it, as an RGB PNG file: the part on the screen;
    // false when none of it is or the server refuses.
    bool savePng(const std::string& path) const;
    // How many pixels of the window's on-screen part have the colour (0xRRGGBB); -1 when unreadable.
    long countPixels(uint32_t rgb) const;
    // The screen's area for windows: its size, within _NET_WORKAREA where a window manager sets it.
    bool workArea(int& width, int& height) const;
    // The window's top-left corner on the screen.
    bool origin(int& x, int& y) const;

private:
    // The on-screen part as rows of RGB bytes.
    bool readRgb(std::vector<unsigned char>& rgb, int& width, int& height) const;

    void* display = nullptr;
    unsigned long window = 0;
    bool alive = false;
    bool own = true;
};

}
