// The module's side of the Linux browser against a stand-in helper: start-up, the bridge over the
// socket, and the helper failing in the ways that must leave an empty editor.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/processes.h"
#include "tools/host/run_loop.h"
#include "webview/linux/helper_browser.h"

namespace {

using namespace webbridge;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

HelperPaths fakePaths(const std::string& scenario) {
    HelperPaths p;
    p.helper = PVB_FAKE_HELPER;
    p.resources = "/bundle/Contents/Resources/";
    p.dataFolder = scenario;
    return p;
}

// Runs the loop until done() or the time is up: a generous limit for what is to happen, a short one
// for what is to stay away.
template <class F>
bool pumpUntil(pvbhost::RunLoop& loop, F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) {
        loop.dispatchEvents(5);
        loop.advance(5);
    }
    return done();
}

TEST(HelperBrowser, ReadyInstallsThePageWideScriptFirstThenHandsOverTheBrowser) {
    auto loop = Steinberg::owned(new pvbhost::RunLoop);
    int createdCalls = 0;
    HelperBrowser browser(1, [&](Webview* w) {
        ++createdCalls;
        w->BindFunction("echo", [](Webview*, int32_t, const std::string&, const json& p) { return p; });
        w->Navigate(w->GetResourcesPath() + "/index.html");
    }, loop, fakePaths("ready"));
    // Before the helper is ready the script operations do nothing and completions never run.
    bool early = false;
    browser.EvalJS("1", [&](const json&) { early = true; });
    ASSERT_TRUE(browser.StartBrowser(800, 600));
    EXPECT_EQ(loop->eventHandlerCount(), 1u);
    EXPECT_EQ(loop->timerCount(), 1u);
    ASSERT_TRUE(pumpUntil(*loop, [&] { return browser.pageLoaded(); }));
    EXPECT_EQ(createdCalls, 1);
    EXPECT_FALSE(early);
    EXPECT_EQ(browser.GetNativeWindow(), reinterpret_cast<void*>(4242));

    // The helper reports the sizes of the init scripts it got: the page-wide script, then the function's.
    json scripts;
    browser.EvalJS("list", [&](const json& r) { scripts = r; });
    ASSERT_TRUE(pumpUntil(*loop, [&] { return !scripts.is_null(); }));
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0], kPageWideScript.size());

    struct Case {
        const char* script;
        bool answered;
    };
    for (const Case c : {Case{"bad", false}, Case{"fail", false}, Case{"list", true}}) {
        SCOPED_TRACE(c.script);
        bool answered = false, marker = false;
        browser.EvalJS(c.script, [&](const json&) { answered = true; });
        // Answers come in order: once the next one is in, this one has had its chance.
        browser.EvalJS("list", [&](const json&) { marker = true; });
        ASSERT_TRUE(pumpUntil(*loop, [&] { return marker; }));
        EXPECT_EQ(answered, c.answered);
    }
    EXPECT_TRUE(browser.running());
    browser.Terminate();
    EXPECT_FALSE(browser.running());
    EXPECT_EQ(browser.helperPid(), -1);  // reaped
    EXPECT_EQ(loop->eventHandlerCount(), 0u);
    EXPECT_EQ(loop->timerCount(), 0u);
}

TEST(HelperBrowser, HelpersThatFailLeaveNoBrowserBehind) {
    struct Case {
        const char* scenario;
        bool breaksTheStream;
    };
    for (const Case c : {Case{"exit", false}, Case{"garbage", true}, Case{"silent", false}}) {
        SCOPED_TRACE(c.scenario);
        auto loop = Steinberg::owned(new pvbhost::RunLoop);
        bool created = false;
        HelperBrowser browser(1, [&](Webview*) { created = true; }, loop, fakePaths(c.scenario));
        ASSERT_TRUE(browser.StartBrowser(800, 600));
        // The silent helper is to stay, the others to go.
        const bool silent = std::string(c.scenario) == "silent";
        const bool closed = pumpUntil(*loop, [&] { return !browser.running(); },
                                      silent ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(20000));
        EXPECT_EQ(closed, !silent);
        const auto closing = Clock::now();
        browser.Terminate();
        EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(1000));
        EXPECT_EQ(browser.helperPid(), -1);
        EXPECT_FALSE(created);
        EXPECT_EQ(loop->eventHandlerCount(), 0u);
    }
}

int livingInGroup(pid_t group) { return static_cast<int>(pvbproc::groupMembers(group).size()); }

TEST(HelperBrowser, TheFileDialogWaitEndsWhenTheHelperStopsAnsweringOnly) {
    struct Case {
        const char* scenario;
        std::string chosen;
        double atLeastMs, atMostMs;
    };
    const Case cases[] = {
        {"dialog-stops", "", kHelperSilenceMs, kHelperSilenceMs + 1500.0},
        {"dialog-open", "/chosen.wav", kHelperSilenceMs + 1500.0, kHelperSilenceMs + 4000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        auto loop = Steinberg::owned(new pvbhost::RunLoop);
        HelperBrowser browser(1, nullptr, loop, fakePaths(c.scenario));
        ASSERT_TRUE(browser.StartBrowser(800, 600));
        ASSERT_TRUE(pumpUntil(*loop, [&] { return browser.ready(); }));
        const pid_t group = browser.helperPid();
        const auto start = Clock::now();
        EXPECT_EQ(browser.ChooseFile("title", "/", {{"WAV", "*.wav"}}), c.chosen);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        EXPECT_GE(ms, c.atLeastMs);
        EXPECT_LE(ms, c.atMostMs);
        if (c.chosen.empty()) {
            // The stopped helper and what it started are gone when the call answers.
            EXPECT_FALSE(browser.running());
            EXPECT_EQ(browser.helperPid(), -1);
            EXPECT_TRUE(pumpUntil(*loop, [&] { return livingInGroup(group) == 0; }));
        }
        browser.Terminate();
    }
}

TEST(HelperBrowser, ClosingEndsEveryProcessTheHelperStarted) {
    auto loop = Steinberg::owned(new pvbhost::RunLoop);
    HelperBrowser browser(1, nullptr, loop, fakePaths("stopped-child"));
    ASSERT_TRUE(browser.StartBrowser(800, 600));
    ASSERT_TRUE(pumpUntil(*loop, [&] { return browser.ready(); }));
    const pid_t group = browser.helperPid();
    EXPECT_EQ(livingInGroup(group), 2);  // the helper in a group of its own, with its stopped child
    const auto closing = Clock::now();
    browser.Terminate();
    EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(1000));
    EXPECT_TRUE(pumpUntil(*loop, [&] { return livingInGroup(group) == 0; }));
}

TEST(HelperBrowser, StartRefusesWhatCannotRun) {
    auto loop = Steinberg::owned(new pvbhost::RunLoop);
    HelperPaths missing = fakePaths("ready");
    missing.helper = "/nonexistent/pellionvb-webview";
    EXPECT_FALSE(HelperBrowser(1, nullptr, loop, missing).StartBrowser(1, 1));
    EXPECT_FALSE(HelperBrowser(0, nullptr, loop, fakePaths("ready")).StartBrowser(1, 1));  // no parent window
    EXPECT_FALSE(HelperBrowser(1, nullptr, nullptr, fakePaths("ready")).StartBrowser(1, 1));  // no run loop
    EXPECT_EQ(loop->eventHandlerCount(), 0u);
}

TEST(HelperBrowser, PathsFollowTheModule) {
    const HelperPaths p = helperPathsFor("/opt/x/PellionVB.vst3/Contents/x86_64-linux/PellionVB.so", "/home/u/.local/share");
    EXPECT_EQ(p.helper, "/opt/x/PellionVB.vst3/Contents/x86_64-linux/pellionvb-webview");
    EXPECT_EQ(p.resources, "/opt/x/PellionVB.vst3/Contents/Resources/");
    EXPECT_EQ(p.dataFolder.rfind("/home/u/.local/share/webbridge/", 0), 0u);
    EXPECT_EQ(p.dataFolder.size(), std::string("/home/u/.local/share/webbridge/").size() + 16);
    // Another copy of the module gets another folder; no data home, no folder.
    EXPECT_NE(helperPathsFor("/opt/y/PellionVB.so", "/d").dataFolder, helperPathsFor("/opt/x/PellionVB.so", "/d").dataFolder);
    EXPECT_EQ(helperPathsFor("/opt/x/PellionVB.so", "").dataFolder, "");
    EXPECT_EQ(fnv1a64(""), 14695981039346656037ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
}

}
