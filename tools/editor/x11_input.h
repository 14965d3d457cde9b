#pragma once
#include <string>

namespace pvbeditor {

// Input as a user gives it, through the XTest extension: it goes where the server sends real input
// (the pointer's window, the window with the keyboard focus).
class X11Input {
public:
    X11Input();
    ~X11Input();
    X11Input(const X11Input&) = delete;
    X11Input& operator=(const X11Input&) = delete;

    bool ok() const { return display != nullptr; }
    // A left click at the point of the window.
    bool click(unsigned long window, int x, int y);
    // Types the text's printable ASCII characters.
    bool type(const std::string& text);
    // Presses and releases a key by its X keysym name ("space", "Return").
    bool key(const std::string& name);

private:
    bool tap(unsigned long keysym);
    void* display = nullptr;
};

}
