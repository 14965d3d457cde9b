#pragma once
// The editor as a Linux host opens it: pellionvb-editor loads a copy of the built bundle and attaches
// the editor to an X11 window on a private Xvfb server; its JSON lines are the results.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <nlohmann/json.hpp>

#include "support/temp_home.h"

extern char** environ;

namespace pvbtest {

namespace fs = std::filesystem;
using nlohmann::json;

struct ToolRun {
    int exitCode = -1;
    std::vector<json> lines;

    const json* find(const std::string& key, const std::string& value, size_t nth = 0) const {
        for (const json& l : lines)
            if (l.contains(key) && l[key] == value && nth-- == 0) return &l;
        return nullptr;
    }
    // The line, or null after recording a failure.
    json at(const std::string& key, const std::string& value, size_t nth = 0) const {
        const json* l = find(key, value, nth);
        if (!l) ADD_FAILURE() << "no line with " << key << " = " << value << " in " << json(lines).dump();
        return l ? *l : json();
    }
    // Every window size the tool printed, in order.
    std::vector<json> sizes() const {
        std::vector<json> out;
        for (const json& l : lines)
            if (l.value("event", "") == "size") out.push_back(l);
        return out;
    }
};

// Runs pellionvb-editor on a private Xvfb server of the given screen size, shared by the suite's tests.
template <int ScreenWidth, int ScreenHeight>
class EditorOn : public ::testing::Test {
protected:
    // The bundle's editor starts the update check when it binds its page: keep it off the network.
    EditorOn() { pvbtest::switchOffUpdateChecks(home.path()); }

    static void SetUpTestSuite() {
        // Other clients' windows may go while this program reads them: an X error is then an answer,
        // not the end of the program, which Xlib's default handler makes it.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        startServer();
    }

    // A private Xvfb on a display number no other server holds, checked by connecting to it.
    static void startServer() {
        for (int attempt = 0; attempt < 8 && xvfb <= 0; ++attempt) {
            const int n = 200 + (getpid() * 7 + attempt * 37) % 700;
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists(lock) || fs::exists(socket)) continue;
            const std::string name = ":" + std::to_string(n);
            // No reset when the last client leaves: a resetting server refuses the next one for a moment.
            const std::string screen = std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24";
            const char* argv[] = {PVB_XVFB, name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                                  nullptr};
            pid_t pid = -1;
            if (posix_spawn(&pid, PVB_XVFB, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) continue;
            Display* probe = nullptr;
            for (int i = 0; i < 100 && !probe; ++i) {
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;
                usleep(50000);
                probe = XOpenDisplay(name.c_str());
            }
            if (!probe) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
                continue;
            }
            XCloseDisplay(probe);
            xvfb = pid;
            display = name;
        }
        ASSERT_GT(xvfb, 0) << "no Xvfb display could be started";
    }
    static void TearDownTestSuite() {
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
    }

    // A copy of the bundle with the test page; helperScript, when given, replaces the helper.
    std::string bundle(const std::string& name, const char* helperScript = nullptr, bool removeHelper = false,
                       bool testPage = true) {
        const fs::path copy = fs::path(home.path()) / name / "PellionVB.vst3";
        fs::create_directories(copy.parent_path());
        fs::copy(PVB_BUNDLE, copy, fs::copy_options::recursive);
        if (testPage)
            fs::copy_file(PVB_TEST_PAGE, copy / "Contents/Resources/index.html", fs::copy_options::overwrite_existing);
        const fs::path helper = copy / "Contents" / "x86_64-linux" / "pellionvb-webview";
        if (removeHelper) fs::remove(helper);
        if (helperScript) {
            fs::remove(helper);
            std::ofstream(helper) << "#!/bin/sh\n" << helperScript << "\n";
            fs::permissions(helper, fs::perms::owner_all);
        }
        return copy.string();
    }

    // A server that went away (a machine shared with other test runs) is replaced before each run.
    static void ensureServer() {
        if (Display* probe = XOpenDisplay(display.c_str())) {
            XCloseDisplay(probe);
            return;
        }
        TearDownTestSuite();
        xvfb = -1;
        startServer();
    }

    // A wait step that runs out is a failure of the test unless waitsMayFail.
    ToolRun run(const std::string& bundlePath, const std::vector<std::string>& args, bool waitsMayFail = false) {
        ensureServer();
        // A hung run ends; settings stay in memory where no session bus runs; GTK's own allocations in
        // the tool's XEmbed host window are not the leak checker's subject.
        const bool gtk = std::find(args.begin(), args.end(), "--xembed") != args.end();
        std::string command = std::string("GSETTINGS_BACKEND=memory ") + (gtk ? "ASAN_OPTIONS=detect_leaks=0 " : "") +
                              "timeout 120 env DISPLAY=" + display + " HOME=" + home.path().string() + " " +
                              PVB_EDITOR_TOOL + " --bundle '" + bundlePath + "'";
        for (const std::string& a : args) command += " '" + a + "'";
        ToolRun r;
        FILE* out = popen(command.c_str(), "r");
        if (!out) return r;
        char line[65536];
        while (std::fgets(line, sizeof line, out)) {
            json j = json::parse(line, nullptr, false);
            if (!j.is_discarded()) r.lines.push_back(j);
        }
        const int status = pclose(out);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        for (const json& l : r.lines)
            if (!waitsMayFail && l.contains("error") && l.value("event", "").rfind("wait-for", 0) == 0)
                ADD_FAILURE() << "the editor tool's wait failed: " << l.dump();
        return r;
    }

#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build's host and module run several times slower; a second is the Release figure.
    static constexpr double kHelperEndLimitMs = 3000.0;
#else
    static constexpr double kHelperEndLimitMs = 1000.0;
#endif

    static void expectHelperEndedQuickly(const ToolRun& r, double limitMs = kHelperEndLimitMs) {
        json closed = r.at("event", "closed");
        EXPECT_EQ(closed["helpers"], 0);
        EXPECT_LT(closed.value("helperEndedMs", 1e9), limitMs);
    }

    // The window a client announces through _NET_SUPPORTING_WM_CHECK on the given window, or None.
    static Window supportingWmCheck(Display* d, Window on) {
        const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        Window found = None;
        if (XGetWindowProperty(d, on, check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
            type == XA_WINDOW && format == 32 && items == 1)
            found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return found;
    }

    // A window manager on the test's display until stopWindowManager, ready once it has announced itself:
    // the root window's _NET_SUPPORTING_WM_CHECK names a window whose own property names it again.
    static pid_t startWindowManager() {
        std::vector<std::string> env = {"DISPLAY=" + display, "HOME=/nonexistent"};
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const char* argv[] = {PVB_OPENBOX, nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, PVB_OPENBOX, nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0) {
            ADD_FAILURE() << "openbox could not be started";
            return -1;
        }
        Display* d = XOpenDisplay(display.c_str());
        if (!d) {
            ADD_FAILURE() << "no connection to " << display << " to see openbox start";
            return pid;
        }
        bool announced = false, exited = false;
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             !announced && !exited && std::chrono::steady_clock::now() < end;) {
            const Window w = supportingWmCheck(d, DefaultRootWindow(d));
            announced = w != None && supportingWmCheck(d, w) == w;
            exited = !announced && waitpid(pid, nullptr, WNOHANG) == pid;
            if (!announced && !exited) usleep(20000);
        }
        XCloseDisplay(d);
        if (exited) {
            ADD_FAILURE() << "openbox exited before it announced itself on " << display;
            return -1;
        }
        if (!announced) ADD_FAILURE() << "openbox did not announce itself (_NET_SUPPORTING_WM_CHECK) on " << display
                                      << " within 20 s";
        return pid;
    }
    static void stopWindowManager(pid_t pid) {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }

    static inline pid_t xvfb = -1;
    static inline std::string display;
    pvbtest::TempHome home;
};

}
