// Key forwarding as X11 key events, on real windows of an Xvfb server started by the test.
#include "platform/key_forwarding.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

// After gtest: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/keysym.h>

// Passed to posix_spawnp so that Xvfb inherits the environment of the test.
extern char** environ;

namespace {

using PellionVB::HostKeyEvent;

// An Xvfb server on a free display, named by DISPLAY while it runs.
class XServer {
public:
    // Xvfb picks a free display itself and writes its number and a newline to the pipe, which
    // avoids a clash with servers already running. If any step fails, display stays null, and
    // SetUp reports that.
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string program = "Xvfb", displayFd = std::to_string(fds[1]), opt = "-displayfd", noListen = "-nolisten",
                    tcp = "tcp";
        // The write end is named by its descriptor number. A plain pipe has no close-on-exec flag,
        // so the descriptor is still open in Xvfb.
        char* argv[] = {program.data(), opt.data(), displayFd.data(), noListen.data(), tcp.data(), nullptr};
        // The pid has no defined value after a failed spawn; zero marks that there is no process
        // to read from or to stop.
        if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, argv, environ) != 0) pid = 0;
        // With this copy closed, Xvfb holds the only write end, so its early exit ends the read at
        // once instead of running into the timeout.
        close(fds[1]);
        std::string number;
        // The number is read byte by byte up to the newline, with a wait of at most 10 s for each
        // byte: "99" and a newline make the display ":99".
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (pid != 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        // Copied into a string, because the pointer from getenv may not outlive the setenv below.
        if (const char* old = std::getenv("DISPLAY")) saved = old;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        display = XOpenDisplay(nullptr);
    }
    ~XServer() {
        // The connection is closed while the server still runs; Xlib ends the whole process when
        // it finds its connection broken.
        if (display) XCloseDisplay(display);
        if (saved)
            setenv("DISPLAY", saved->c_str(), 1);
        else
            unsetenv("DISPLAY");
        if (pid > 0) {
            kill(pid, SIGTERM);
            // Collects the ended child, which would otherwise stay as a zombie until the test
            // program exits.
            waitpid(pid, nullptr, 0);
        }
    }
    Display* display = nullptr;

private:
    pid_t pid = 0;
    std::optional<std::string> saved;
};

// Window ids are integers in Xlib, while the forwarding function takes a pointer-sized handle.
void* handle(Window w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }

// The next key event on the display within a second.
std::optional<XKeyEvent> nextKey(Display* display) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
        // XPending also flushes queued requests and reads what has arrived, so XNextEvent cannot
        // block here. Events other than key presses and releases are dropped.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress || event.type == KeyRelease) return event.xkey;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

// One server serves the whole suite, while each test gets a new pair of windows, the browser
// window being a child of the host window. The windows of earlier tests stay until the connection
// closes.
class KeyForwarding : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new XServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running with a null display.
        ASSERT_NE(server->display, nullptr) << "Xvfb could not be started";
        Display* d = server->display;
        host = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 400, 300, 0, 0, 0);
        browser = XCreateSimpleWindow(d, host, 0, 0, 400, 300, 0, 0, 0);
        // Key events sent with a key mask reach this connection only if it has selected them on
        // the window.
        XSelectInput(d, host, KeyPressMask | KeyReleaseMask);
        // Waits until the server has made the windows. The forwarding function is not given this
        // connection, so its requests could otherwise arrive before the windows exist.
        XSync(d, False);
    }
    static inline XServer* server = nullptr;
    Window host = 0;
    Window browser = 0;
};

TEST_F(KeyForwarding, PostsPressAndReleaseToTheHostWindow) {
    Display* d = server->display;
    struct Case {
        const char* name;
        // As the cases show, the fields are the key code (a Windows virtual-key code), down,
        // extended, repeat, alt and control.
        HostKeyEvent key;
        KeySym keysym;
        int type;
        unsigned state;
    };
    // Code 0x0D gives Return or the numpad Enter by its extended flag alone, and 0x11 with that
    // flag is the right control key. Alt arrives as Mod1Mask, and a repeated key is a plain press.
    const Case cases[] = {
        {"A down", {65, true, false, false, false, false}, XK_a, KeyPress, 0},
        {"A up", {65, false, false, false, false, false}, XK_a, KeyRelease, 0},
        {"F10 down", {121, true, false, false, false, false}, XK_F10, KeyPress, 0},
        {"B with alt and ctrl", {66, true, false, false, true, true}, XK_b, KeyPress, Mod1Mask | ControlMask},
        {"alt+X up", {88, false, false, false, true, false}, XK_x, KeyRelease, Mod1Mask},
        {"repeated 7", {0x37, true, false, true, false, false}, XK_7, KeyPress, 0},
        {"space", {0x20, true, false, false, false, false}, XK_space, KeyPress, 0},
        {"return", {0x0D, true, false, false, false, false}, XK_Return, KeyPress, 0},
        {"numpad enter", {0x0D, true, true, false, false, false}, XK_KP_Enter, KeyPress, 0},
        {"escape", {0x1B, true, false, false, false, false}, XK_Escape, KeyPress, 0},
        {"tab", {0x09, true, false, false, false, false}, XK_Tab, KeyPress, 0},
        {"delete", {0x2E, true, true, false, false, false}, XK_Delete, KeyPress, 0},
        {"left", {0x25, true, true, false, false, false}, XK_Left, KeyPress, 0},
        {"down", {0x28, false, true, false, false, false}, XK_Down, KeyRelease, 0},
        {"F1", {0x70, true, false, false, false, false}, XK_F1, KeyPress, 0},
        {"shift", {0x10, true, false, false, false, false}, XK_Shift_L, KeyPress, 0},
        {"right control", {0x11, true, true, false, false, true}, XK_Control_R, KeyPress, ControlMask},
        {"left alt", {0xA4, true, false, false, true, false}, XK_Alt_L, KeyPress, Mod1Mask},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call names the browser window, yet the event is expected on its parent.
        ASSERT_TRUE(PellionVB::postKeyToHostWindow(handle(browser), c.key));
        // Takes the one event of this case off the queue, so the next case does not read it.
        const std::optional<XKeyEvent> event = nextKey(d);
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->type, c.type);
        EXPECT_EQ(event->window, host);
        // X events carry key codes whose meaning depends on the server's keyboard map, so the
        // expected symbol is translated through the same server.
        EXPECT_EQ(event->keycode, XKeysymToKeycode(d, c.keysym));
        EXPECT_EQ(event->state, c.state);
        // The server sets this flag on events made by XSendEvent, which tells a posted key from a
        // typed one.
        EXPECT_TRUE(event->send_event);
    }
}

TEST_F(KeyForwarding, RefusesWhatCannotBePosted) {
    Display* d = server->display;
    const HostKeyEvent a{65, true, false, false, false, false};
    const Window gone = XCreateSimpleWindow(d, host, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(d, gone);
    // The destroy request must have been carried out before the handle is used, or the window
    // could still be there.
    XSync(d, False);
    struct Case {
        const char* name;
        void* window;
        HostKeyEvent key;
    };
    // Each case has one thing wrong with it. The host window is refused as a starting point
    // because its own parent is the root window.
    const Case cases[] = {
        {"no window", nullptr, a},
        {"a window without a host parent", handle(host), a},
        {"a window that is gone", handle(gone), a},
        {"key 0", handle(browser), {0, true, false, false, false, false}},
        {"key 255", handle(browser), {255, true, false, false, false, false}},
        {"an unmapped key (semicolon)", handle(browser), {0xBA, true, false, false, false, false}},
        {"an unmapped key (numpad 5)", handle(browser), {0x65, true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PellionVB::postKeyToHostWindow(c.window, c.key));
    }
    // Checked once after all cases: the wait lasts a full second when nothing comes, and it also
    // catches an event that arrives late.
    EXPECT_FALSE(nextKey(d).has_value()) << "nothing reached the host window";
}

}
