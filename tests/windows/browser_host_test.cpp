// EdgeChromiumBrowser driven by fake WebView2 objects: creation, messages, permissions, scripts,
// visibility, scale and destruction, with the real loader and the fake runtime behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "fake_webview2.h"
#include "webview/create_webview.h"
#include "webview/windows/edge_chromium_browser.h"
#include "win_rig.h"

namespace {

using namespace wv2fake;
using nlohmann::json;
using webbridge::EdgeChromiumBrowser;
using webbridge::Webview;

// Chooses which interfaces the fake objects answer for. Creation still succeeds without settings5
// and controller3 and only skips what they configure, while a missing webview10 makes creation
// fail.
struct Offers {
    bool settings5 = true;
    bool controller3 = true;
    bool webview10 = true;
};

// Owns the fakes and one browser, and completes the two asynchronous creation steps by hand.
// environmentReady() must come first because it makes the browser ask for a controller, and only
// then does controllerReady() have a handler to invoke. Tests that need a half-created browser
// call the steps separately; the others use ready().
struct BrowserRig {
    explicit BrowserRig(Offers offers = {}, bool debug = false) {
        // The call log is shared by all rigs, so only its growth belongs to this browser. If a
        // first rig left one entry, the second sees before = 1 and a size of 2, which gives
        // startCalls = 1.
        const size_t before = wintest::runtimeCalls().size();
        settings = new FakeSettings(offers.settings5);
        webview = new FakeWebView(offers.webview10, settings);
        controller = new FakeController(offers.controller3, webview);
        environment = new FakeEnvironment;
        view = webbridge::CreateWebview(
            host.hwnd, debug, [this](Webview* w) { created.push_back(w); }, {});
        // A failed CreateWebview gives a null view, and the cast keeps it null, so tests can check
        // browser before using it.
        browser = static_cast<EdgeChromiumBrowser*>(view.get());
        // This browser's environment creation; the rig holds the runtime's reference to its handler.
        startCalls = wintest::runtimeCalls().size() - before;
        // Moves the handler reference from the shared log into this rig. Nulling the logged
        // pointer leaves one owner, so the destructor's Release() is the only one made for that
        // reference.
        if (startCalls == 1) {
            call = wintest::runtimeCalls().back();
            wintest::runtimeCalls().back().handler = nullptr;
        }
    }
    ~BrowserRig() {
        // The browser goes first, while the rig's references still keep every fake alive for its
        // cleanup calls. The reset does nothing when a test has already dropped the view.
        view.reset();
        if (call.handler) call.handler->Release();
        environment->Release();
        controller->Release();
        webview->Release();
        settings->Release();
    }
    // Plays the runtime finishing the environment. With give = false and S_OK it models a success
    // code that comes with a null pointer, which the browser must also treat as failure. Needs
    // startCalls == 1, otherwise there is no handler to invoke.
    HRESULT environmentReady(HRESULT result = S_OK, bool give = true) {
        return call.handler->Invoke(result, give ? environment : nullptr);
    }
    // Valid only after the browser has asked the environment for a controller, since that request
    // is what sets pending. The returned value is the handler's own result, not the one passed in.
    HRESULT controllerReady(HRESULT result = S_OK, bool give = true) {
        return environment->pending->Invoke(result, give ? controller : nullptr);
    }
    // ASSERT_* requires a void function, and a failure here leaves ready() but does not by itself
    // leave the calling test.
    void ready() {
        ASSERT_TRUE(browser);
        ASSERT_EQ(environmentReady(), S_OK);
        ASSERT_EQ(controllerReady(), S_OK);
        ASSERT_EQ(created.size(), 1u);
    }
    // Delivers one page message through the registered handler, so the rig must be ready. An empty
    // optional stands for a message that is not a string. The arguments object is released here
    // after the handler returns.
    HRESULT message(std::optional<std::wstring> text) {
        auto* args = new FakeMessageArgs(std::move(text));
        const HRESULT hr = webview->messageHandler->Invoke(webview, args);
        args->Release();
        return hr;
    }

    // Declared first so that the window exists before the constructor passes it to CreateWebview,
    // and is destroyed last, after the destructor has dropped the view.
    wintest::HostWindow host;
    FakeSettings* settings;
    FakeWebView* webview;
    FakeController* controller;
    FakeEnvironment* environment;
    std::unique_ptr<Webview> view;
    EdgeChromiumBrowser* browser = nullptr;
    std::vector<Webview*> created;
    size_t startCalls = 0;
    wintest::RuntimeCall call;
};

TEST(EdgeChromiumBrowser, CreationConfiguresTheWebViewThenCallsCreatedOnce) {
    BrowserRig rig;
    ASSERT_TRUE(rig.browser);
    ASSERT_EQ(rig.startCalls, 1u);
    const wintest::RuntimeCall& call = rig.call;
    EXPECT_EQ(call.runtimeType, 0) << "the installed runtime";
    EXPECT_FALSE(call.hadOptions);
    EXPECT_EQ(call.userDataFolder, rig.browser->userDataFolderPath());
    EXPECT_TRUE(rig.created.empty());

    ASSERT_EQ(rig.environmentReady(), S_OK);
    EXPECT_EQ(rig.environment->calls, 1);
    // The controller is parented to the browser's own window, not directly to the host window
    // handed to CreateWebview.
    EXPECT_EQ(rig.environment->parentWindow, rig.browser->GetNativeWindow());
    EXPECT_TRUE(rig.created.empty());

    ASSERT_EQ(rig.controllerReady(), S_OK);
    ASSERT_EQ(rig.created.size(), 1u);
    EXPECT_EQ(rig.created[0], rig.browser);
    EXPECT_EQ(rig.settings->zoomControl, FALSE);
    EXPECT_EQ(rig.settings->pinchZoom, FALSE);
    // With monitor detection off, the scale changes only through SetScaleFactor; 1.0 is what gets
    // applied when no scale was set beforehand.
    EXPECT_EQ(rig.controller->detectMonitorScale, FALSE);
    EXPECT_EQ(rig.controller->rasterizationScale, 1.0);
    EXPECT_EQ(rig.webview->devTools, 0);
    EXPECT_NE(rig.webview->messageHandler, nullptr);
    EXPECT_NE(rig.webview->permissionHandler, nullptr);
    // This script is the page's side of the message path: window.external.invoke(s) posts the
    // string that later reaches messageHandler.
    ASSERT_EQ(rig.webview->initScripts.size(), 1u);
    EXPECT_EQ(rig.webview->initScripts[0], L"window.external={invoke:s=>window.chrome.webview.postMessage(s)}");
    EXPECT_EQ(rig.webview->initHandlers, 0) << "no completion handler for document scripts";
}

TEST(EdgeChromiumBrowser, DebugOpensTheDeveloperTools) {
    BrowserRig rig({}, true);
    rig.ready();
    EXPECT_EQ(rig.webview->devTools, 1);
}

TEST(EdgeChromiumBrowser, AFailingStepStopsCreationAndLoadsNothing) {
    struct Case {
        const char* name;
        HRESULT environmentResult;
        bool giveEnvironment;
        HRESULT controllerResult;
        bool giveController;
        HRESULT webviewResult;
        bool webview10;
        HRESULT settingsResult;
        HRESULT addMessageResult;
    };
    // Each row breaks exactly one step and leaves the rest succeeding. The "environment failed"
    // and "controller failed" rows still pass a valid pointer, so the result code has to be
    // checked as well as the pointer.
    const Case cases[] = {
        {"environment failed", E_FAIL, true, S_OK, true, S_OK, true, S_OK, S_OK},
        {"no environment", S_OK, false, S_OK, true, S_OK, true, S_OK, S_OK},
        {"controller failed", S_OK, true, E_ACCESSDENIED, true, S_OK, true, S_OK, S_OK},
        {"no controller", S_OK, true, S_OK, false, S_OK, true, S_OK, S_OK},
        {"no web view", S_OK, true, S_OK, true, E_FAIL, true, S_OK, S_OK},
        {"web view too old", S_OK, true, S_OK, true, S_OK, false, S_OK, S_OK},
        {"no settings", S_OK, true, S_OK, true, S_OK, true, E_FAIL, S_OK},
        {"message handler refused", S_OK, true, S_OK, true, S_OK, true, S_OK, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wintest::clearRuntimeCalls();
        Offers offers;
        offers.webview10 = c.webview10;
        BrowserRig rig(offers);
        ASSERT_TRUE(rig.browser);
        // Set before either completion is invoked, because the browser meets these results while
        // it handles the controller.
        rig.controller->webviewResult = c.webviewResult;
        rig.webview->settingsResult = c.settingsResult;
        rig.webview->addMessageResult = c.addMessageResult;
        const HRESULT env = rig.environmentReady(c.environmentResult, c.giveEnvironment);
        // pending tells how far creation got. The first two rows fail before a controller is
        // requested, so the environment handler's result is checked; the other six fail inside the
        // controller handler.
        if (rig.environment->pending) {
            EXPECT_TRUE(FAILED(rig.controllerReady(c.controllerResult, c.giveController)));
        } else {
            EXPECT_TRUE(FAILED(env));
        }
        EXPECT_TRUE(rig.created.empty());
        // This holds even when the message handler is refused, so the page-wide script may be
        // added only after that registration has succeeded.
        EXPECT_TRUE(rig.webview->initScripts.empty()) << "no page-wide script, so no page function works";
    }
}

TEST(EdgeChromiumBrowser, OptionalInterfacesMayBeAbsent) {
    Offers offers;
    offers.settings5 = false;
    offers.controller3 = false;
    BrowserRig rig(offers);
    rig.ready();
    EXPECT_EQ(rig.settings->zoomControl, FALSE);
    // The fakes keep -1 in a value nobody has set, which tells "never called" apart from FALSE.
    // Zoom control is still switched off because it does not depend on the newer settings
    // interface.
    EXPECT_EQ(rig.settings->pinchZoom, -1);
    EXPECT_EQ(rig.controller->detectMonitorScale, -1);
    rig.browser->SetScaleFactor(2.0);
    EXPECT_EQ(rig.controller->rasterizationScale, -1);
}

TEST(EdgeChromiumBrowser, StringMessagesAreHandledThenEchoedAndOthersIgnored) {
    BrowserRig rig;
    rig.ready();
    int calls = 0;
    rig.browser->BindFunction("twice", [&](Webview*, int32_t, const std::string&, const json& params) {
        ++calls;
        return json(params[0].get<int>() * 2);
    });
    // Traced through: params[0] is 21, the bound function returns 42, and the reply script
    // resolves call 7 with 42. The original text is also posted back to the page unchanged.
    const std::wstring call = LR"({"id":7,"method":"twice","params":[21]})";
    EXPECT_EQ(rig.message(call), S_OK);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(rig.webview->echoed.size(), 1u);
    EXPECT_EQ(rig.webview->echoed[0], call);
    ASSERT_EQ(rig.webview->scripts.size(), 1u);
    EXPECT_NE(rig.webview->scripts[0].find(L"window._rpc[7].resolve(42)"), std::wstring::npos);

    // A non-string message is not an error: the handler returns S_OK, but nothing is called and
    // nothing is echoed.
    EXPECT_EQ(rig.message(std::nullopt), S_OK) << "an object message";
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(rig.webview->echoed.size(), 1u);

    // Non-ASCII text crosses as UTF-8 and comes back as the same UTF-16.
    const std::wstring accented = L"{\"id\":8,\"method\":\"twice\",\"params\":[1],\"x\":\"\u00e9\"}";
    EXPECT_EQ(rig.message(accented), S_OK);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(rig.webview->echoed.back(), accented);
}

TEST(EdgeChromiumBrowser, OnlyClipboardReadIsAllowed) {
    BrowserRig rig;
    rig.ready();
    const struct {
        COREWEBVIEW2_PERMISSION_KIND kind;
        bool allowed;
    } cases[] = {
        {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, true},
        {COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION, false},
        {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, false},
        {COREWEBVIEW2_PERMISSION_KIND_CAMERA, false},
        {COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE, false},
        {COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto* args = new FakePermissionArgs(c.kind);
        EXPECT_EQ(rig.webview->permissionHandler->Invoke(rig.webview, args), S_OK);
        // For other kinds the handler must not touch the state at all. DEFAULT is not a denial: it
        // leaves the decision to WebView2's normal handling.
        EXPECT_EQ(args->stateCalls, c.allowed ? 1 : 0);
        EXPECT_EQ(args->state, c.allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
        args->Release();
    }
}

TEST(EdgeChromiumBrowser, ScriptsActOnlyOnceReadyAndCompletionsFollowTheResult) {
    BrowserRig rig;
    int early = 0;
    // Calls made before the controller exists are dropped, not queued: after ready() none of them
    // has reached the web view, and the EvalJS callback has not run.
    rig.browser->Navigate("file:///x");
    rig.browser->AddInitScript("var a;");
    rig.browser->EvalJS("1", [&](const json&) { ++early; });
    rig.ready();
    EXPECT_TRUE(rig.webview->navigations.empty());
    EXPECT_EQ(rig.webview->initScripts.size(), 1u) << "only the page-wide script";
    EXPECT_TRUE(rig.webview->scripts.empty());
    EXPECT_EQ(early, 0);

    // The mixed separators must arrive exactly as given, so Navigate may not normalise the path.
    rig.browser->Navigate("C:\\plug\\Resources\\/index.html");
    rig.browser->AddInitScript("var \u00e9;");
    ASSERT_EQ(rig.webview->navigations.size(), 1u);
    EXPECT_EQ(rig.webview->navigations[0], L"C:\\plug\\Resources\\/index.html");
    EXPECT_EQ(rig.webview->initScripts.back(), L"var \u00e9;");

    struct Case {
        const char* name;
        HRESULT result;
        const wchar_t* text;
        int calls;
        json value;
    };
    // Text that does not parse still completes the call, with null, instead of throwing out of the
    // handler. A failed result skips the callback even though its text is valid JSON, so that
    // row's value is never compared.
    const Case cases[] = {
        {"success", S_OK, L"{\"a\":[1,2]}", 1, json::parse(R"({"a":[1,2]})")},
        {"undefined is null", S_OK, L"null", 1, json(nullptr)},
        {"not JSON", S_OK, L"{oops", 1, json(nullptr)},
        {"failure", E_FAIL, L"\"ignored\"", 0, json()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        json seen;
        rig.browser->EvalJS("run()", [&](const json& v) {
            ++calls;
            seen = v;
        });
        ASSERT_FALSE(rig.webview->scriptHandlers.empty());
        EXPECT_EQ(rig.webview->scripts.back(), L"run()");
        rig.webview->scriptHandlers.back()->Invoke(c.result, c.text);
        EXPECT_EQ(calls, c.calls);
        if (c.calls) {
            EXPECT_EQ(seen, c.value);
        }
    }
}

TEST(EdgeChromiumBrowser, DispatchRunsTheTaskAtOnceOnTheCallingThreadThenDropsIt) {
    BrowserRig rig;
    // The lambda's copy raises the count to 2 while the task exists. A count of 1 after Dispatch
    // therefore shows that no copy of the task was kept.
    auto held = std::make_shared<int>(0);
    DWORD ranOn = 0;
    rig.browser->Dispatch([&ranOn, held] { ranOn = GetCurrentThreadId(); });
    EXPECT_EQ(ranOn, GetCurrentThreadId()) << "run before Dispatch returns, without a message loop";
    EXPECT_EQ(held.use_count(), 1) << "the task is destroyed once it has run";
}

TEST(EdgeChromiumBrowser, VisibilityAndScaleReachTheController) {
    BrowserRig rig;
    rig.browser->SetScaleFactor(1.5);  // before the controller: applied at creation
    rig.ready();
    EXPECT_EQ(rig.controller->rasterizationScale, 1.5);
    // NaN needs its own attention because every ordered comparison with it is false, so a test
    // such as factor <= 0 would let it through.
    for (double ignored : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
        rig.browser->SetScaleFactor(ignored);
        EXPECT_EQ(rig.controller->rasterizationScale, 1.5);
    }
    rig.browser->SetScaleFactor(2.25);
    EXPECT_EQ(rig.controller->rasterizationScale, 2.25);

    auto* window = static_cast<HWND>(rig.browser->GetNativeWindow());
    rig.browser->SetViewSize(700, 400, webbridge::SizeHint::None);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(rig.controller->bounds.right - rig.controller->bounds.left, client.right);
    EXPECT_EQ(rig.controller->bounds.bottom - rig.controller->bounds.top, client.bottom);
    // Counting calls, not comparing rectangles, shows that hiding leaves the bounds alone and
    // showing sets them exactly once, even if the size is unchanged.
    const int before = rig.controller->boundsCalls;
    rig.browser->SetVisible(false);
    EXPECT_EQ(rig.controller->visible, FALSE);
    EXPECT_EQ(rig.controller->boundsCalls, before);
    rig.browser->SetVisible(true);
    EXPECT_EQ(rig.controller->visible, TRUE);
    EXPECT_EQ(rig.controller->boundsCalls, before + 1) << "becoming visible resizes";
}

TEST(EdgeChromiumBrowser, DestructionUnregistersClosesAndReleasesEverything) {
    BrowserRig rig;
    rig.ready();
    auto* window = static_cast<HWND>(rig.browser->GetNativeWindow());
    rig.browser->Terminate();
    EXPECT_FALSE(IsWindow(window));
    rig.view.reset();
    // The exact list shows that both event registrations are removed, once each and in this order.
    // Likewise closed == 1 although Terminate() and the destructor both ran.
    EXPECT_EQ(rig.webview->removedTokens, (std::vector<int64_t>{41, 42}));
    EXPECT_EQ(rig.controller->closed, 1);
    // Only the rig's own references remain (the web view also holds the event handlers it was given).
    EXPECT_EQ(rig.controller->references, 1u);
    EXPECT_EQ(rig.settings->references, 1u);
    EXPECT_EQ(rig.webview->references, 1u);
    // The handlers are still alive for the web view that holds them, but reach nothing.
    auto* args = new FakeMessageArgs(std::wstring(L"{\"id\":1,\"method\":\"x\",\"params\":[]}"));
    // An event handler can outlive the browser, so it must detect that the browser is gone and
    // fail, not follow a stale pointer.
    EXPECT_TRUE(FAILED(rig.webview->messageHandler->Invoke(rig.webview, args)));
    args->Release();
    EXPECT_TRUE(rig.webview->echoed.empty());
}

TEST(EdgeChromiumBrowser, APendingCreationNeverReachesADestroyedBrowser) {
    {
        BrowserRig rig;
        ASSERT_EQ(rig.startCalls, 1u);
        rig.view.reset();  // closed while the environment is being created
        EXPECT_EQ(rig.environmentReady(), E_ABORT);
        EXPECT_EQ(rig.environment->calls, 0);
    }
    {
        BrowserRig rig;
        ASSERT_EQ(rig.environmentReady(), S_OK);
        rig.view.reset();  // closed while the controller is being created
        // Read after the browser is gone, so the comparison covers only what the late completion
        // does to the controller.
        const ULONG references = rig.controller->references;
        EXPECT_EQ(rig.controllerReady(), E_ABORT);
        EXPECT_EQ(rig.controller->references, references) << "the controller is not kept";
        EXPECT_EQ(rig.controller->queries, 0);
        EXPECT_TRUE(rig.created.empty());
        // The runtime's reference is the last one: releasing it frees the handler.
        EXPECT_EQ(rig.environment->pending->Release(), 0u);
        // The Release() above freed the handler, so the pointer is cleared to keep the fake
        // environment from using it again.
        rig.environment->pending = nullptr;
    }
}

TEST(EdgeChromiumBrowser, HandlersAnswerIUnknownAndTheirOwnIdOnly) {
    BrowserRig rig;
    rig.ready();
    struct Case {
        const char* name;
        IUnknown* handler;
        const GUID& own;
    };
    const Case cases[] = {
        {"environment created", rig.call.handler,
         webbridge::IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler},
        {"controller created", rig.environment->pending, webbridge::IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler},
        {"web message", rig.webview->messageHandler, webbridge::IID_ICoreWebView2WebMessageReceivedEventHandler},
        {"permission", rig.webview->permissionHandler, webbridge::IID_ICoreWebView2PermissionRequestedEventHandler},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const GUID* id : {&IID_IUnknown, &c.own}) {
            void* out = nullptr;
            ASSERT_EQ(c.handler->QueryInterface(*id, &out), S_OK);
            EXPECT_NE(out, nullptr);
            // Holds whichever argument is evaluated first. Starting from 1 reference,
            // QueryInterface makes 2. Release first gives 1 and AddRef 2 - 1 = 1; AddRef first
            // gives 3 - 1 = 2 and Release 2. The next line drops the extra reference from AddRef.
            EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), c.handler->AddRef() - 1);
            c.handler->Release();
        }
        // Starts non-null so the check below proves that a refused query clears the output, as COM
        // requires.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.handler->QueryInterface(webbridge::IID_ICoreWebView2Environment, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    // A script completion handler exists only once EvalJS has been called, so it is checked apart
    // from the table.
    rig.browser->EvalJS("1", [](const json&) {});
    IUnknown* script = rig.webview->scriptHandlers.back();
    void* out = nullptr;
    EXPECT_EQ(script->QueryInterface(webbridge::IID_ICoreWebView2ExecuteScriptCompletedHandler, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(script->QueryInterface(webbridge::IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, &out), E_NOINTERFACE);
}

TEST(EdgeChromiumBrowser, NoRuntimeMeansNoBrowserAndNoWindowLeftBehind) {
    // Registration is global to the test process, so it is switched back on below before the
    // second scenario and any later test.
    wintest::registerFakeRuntime(false);
    {
        wintest::HostWindow host;
        EXPECT_EQ(webbridge::CreateWebview(host.hwnd, false, [](Webview*) {}, {}), nullptr);
        EXPECT_EQ(wintest::childOfClass(host.hwnd, L"webview"), nullptr);
    }
    wintest::registerFakeRuntime(true);
    wintest::runtimeAnswer() = E_FAIL;  // a runtime that refuses to start
    {
        wintest::HostWindow host;
        EXPECT_EQ(webbridge::CreateWebview(host.hwnd, false, [](Webview*) {}, {}), nullptr);
        EXPECT_EQ(wintest::childOfClass(host.hwnd, L"webview"), nullptr);
    }
    wintest::clearRuntimeCalls();
}

TEST(EdgeChromiumBrowser, TwoEditorsShareTheClassAndTheDataFolder) {
    BrowserRig a;
    // Created while the first browser is alive and before either is completed, so the second must
    // cope with a window class already in use, and each completion must reach its own browser.
    BrowserRig b;
    a.ready();
    b.ready();
    EXPECT_NE(a.browser->GetNativeWindow(), b.browser->GetNativeWindow());
    EXPECT_STREQ(a.browser->userDataFolderPath(), b.browser->userDataFolderPath());
    EXPECT_EQ(a.created.size(), 1u);
    EXPECT_EQ(b.created.size(), 1u);
}

}  // namespace
