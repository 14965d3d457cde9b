/*
 * Stands in for the WebView2 runtime's COM objects, so that the browser host can be driven step by
 * step and inspected afterwards. Each slot struct gives an interface a full set of failing
 * methods, Fake adds reference counting and QueryInterface, and the concrete fakes override the
 * few calls they record. Control runs from the environment to the controller, from there to the
 * web view, and on to its settings. Completion and event handlers are kept and not called here, so
 * a test decides when a callback happens by invoking the stored pointer. The result fields have to
 * be set before the call that they should make fail.
 */
#pragma once
// Fake WebView2 objects over our own interface declarations: every slot answers E_NOTIMPL unless a fake
// overrides it; the fakes record what the browser host did to them.
#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "webview/windows/webview2.h"

namespace wv2fake {

using namespace webbridge;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// The interface header lists its methods through macros that take another macro and apply it to
// each method. params arrives with its own parentheses, so name and params side by side form a
// complete declaration. The override keyword makes a slot that doesn't match the interface a
// compile error.
#define PVB_FAKE_NOTIMPL(name, params) \
    HRESULT STDMETHODCALLTYPE name params override { return E_NOTIMPL; }

struct EnvironmentSlots : ICoreWebView2Environment {
    PVB_ICoreWebView2Environment_METHODS(PVB_FAKE_NOTIMPL)
};
// Derives from the newest interface and fills the slots of the older ones too, because a class
// with a single slot left pure virtual could not be instantiated.
struct ControllerSlots : ICoreWebView2Controller3 {
    PVB_ICoreWebView2Controller_METHODS(PVB_FAKE_NOTIMPL)
    PVB_ICoreWebView2Controller2_METHODS(PVB_FAKE_NOTIMPL)
    PVB_ICoreWebView2Controller3_METHODS(PVB_FAKE_NOTIMPL)
};
struct WebViewSlots : ICoreWebView2 {
    PVB_ICoreWebView2_METHODS(PVB_FAKE_NOTIMPL)
};
// Five method lists are needed because each Settings version adds slots to those of the version
// before it.
struct SettingsSlots : ICoreWebView2Settings5 {
    PVB_ICoreWebView2Settings_METHODS(PVB_FAKE_NOTIMPL)
    PVB_ICoreWebView2Settings2_METHODS(PVB_FAKE_NOTIMPL)
    PVB_ICoreWebView2Settings3_METHODS(PVB_FAKE_NOTIMPL)
    PVB_ICoreWebView2Settings4_METHODS(PVB_FAKE_NOTIMPL)
    PVB_ICoreWebView2Settings5_METHODS(PVB_FAKE_NOTIMPL)
};
struct MessageArgsSlots : ICoreWebView2WebMessageReceivedEventArgs {
    PVB_ICoreWebView2WebMessageReceivedEventArgs_METHODS(PVB_FAKE_NOTIMPL)
};
struct PermissionArgsSlots : ICoreWebView2PermissionRequestedEventArgs {
    PVB_ICoreWebView2PermissionRequestedEventArgs_METHODS(PVB_FAKE_NOTIMPL)
};
#undef PVB_FAKE_NOTIMPL
#pragma GCC diagnostic pop

// Reference counting and QueryInterface over the ids the fake answers (besides IUnknown).
template <class Slots>
class Fake : public Slots {
public:
    // The ids decide what the object admits to being, independently of the slots it has. Leaving
    // one out imitates a runtime too old for that interface.
    explicit Fake(std::vector<GUID> ids) : ids_(std::move(ids)) {}
    virtual ~Fake() = default;
    // Follows the COM contract: success hands out a pointer with a reference the caller must
    // release, and failure clears the output. One pointer serves for each listed id, so Slots has
    // to be the most derived interface in its chain.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        // Counts refused queries as well as answered ones.
        ++queries;
        bool known = IsEqualGUID(riid, IID_IUnknown);
        for (const GUID& id : ids_) known = known || IsEqualGUID(riid, id);
        if (!known) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Slots*>(this);
        // This reference belongs to the caller. Without it, the caller's Release would use up the
        // creator's.
        AddRef();
        return S_OK;
    }
    // The count starts at 1 for whoever created the object, so a new fake needs no AddRef but does
    // need one final Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the object, and the counter with it, may be
        // gone by the time the value is returned. Deleting goes through the virtual destructor, so
        // a derived fake also releases its handlers.
        const ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }
    std::atomic<ULONG> references{1};
    int queries = 0;

private:
    std::vector<GUID> ids_;
};

// Copies text into memory from the COM task allocator, since a caller frees such output strings
// with CoTaskMemFree. The extra element is for the terminator: "ok" takes 3 units, which is 6
// bytes with the 2-byte wchar_t of Windows.
inline LPWSTR taskCopy(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::wmemcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// Settings that either answer for ICoreWebView2Settings5 or know the base interface alone. The
// versions in between are not answered by id in either case, although their slots exist.
struct FakeSettings : Fake<SettingsSlots> {
    explicit FakeSettings(bool offerSettings5)
        : Fake(offerSettings5 ? std::vector<GUID>{IID_ICoreWebView2Settings, IID_ICoreWebView2Settings5}
                              : std::vector<GUID>{IID_ICoreWebView2Settings}) {}
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) override {
        zoomControl = enabled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL enabled) override {
        pinchZoom = enabled;
        return S_OK;
    }
    // -1 means the setter was never called, which a test can tell apart from FALSE (0) and TRUE
    // (1).
    int zoomControl = -1;
    int pinchZoom = -1;
};

// The web view records what it is told and keeps the handlers it receives. With offer10 it also
// answers for ICoreWebView2_10, but the object behind that pointer has just the slots of
// ICoreWebView2.
struct FakeWebView : Fake<WebViewSlots> {
    explicit FakeWebView(bool offer10, FakeSettings* settings_)
        : Fake(offer10 ? std::vector<GUID>{IID_ICoreWebView2, IID_ICoreWebView2_10} : std::vector<GUID>{IID_ICoreWebView2}),
          settings(settings_) {}
    // Gives back the references taken in ExecuteScript and the two add methods. The settings
    // object is not released here because the web view took no reference to it when it was
    // constructed.
    ~FakeWebView() override {
        for (auto* h : scriptHandlers) h->Release();
        if (messageHandler) messageHandler->Release();
        if (permissionHandler) permissionHandler->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        // An injected failure returns before the output or the reference count is touched, so the
        // caller has nothing to release.
        if (FAILED(settingsResult)) return settingsResult;
        settings->AddRef();
        *out = settings;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        navigations.emplace_back(uri);
        return S_OK;
    }
    // The handler is counted and then dropped: it is neither kept nor called, and it may be null.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        initScripts.emplace_back(script);
        // The comparison adds 1 for a real handler and 0 for null, so initHandlers can be smaller
        // than the number of scripts.
        initHandlers += handler != nullptr;
        return S_OK;
    }
    // Reports that the script was accepted but leaves its completion open. The handler must not be
    // null, and its index in scriptHandlers matches that of its text in scripts.
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        scripts.emplace_back(script);
        // The caller may release its own reference as soon as this returns, so the fake needs one
        // to keep the handler usable.
        handler->AddRef();
        scriptHandlers.push_back(handler);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        // On an injected failure no handler is stored and the token stays as the caller had it.
        if (FAILED(addMessageResult)) return addMessageResult;
        handler->AddRef();
        messageHandler = handler;
        // 41 here and 42 for permissions are arbitrary but different, so removedTokens shows which
        // registration was taken back.
        token->value = 41;
        return S_OK;
    }
    // Removal is just recorded. The handler stays stored and referenced until the web view is
    // destroyed, so a test can still invoke it after the host has unregistered.
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
        removedTokens.push_back(token.value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
        // One handler is held at a time, and its reference is returned in the destructor.
        // Registering a second one would overwrite the pointer to the first.
        handler->AddRef();
        permissionHandler = handler;
        token->value = 42;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
        removedTokens.push_back(token.value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
        echoed.emplace_back(message);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
        ++devTools;
        return S_OK;
    }

    // Borrowed from the test, which has to keep it alive for as long as get_Settings may be
    // called.
    FakeSettings* settings;
    HRESULT settingsResult = S_OK;
    HRESULT addMessageResult = S_OK;
    std::vector<std::wstring> navigations, initScripts, scripts, echoed;
    int initHandlers = 0;
    int devTools = 0;
    std::vector<ICoreWebView2ExecuteScriptCompletedHandler*> scriptHandlers;
    ICoreWebView2WebMessageReceivedEventHandler* messageHandler = nullptr;
    ICoreWebView2PermissionRequestedEventHandler* permissionHandler = nullptr;
    std::vector<int64_t> removedTokens;
};

// Hands out the web view and records placement, visibility and scale. Without offerController3 a
// query for the second or third interface fails, which puts the host on its path for older
// runtimes.
struct FakeController : Fake<ControllerSlots> {
    FakeController(bool offerController3, FakeWebView* web)
        : Fake(offerController3 ? std::vector<GUID>{IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2,
                                                   IID_ICoreWebView2Controller3}
                                : std::vector<GUID>{IID_ICoreWebView2Controller}),
          webview(web) {}
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        visible = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        bounds = r;
        // The count shows repeated calls that set the same rectangle, which bounds alone would
        // hide.
        ++boundsCalls;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        // Closing is counted and nothing is torn down, so the fake can still be examined and a
        // second Close would show up as 2.
        ++closed;
        return S_OK;
    }
    // Works like get_Settings: an injected failure leaves the output alone, and success adds a
    // reference for the caller.
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        if (FAILED(webviewResult)) return webviewResult;
        webview->AddRef();
        *out = webview;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override {
        rasterizationScale = scale;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL detect) override {
        detectMonitorScale = detect;
        return S_OK;
    }

    FakeWebView* webview;
    HRESULT webviewResult = S_OK;
    int visible = -1;
    RECT bounds{};
    int boundsCalls = 0;
    int closed = 0;
    // Negative as a start value because no real scale is, so it means the setter was never
    // reached.
    double rasterizationScale = -1;
    int detectMonitorScale = -1;
};

struct FakeEnvironment : Fake<EnvironmentSlots> {
    FakeEnvironment() : Fake({IID_ICoreWebView2Environment}) {}
    ~FakeEnvironment() override {
        if (pending) pending->Release();
    }
    // Accepts the request and leaves it pending. The test plays the runtime by invoking pending
    // with a result and a controller of its choice.
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        ++calls;
        parentWindow = parent;
        // The new handler is referenced before the old one is released. If the same handler is
        // passed twice and pending holds its last reference, the other order would destroy it
        // before it was stored.
        handler->AddRef();
        if (pending) pending->Release();
        pending = handler;
        return S_OK;
    }
    int calls = 0;
    HWND parentWindow = nullptr;
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* pending = nullptr;
};

struct FakeMessageArgs : Fake<MessageArgsSlots> {
    // An empty optional stands for a web message that is not a string, while an optional holding
    // an empty string is a valid, empty message.
    explicit FakeMessageArgs(std::optional<std::wstring> text)
        : Fake({IID_ICoreWebView2WebMessageReceivedEventArgs}), message(std::move(text)) {}
    // Anything but a string fails as the runtime's does.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
        *out = nullptr;
        if (!message) return E_INVALIDARG;
        *out = taskCopy(*message);
        return S_OK;
    }
    std::optional<std::wstring> message;
};

// Offers a fixed permission kind and records the decision made about it.
struct FakePermissionArgs : Fake<PermissionArgsSlots> {
    explicit FakePermissionArgs(COREWEBVIEW2_PERMISSION_KIND k)
        : Fake({IID_ICoreWebView2PermissionRequestedEventArgs}), kind(k) {}
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
        *out = kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE s) override {
        state = s;
        ++stateCalls;
        return S_OK;
    }
    COREWEBVIEW2_PERMISSION_KIND kind;
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    // Tells an explicit put_State with the default value apart from no decision at all, since
    // state holds the same value in both cases.
    int stateCalls = 0;
};

}  // namespace wv2fake
