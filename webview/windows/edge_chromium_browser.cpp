/*
 * Hosts WebView2 in a window through a chain of asynchronous COM callbacks. StartBrowser asks for
 * an environment, its completion asks for a controller, and the controller's completion configures
 * the web view and lastly runs the created callback. Until the web view exists, navigation and
 * scripts are dropped, while the scale factor is kept for later. The runtime reaches the browser
 * through reference-counted handlers whose plain back pointer is cleared by the destructor. Page
 * messages that are strings go to OnBrowserMessage and are then posted back to the page.
 */
#include "webview/windows/edge_chromium_browser.h"

#include <shlobj.h>

#include <cmath>
#include <cwchar>
#include <memory>
#include <utility>

#include "platform/windows/wide_text.h"
#include "webview/windows/com_object.h"

namespace webbridge {
namespace {

// A completion or event handler that calls one member of its browser while the browser lives; the
// browser's destructor detaches it, so a late call from the runtime reaches nothing.
template <class Interface, const GUID& Iid, class... Args>
class BrowserHandler final : public ComObject<Interface, Iid> {
public:
    using Member = HRESULT (EdgeChromiumBrowser::*)(Args...);
    BrowserHandler(EdgeChromiumBrowser* browser, Member member) : browser_(browser), member_(member) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        return browser_ ? (browser_->*member_)(args...) : E_ABORT;
    }
    void detach() { browser_ = nullptr; }

private:
    // Not counted as a reference; null after detach, when Invoke answers E_ABORT.
    EdgeChromiumBrowser* browser_;
    Member member_;
};

using EnvironmentHandler = BrowserHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                          ICoreWebView2Environment*>;
using ControllerHandler = BrowserHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                         IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                         ICoreWebView2Controller*>;
using WebMessageHandler =
    BrowserHandler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
                   ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using PermissionHandler =
    BrowserHandler<ICoreWebView2PermissionRequestedEventHandler, IID_ICoreWebView2PermissionRequestedEventHandler,
                   ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>;

// Holds a copy of the completion; gets the script's result as JSON text on success.
class ScriptCompletion final
    : public ComObject<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler> {
public:
    explicit ScriptCompletion(std::function<void(const nlohmann::json&)> completion)
        : completion_(std::move(completion)) {}
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) override {
        // A failed script ends here without calling the completion, so a caller must not wait for
        // it unconditionally.
        if (FAILED(errorCode) || !completion_) return S_OK;
        // A result that is not JSON, or nested deeper than a page message may be, is handed on as null.
        const std::string text = PellionVB::wideToUtf8(result);
        // Nesting is checked before parsing, so text that is too deep does not reach the parser.
        // With exceptions off, parse reports bad text as a discarded value, the same marker used
        // for too deep text, so one test covers both. The text 3 is handed on as the number 3, a
        // lone opening bracket as null.
        nlohmann::json value = jsonNestingWithin(text, kMaxMessageNesting)
                                   ? nlohmann::json::parse(text, nullptr, false)
                                   : nlohmann::json(nlohmann::json::value_t::discarded);
        if (value.is_discarded()) value = nullptr;
        completion_(value);
        return S_OK;
    }

private:
    std::function<void(const nlohmann::json&)> completion_;
};

// Gives up one reference and clears the pointer, so a repeated call does nothing.
template <class T>
void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// The object's interface of the given id with one reference, or null when it offers none.
template <class Interface>
Interface* offered(IUnknown* object, REFIID id) {
    Interface* found = nullptr;
    if (FAILED(object->QueryInterface(id, reinterpret_cast<void**>(&found)))) return nullptr;
    return found;
}

// Handler must be the concrete class the object was created as, since the cast is not checked.
// Detaching comes before the release because the object may live on through a reference the
// runtime holds.
template <class Handler, class Interface>
void detachAndRelease(Interface*& handler) {
    if (handler) static_cast<Handler*>(handler)->detach();
    release(handler);
}

}  // namespace

// The units are hashed as they stand, so a path spelled in another letter case gives another hash.
// A change to this calculation moves the user data folder to a new name.
uint64_t moduleNameHash(const wchar_t* text) {
    uint64_t hash = 14695981039346656037ull;
    for (; *text; ++text) {
        const auto unit = static_cast<uint16_t>(*text);
        // The low byte goes first: the unit 0x20AC feeds 0xAC and then 0x20. The product wraps
        // modulo 2 to the 64th, which unsigned arithmetic guarantees.
        for (const uint8_t byte : {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)}) {
            hash ^= byte;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

bool MakeUserDataFolder(wchar_t* folder) {
    // Emptied first so that the early returns leave a terminated, empty string.
    folder[0] = L'\0';
    wchar_t appData[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData) != S_OK) return false;
    wchar_t name[MAX_PATH];
    if (!thisModuleFileName(name)) return false;
    // The hash is padded to a fixed 16 digits, so 0xAB becomes 00000000000000ab. Only the path is
    // composed here; no directory is created.
    const int written = std::swprintf(folder, MAX_PATH, L"%ls\\webbridge\\%016llx", appData,
                                      static_cast<unsigned long long>(moduleNameHash(name)));
    // A path that does not fit makes swprintf return a negative number and may leave part of the
    // text behind, so the folder is emptied again.
    if (written < 0 || written >= MAX_PATH) {
        folder[0] = L'\0';
        return false;
    }
    return true;
}

EdgeChromiumBrowser::EdgeChromiumBrowser(HWND parent, bool debug_, WebviewCreatedCallback created_)
    : WebviewWin32(parent, debug_, std::move(created_)) {
    // On failure the folder stays empty and the runtime picks its default.
    MakeUserDataFolder(userDataFolder);
    // Each handler starts with one reference, which this browser owns until its destructor. They
    // are made here so that they exist before StartBrowser hands the first one to the runtime.
    controllerCreatedHandler = new ControllerHandler(this, &EdgeChromiumBrowser::OnControllerCreated);
    environmentCreatedHandler = new EnvironmentHandler(this, &EdgeChromiumBrowser::OnEnvironmentCreated);
    webMessageHandler = new WebMessageHandler(this, &EdgeChromiumBrowser::OnWebMessageReceived);
    permissionHandler = new PermissionHandler(this, &EdgeChromiumBrowser::OnPermissionRequested);
}

EdgeChromiumBrowser::~EdgeChromiumBrowser() {
    // Event registrations are removed while the web view is still open, and the controller is
    // closed before its reference is dropped. Both pointers are null if creation never got that
    // far.
    if (webview) {
        webview->remove_WebMessageReceived(webMessageToken);
        webview->remove_PermissionRequested(permissionToken);
    }
    if (controller) controller->Close();
    release(controller);
    release(webview);
    release(settings);
    // The runtime may still hold these and call them later.
    detachAndRelease<ControllerHandler>(controllerCreatedHandler);
    detachAndRelease<EnvironmentHandler>(environmentCreatedHandler);
    detachAndRelease<WebMessageHandler>(webMessageHandler);
    detachAndRelease<PermissionHandler>(permissionHandler);
}

bool EdgeChromiumBrowser::StartBrowser() {
    // Success means only that the request was accepted; the outcome arrives later in
    // OnEnvironmentCreated.
    const HRESULT hr = CreateCoreWebView2EnvironmentWithOptions(
        nullptr, userDataFolder[0] ? userDataFolder : nullptr, nullptr, environmentCreatedHandler);
    return SUCCEEDED(hr);
}

HRESULT EdgeChromiumBrowser::OnEnvironmentCreated(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result)) return result;
    if (!environment) return E_POINTER;
    return environment->CreateCoreWebView2Controller(window, controllerCreatedHandler);
}

HRESULT EdgeChromiumBrowser::OnControllerCreated(HRESULT result, ICoreWebView2Controller* created_) {
    if (FAILED(result)) return result;
    if (!created_) return E_POINTER;
    // A second controller for the same browser is refused.
    if (controller) return E_UNEXPECTED;
    // The pointer is only lent for this call, so a reference is taken and held until the
    // destructor. It is stored first because configure works on the member.
    controller = created_;
    controller->AddRef();
    return configure();
}

// The first failing step returns its code and the created callback is not run. Interfaces stored
// by then stay in the members for the destructor to release.
HRESULT EdgeChromiumBrowser::configure() {
    HRESULT hr = controller->get_CoreWebView2(&webview);
    if (FAILED(hr)) return hr;
    if (!webview) return E_POINTER;

    // Serves as a minimum test of the runtime: the web view must answer this newer interface, but
    // no method of it is called, so the reference is dropped at once.
    IUnknown* tested = nullptr;
    hr = webview->QueryInterface(IID_ICoreWebView2_10, reinterpret_cast<void**>(&tested));
    if (FAILED(hr) || !tested) return FAILED(hr) ? hr : E_NOINTERFACE;
    tested->Release();

    hr = webview->get_Settings(&settings);
    if (FAILED(hr)) return hr;
    if (!settings) return E_POINTER;
    hr = settings->put_IsZoomControlEnabled(FALSE);
    if (FAILED(hr)) return hr;

    // Optional, unlike the test above: a runtime without this interface skips the step and setup
    // goes on.
    if (auto* settings5 = offered<ICoreWebView2Settings5>(settings, IID_ICoreWebView2Settings5)) {
        hr = settings5->put_IsPinchZoomEnabled(FALSE);
        settings5->Release();
        if (FAILED(hr)) return hr;
    }

    if (auto* controller3 = offered<ICoreWebView2Controller3>(controller, IID_ICoreWebView2Controller3)) {
        // Monitor detection is switched off first so that the runtime does not replace the scale
        // given here. That scale may have been set before the controller existed.
        hr = controller3->put_ShouldDetectMonitorScaleChanges(FALSE);
        if (SUCCEEDED(hr)) hr = controller3->put_RasterizationScale(scaleFactor);
        controller3->Release();
        if (FAILED(hr)) return hr;
    }

    if (debug) {
        hr = webview->OpenDevToolsWindow();
        if (FAILED(hr)) return hr;
    }
    hr = webview->add_WebMessageReceived(webMessageHandler, &webMessageToken);
    if (FAILED(hr)) return hr;
    hr = webview->add_PermissionRequested(permissionHandler, &permissionToken);
    if (FAILED(hr)) return hr;
    // Init scripts apply to documents created after they are added, so this one precedes the
    // callback, which may navigate. The callback is last because it may use everything set up
    // above.
    AddInitScript(std::string(kPageWideScript));
    if (created) created(this);
    return S_OK;
}

HRESULT EdgeChromiumBrowser::OnWebMessageReceived(ICoreWebView2* sender,
                                                  ICoreWebView2WebMessageReceivedEventArgs* arguments) {
    if (!arguments) return S_OK;
    LPWSTR message = nullptr;
    // Anything but a string is ignored.
    if (FAILED(arguments->TryGetWebMessageAsString(&message)) || !message) {
        if (message) CoTaskMemFree(message);
        return S_OK;
    }
    // Handling the message may destroy this browser and its reference to the web view. The extra
    // reference keeps the sender usable, and the lines after the handling touch only locals, no
    // members.
    if (sender) sender->AddRef();
    OnBrowserMessage(PellionVB::wideToUtf8(message));
    if (sender) {
        sender->PostWebMessageAsString(message);
        sender->Release();
    }
    CoTaskMemFree(message);
    return S_OK;
}

HRESULT EdgeChromiumBrowser::OnPermissionRequested(ICoreWebView2*,
                                                   ICoreWebView2PermissionRequestedEventArgs* arguments) {
    if (!arguments) return S_OK;
    // Clipboard reading is granted without a prompt. For other kinds the state is left alone, so
    // the runtime's default handling applies.
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    if (SUCCEEDED(arguments->get_PermissionKind(&kind)) && kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ)
        arguments->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    return S_OK;
}

void EdgeChromiumBrowser::Navigate(const std::string& url) {
    if (webview) webview->Navigate(PellionVB::utf8ToWide(url).c_str());
}

void EdgeChromiumBrowser::AddInitScript(const std::string& script) {
    if (webview) webview->AddScriptToExecuteOnDocumentCreated(PellionVB::utf8ToWide(script).c_str(), nullptr);
}

void EdgeChromiumBrowser::EvalJS(const std::string& script, std::function<void(const nlohmann::json&)> completion) {
    if (!webview) return;
    auto* handler = new ScriptCompletion(std::move(completion));
    webview->ExecuteScript(PellionVB::utf8ToWide(script).c_str(), handler);
    // Drops the creator's reference. The runtime holds its own while the script is pending, and
    // the handler deletes itself on the last release.
    handler->Release();
}

void EdgeChromiumBrowser::Dispatch(std::function<void()> task) {
    // Runs at once on the calling thread, with no switch to the UI thread, so a task that touches
    // the web view must be dispatched from there.
    if (task) task();
}

void EdgeChromiumBrowser::SetVisible(bool visible) {
    if (!controller) return;
    controller->put_IsVisible(visible ? TRUE : FALSE);
    if (visible) Resize();
}

void EdgeChromiumBrowser::SetScaleFactor(double scale) {
    if (!(scale > 0)) return;
    // Stored even without a controller, because configure applies it later.
    scaleFactor = scale;
    if (!controller) return;
    if (auto* controller3 = offered<ICoreWebView2Controller3>(controller, IID_ICoreWebView2Controller3)) {
        controller3->put_RasterizationScale(scale);
        controller3->Release();
    }
}

void EdgeChromiumBrowser::Resize() {
    if (!controller || !window) return;
    RECT bounds{};
    // The client rectangle starts at 0,0, so an area of 800 by 600 gives bounds 0,0,800,600 and
    // the page fills the window.
    GetClientRect(window, &bounds);
    controller->put_Bounds(bounds);
}

std::unique_ptr<Webview> CreateWebview(void* parent, bool debug, WebviewCreatedCallback created, const WebviewHost&) {
    auto browser = std::make_unique<EdgeChromiumBrowser>(static_cast<HWND>(parent), debug, std::move(created));
    // Null means that the start itself was refused. A failure reported later by a completion
    // leaves the caller with a browser object whose created callback does not run.
    if (!browser->StartBrowser()) return nullptr;
    return browser;
}

}  // namespace webbridge
