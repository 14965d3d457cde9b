// The editor in a Linux host: the page from the bundle, page calls, the file dialog, sizes, keys in an
// XEmbed host, redraws, and every process the editor starts ending with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <nlohmann/json.hpp>

#include "editor_linux/editor_tool.h"
#include "support/processes.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using EditorOnX11 = pvbtest::EditorOn<1920, 1080>;
using pvbtest::ToolRun;

TEST_F(EditorOnX11, OpensThePageFromTheBundleAndAnswersPageCalls) {
    const std::string shot = (home.path() / "shot.png").string();
    const ToolRun r = run(bundle("good"), {"--eval", "getUiSize()", "--eval", "window.pageLog", "--eval",
                                       "typeof window.noSuchFunction", "--eval", "subscribeParameter(101)",
                                       "--set-param", "101=0.7", "--wait-for", "window.pageLog.notifications.length > 0", "--eval",
                                       "window.pageLog.notifications", "--screenshot", shot, "--helper-memory"});
    SCOPED_TRACE(json(r.lines).dump());
    EXPECT_EQ(r.exitCode, 0);
    json ready = r.at("event", "ready");
    EXPECT_EQ(ready["children"], 1);  // the helper's window sits inside the host's

    json size = r.at("eval", "getUiSize()");
    EXPECT_EQ(size["value"]["resizable"], true);
    EXPECT_EQ(size["value"]["width"], 1240);
    EXPECT_EQ(size["value"]["kind"], "reflow");

    // Every posted message comes back to the page as a message event.
    json log = r.at("eval", "window.pageLog");
    ASSERT_EQ(log["value"]["echoes"].size(), 1u);
    EXPECT_EQ(json::parse(log["value"]["echoes"][0].get<std::string>())["method"], "getUiSize");
    EXPECT_EQ(r.at("eval", "typeof window.noSuchFunction")["value"], "undefined");

    // A change of a subscribed parameter reaches the page.
    EXPECT_EQ(r.at("eval", "subscribeParameter(101)")["value"], true);
    json notifications = r.at("eval", "window.pageLog.notifications")["value"];
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0]["info"]["id"], 101);
    EXPECT_DOUBLE_EQ(notifications[0]["normalized"].get<double>(), 0.7);

    EXPECT_EQ(r.at("event", "screenshot")["saved"], true);
    EXPECT_GT(fs::file_size(shot), 100u);
    // The helper, WebKit's web and network processes: about 101 MB of their own memory for this page
    // (109 MB with the JIT and DMA-BUF buffers, 180 MB with composited drawing); less while other WebKit
    // processes share their pages.
    const json memory = r.at("event", "helper-memory");
    EXPECT_EQ(memory.value("processes", 0), 3);
    EXPECT_LT(memory.value("privateKb", 1 << 30), 116 * 1024);
    expectHelperEndedQuickly(r);
}

Window findTopLevel(Display* d, const std::string& title) {
    Window root, parent, *children = nullptr, found = 0;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a{};
        if (XFetchName(d, children[i], &name) && name) {
            if (title == name && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// Waits for a shown top-level window with the title and closes it as a window manager's close button
// does, again until it is gone.
bool closeWindowTitled(const std::string& display, const std::string& title, int timeoutMs) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    bool seen = false;
    for (int waited = 0; waited < timeoutMs; waited += 250) {
        const Window w = findTopLevel(d, title);
        if (!w && seen) break;
        if (w) {
            seen = true;
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = w;
            e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, w, False, NoEventMask, &e);
            XFlush(d);
        }
        usleep(250000);
    }
    XCloseDisplay(d);
    return seen;
}

TEST_F(EditorOnX11, AWaitStepHoldsUntilItsStateAndOneThatRunsOutFailsTheRun) {
    const std::string path = bundle("waits");
    const ToolRun r = run(path, {"--wait-for", "new Promise(function(r){ setTimeout(function(){ r(1); }, 300); })",
                                 "--wait-for", "window.neverSet", "--timeout-ms", "400", "--eval", "1 + 1"},
                          true);
    SCOPED_TRACE(json(r.lines).dump());
    const json held = r.at("event", "wait-for");
    EXPECT_EQ(held["met"], true);
    EXPECT_GE(held.value("ms", 0.0), 250.0);
    const json ranOut = r.at("event", "wait-for", 1);
    EXPECT_EQ(ranOut["met"], false);
    EXPECT_NE(ranOut.value("error", "").find("window.neverSet"), std::string::npos) << "names what it waited for";
    EXPECT_GE(ranOut.value("ms", 0.0), 400.0);
    // The steps after it still run; the exit status tells.
    EXPECT_EQ(r.at("eval", "1 + 1")["value"], 2);
    EXPECT_EQ(r.exitCode, 1);
    // A limit belongs to a wait.
    EXPECT_EQ(run(path, {"--eval", "1", "--timeout-ms", "400"}, true).exitCode, 2);
}

TEST_F(EditorOnX11, TheImpulseFileDialogOpensOverTheEditorAndCancels) {
    const std::string path = bundle("dialog");
    ensureServer();
    std::atomic<bool> closed{false};
    std::thread closer([&] { closed = closeWindowTitled(display, "Load an impulse response (PellionVB Convolution)", 20000); });
    const ToolRun r = run(path, {"--eval", "chooseImpulseFile()", "--eval", "getUiSize().then(s => s.width)"});
    closer.join();
    SCOPED_TRACE(json(r.lines).dump());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(closed);
    EXPECT_EQ(r.at("eval", "chooseImpulseFile()")["value"], "");
    // The page keeps working after the modal wait.
    EXPECT_EQ(r.at("eval", "getUiSize().then(s => s.width)")["value"], 1240);
    EXPECT_TRUE(fs::is_directory(home.path() / "Documents/PellionVB/impulses"));
    expectHelperEndedQuickly(r);
}

// This test program's descendants named so (a process name is cut to 15 characters).
std::vector<pid_t> descendantsNamed(const std::string& name) {
    std::vector<pid_t> out;
    for (const pvbproc::ProcessStat& p : pvbproc::descendantsOf(getpid()))
        if (p.name == name.substr(0, 15)) out.push_back(p.pid);
    return out;
}

TEST_F(EditorOnX11, AHelperThatStopsDuringTheFileDialogIsEndedAndTheCallCancelled) {
    const std::string path = bundle("dialog-stops");
    ensureServer();
    std::atomic<int> stopped{0};
    std::thread stopper([&] {
        Display* d = XOpenDisplay(display.c_str());
        for (int waited = 0; d && waited < 30000 && !stopped; waited += 100) {
            if (findTopLevel(d, "Load an impulse response (PellionVB Convolution)")) {
                for (pid_t helper : descendantsNamed("pellionvb-webview"))
                    if (kill(helper, SIGSTOP) == 0) ++stopped;
            }
            usleep(100000);
        }
        if (d) XCloseDisplay(d);
    });
    const ToolRun r = run(path, {"--eval", "chooseImpulseFile()", "--eval", "getUiSize()"});
    stopper.join();
    SCOPED_TRACE(json(r.lines).dump());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(stopped, 1);
    // The module's wait ended: the helper and its page are gone, the host runs on with an empty editor.
    const json call = r.at("eval", "chooseImpulseFile()");
    EXPECT_EQ(call.value("error", ""), "page gone");
    // The dialog takes a moment to appear; the silence limit follows.
    EXPECT_LT(call.value("ms", 1e9), 15000.0);
    EXPECT_EQ(r.at("eval", "getUiSize()").value("error", ""), "no page");
    const json closed = r.at("event", "closed");
    EXPECT_EQ(closed.value("helpers", -1), 0);
    EXPECT_EQ(closed.value("leftover", -1), 0);
}

TEST_F(EditorOnX11, AHostThatDiesDuringTheFileDialogLeavesNoProcessBehind) {
    const std::string path = bundle("host-dies");
    ensureServer();
    // Orphans of the tool become this program's children, so that they can be found.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        Display* d = XOpenDisplay(display.c_str());
        for (int waited = 0; d && waited < 30000 && !killed; waited += 100) {
            if (findTopLevel(d, "Load an impulse response (PellionVB Convolution)"))
                for (pid_t tool : descendantsNamed("pellionvb-editor")) killed = kill(tool, SIGKILL) == 0 || killed;
            usleep(100000);
        }
        if (d) XCloseDisplay(d);
    });
    const ToolRun r = run(path, {"--eval", "chooseImpulseFile()"});
    killer.join();
    EXPECT_TRUE(killed);
    std::vector<pid_t> left;
    for (int waited = 0; waited < 10000; waited += 50) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        left = descendantsNamed("pellionvb-webview");
        for (pid_t p : descendantsNamed("WebKitWebProcess")) left.push_back(p);
        for (pid_t p : descendantsNamed("WebKitNetworkProcess")) left.push_back(p);
        if (left.empty()) break;
        usleep(50000);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the editor outlived the host";
    for (pid_t p : left) kill(p, SIGKILL);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST_F(EditorOnX11, ClosingEndsEveryProcessTheEditorStartedEvenStoppedOnes) {
    const std::string path = bundle("stopped");
    for (const char* step : {"--stop-web-processes", "--stop-helpers"}) {
        SCOPED_TRACE(step);
        // The helper with WebKit's web and network processes.
        const ToolRun r = run(path, {"--wait-for-processes", "3", step});
        SCOPED_TRACE(json(r.lines).dump());
        EXPECT_EQ(r.exitCode, 0);
        // WebKit's web and network processes, and the helper itself when all are stopped.
        EXPECT_GE(r.at("event", "stopped").value("processes", 0), 2);
        EXPECT_EQ(r.at("event", "closed")["leftover"], 0);
        expectHelperEndedQuickly(r);
    }
}

TEST_F(EditorOnX11, ResizesThroughThePageFunctionsAndThroughTheHost) {
    const ToolRun r = run(bundle("resize"), {"--eval", "setWindowSize(1500, 800)", "--eval", "getUiSize()",
                                         "--resize", "1000x600", "--resize", "100x100", "--eval", "setUiScale(1.5)",
                                         "--eval", "setUiScale(\"Auto\")", "--content-scale", "2", "--eval",
                                         "getUiSize()"});
    SCOPED_TRACE(json(r.lines).dump());
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_NE(r.find("event", "ready"), nullptr);
    EXPECT_EQ(r.at("eval", "setWindowSize(1500, 800)")["value"], true);
    const json first = r.at("eval", "getUiSize()")["value"];
    EXPECT_EQ(first["width"], 1500);
    EXPECT_EQ(first["height"], 800);

    // Window sizes after: ready, the two calls, two host resizes, two scale calls, the content scale, the last call.
    const std::vector<json> sizes = r.sizes();
    ASSERT_EQ(sizes.size(), 9u);
    struct Expected {
        int width, height;
    };
    const Expected expected[] = {{1240, 660}, {1500, 800}, {1500, 800}, {1000, 600}, {960, 560},
                                 {1440, 840}, {1440, 840}, {1440, 840}, {1440, 840}};
    for (size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sizes[i]["width"], expected[i].width);
        EXPECT_EQ(sizes[i]["height"], expected[i].height);
    }
    EXPECT_EQ(r.at("eval", "setUiScale(1.5)")["value"], true);
    EXPECT_EQ(r.at("eval", "setUiScale(\"Auto\")")["value"], false);
    EXPECT_EQ(r.at("event", "content-scale")["result"], 0);  // fixed mode: recorded only
    const json last = r.at("eval", "getUiSize()", 1)["value"];
    EXPECT_EQ(last["mode"], "fixed");
    EXPECT_EQ(last["scale"], 1.5);
    EXPECT_EQ(last["autoScale"], 2.0);
    EXPECT_EQ(last["width"], 960);
    EXPECT_EQ(last["height"], 560);
    expectHelperEndedQuickly(r);
}

TEST_F(EditorOnX11, TheWindowStaysWithinTheWorkAreaAndALargerOneCanBeShot) {
    const std::string shot = (home.path() / "large.png").string();
    const ToolRun r = run(bundle("work-area"), {"--eval", "setUiScale(2)", "--eval", "setWindowSize(100000, 100000)",
                                                "--resize", "3000x2000", "--screenshot", shot});
    SCOPED_TRACE(json(r.lines).dump());
    EXPECT_EQ(r.exitCode, 0);
    // At 2.0 the smallest page is 1920 x 1120, more than the 1920 x 1080 screen: the host refuses it.
    EXPECT_EQ(r.at("eval", "setUiScale(2)")["value"], false);
    EXPECT_EQ(r.at("eval", "setWindowSize(100000, 100000)")["value"], true);
    for (const json& size : r.sizes()) {
        if (size.value("width", 0) == 3000) continue;  // the host's own resize
        EXPECT_LE(size.value("width", 0), 1920);
        EXPECT_LE(size.value("height", 0), 1080);
    }
    // A window larger than the screen is shot where it is on the screen.
    EXPECT_EQ(r.at("event", "screenshot")["saved"], true);
    expectHelperEndedQuickly(r);
}

TEST_F(EditorOnX11, ClosingWhileTheBrowserStartsEndsTheHelper) {
    const std::string path = bundle("early");
    for (const char* ms : {"0", "30", "300"}) {
        SCOPED_TRACE(ms);
        const ToolRun r = run(path, {"--close-after-ms", ms});
        SCOPED_TRACE(json(r.lines).dump());
        EXPECT_EQ(r.exitCode, 0);
        expectHelperEndedQuickly(r);
    }
}

TEST_F(EditorOnX11, BrokenHelpersLeaveAnEmptyEditorAndTheHostRunning) {
    struct Case {
        const char* name;
        const char* script;  // replaces the helper; null with removed set removes it
        bool removed;
    };
    const Case cases[] = {
        {"helper missing", nullptr, true},
        // What the dynamic loader does when WebKitGTK is not installed.
        {"WebKitGTK absent", "echo 'error while loading shared libraries: libwebkit2gtk-4.1.so.0' >&2; exit 127", false},
        {"garbled message", "printf '\\377\\377\\377\\377garbage' >&3; exec sleep 30", false},
        {"hangs before ready", "exec sleep 30", false},
        {"crashes after start", "kill -SEGV $$", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = run(bundle(std::string("broken-") + std::to_string(&c - cases), c.script, c.removed),
                          {"--timeout", "2", "--eval", "getUiSize()"});
        EXPECT_EQ(r.exitCode, 0);
        ASSERT_NE(r.find("event", "empty"), nullptr);
        EXPECT_EQ(r.at("eval", "getUiSize()")["error"], "no page");
        expectHelperEndedQuickly(r);
    }
}

// A text field the test adds to the page, at a known place (the tool quotes arguments in single quotes).
constexpr const char* kAddTextField =
    "(function(){ var i = document.createElement(\"input\"); i.id = \"pvb-test-field\";"
    " i.style.cssText = \"position:fixed;left:100px;top:100px;width:300px;height:40px;z-index:99999\";"
    " document.body.appendChild(i); return true; })()";
constexpr const char* kFieldHasTheKeyboard =
    "document.hasFocus() && document.activeElement && document.activeElement.id === \"pvb-test-field\"";
// Leaves the text field and counts the keys the page hands to the host, by virtual-key code.
constexpr const char* kCountForwardedKeys =
    "(function(){ document.activeElement.blur(); window.pvbForwarded = []; var f = window.forwardKeyToHost;"
    " window.forwardKeyToHost = function(){ window.pvbForwarded.push(arguments[1]); return f.apply(null, arguments); };"
    " return true; })()";

TEST_F(EditorOnX11, TypedTextReachesThePageFieldAndUnusedKeysTheHost) {
    struct Case {
        const char* name;
        bool xembed;  // the host's window is an XEmbed socket in a GTK 2 window, under a window manager
    };
    for (const Case c : {Case{"XEmbed socket under a window manager", true}, Case{"plain X window", false}}) {
        SCOPED_TRACE(c.name);
        const pid_t manager = c.xembed ? startWindowManager() : -1;
        std::vector<std::string> args = {"--eval", kAddTextField};
        // The host's window loses the keyboard and gets it back after the click, as with a window
        // manager it does: an editor that took the X focus for itself loses it there.
        if (c.xembed) args = {"--xembed", "--eval", kAddTextField, "--focus-away", "--click", "150,120", "--focus-away", "--focus-host"};
        else args.insert(args.end(), {"--click", "150,120"});
        // Typing starts once the field has the keyboard; the keys handed on are in before the host's are read,
        // and a moment more shows any that came back a second time.
        args.insert(args.end(), {"--wait-for", kFieldHasTheKeyboard, "--type", "Big Hall", "--wait-for",
                                 "document.getElementById(\"pvb-test-field\").value.length >= 8", "--eval",
                                 "document.getElementById(\"pvb-test-field\").value", "--host-keys", "--eval",
                                 kCountForwardedKeys, "--key", "space", "--key", "q", "--wait-for",
                                 "window.pvbForwarded.length >= 4", "--wait-ms", "300", "--host-keys", "--eval",
                                 "window.pvbForwarded"});
        const ToolRun r = run(bundle(std::string("keys-") + (c.xembed ? "xembed" : "plain"), nullptr, false, false), args);
        stopWindowManager(manager);
        SCOPED_TRACE(json(r.lines).dump());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.at("eval", "document.getElementById(\"pvb-test-field\").value")["value"], "Big Hall");
        // Keys the page does not use go to the host, once each: space is the host's, q comes back to
        // the editor from the focused socket and ends there.
        EXPECT_EQ(r.at("eval", "window.pvbForwarded")["value"], json::parse("[32, 32, 81, 81]"));
        if (c.xembed) {
            EXPECT_EQ(r.at("event", "host-keys")["keys"], json::array());
            EXPECT_EQ(r.at("event", "host-keys", 1)["keys"], json::parse(R"(["space"])"));
        }
        expectHelperEndedQuickly(r);
    }
}

TEST_F(EditorOnX11, NoStalePatchStaysAfterAWindowOverTheEditorGoes) {
    fs::create_directories(PVB_SHOTS_DIR);
    for (const bool xembed : {false, true}) {
        SCOPED_TRACE(xembed ? "XEmbed socket" : "plain X window");
        const pid_t manager = startWindowManager();
        const std::string shot = std::string(PVB_SHOTS_DIR) + (xembed ? "/uncovered-xembed.png" : "/uncovered.png");
        // Covered in part once drawn, then again once the page has been still for a while.
        std::vector<std::string> args = {"--wait-drawn", "--cover", "300,200,200,60", "--wait-ms", "3000",
                                         "--cover", "300,200,200,60", "--count-colour", "F6F5F4", "--screenshot", shot};
        if (xembed) args.insert(args.begin(), "--xembed");
        const ToolRun r = run(bundle(xembed ? "cover-xembed" : "cover"), args);
        stopWindowManager(manager);
        SCOPED_TRACE(json(r.lines).dump());
        EXPECT_EQ(r.exitCode, 0);
        // The test page is blue throughout: GTK's window grey left where a window was is a stale patch.
        EXPECT_EQ(r.at("event", "colour").value("pixels", -1), 0) << "see " << shot;
        EXPECT_EQ(r.at("event", "screenshot")["saved"], true);
    }
}

}
