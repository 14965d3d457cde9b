#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "webview/windows/webview2.h"
#include "webview/windows/webview_win32.h"

namespace webbridge {

// The WebView2 browser inside the "webview" window: environment, controller and web view are created
// asynchronously on the UI thread after StartBrowser.
class EdgeChromiumBrowser : public WebviewWin32 {
public:
    EdgeChromiumBrowser(HWND parent, bool debug, WebviewCreatedCallback created);
    ~EdgeChromiumBrowser() override;

    void Navigate(const std::string& url) override;
    void EvalJS(const std::string& script, std::function<void(const nlohmann::json&)> completion) override;
    void AddInitScript(const std::string& script) override;
    void SetVisible(bool visible) override;
    void SetScaleFactor(double scale) override;
    void Dispatch(std::function<void()> task) override;
    bool StartBrowser() override;
    void Resize() override;

    // The runtime's callbacks, reached through the handler objects.
    HRESULT OnEnvironmentCreated(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT OnControllerCreated(HRESULT result, ICoreWebView2Controller* controller);
    HRESULT OnWebMessageReceived(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* arguments);
    HRESULT OnPermissionRequested(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* arguments);

    // The folder handed to the environment; empty when it could not be made.
    const wchar_t* userDataFolderPath() const { return userDataFolder; }

private:
    HRESULT configure();

    wchar_t userDataFolder[MAX_PATH] = {};
    ICoreWebView2* webview = nullptr;
    ICoreWebView2Controller* controller = nullptr;
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* controllerCreatedHandler = nullptr;
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler = nullptr;
    ICoreWebView2WebMessageReceivedEventHandler* webMessageHandler = nullptr;
    ICoreWebView2PermissionRequestedEventHandler* permissionHandler = nullptr;
    ICoreWebView2Settings* settings = nullptr;
    EventRegistrationToken webMessageToken{};
    EventRegistrationToken permissionToken{};
    double scaleFactor = 1.0;
};

// Fills folder (MAX_PATH units) with "<Local AppData>\webbridge\<16 hex digits of the FNV-1a hash of this
// module's path>"; false, with folder emptied, when the AppData folder or the module's name cannot be read.
bool MakeUserDataFolder(wchar_t* folder);
// 64-bit FNV-1a over the name's UTF-16 units as little-endian byte pairs, without the terminator.
uint64_t moduleNameHash(const wchar_t* name);

}  // namespace webbridge
