#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "webview/create_webview.h"
#include "webview/webview.h"

namespace webbridge {

// The window side of a Windows browser host: a native window of class "webview", made a child of the
// host's editor window when one is given.
class WebviewWin32 : public Webview {
public:
    WebviewWin32(HWND parent, bool debug, WebviewCreatedCallback created);
    ~WebviewWin32() override;

    void SetTitle(const std::string& title) override;
    void SetViewSize(int32_t width, int32_t height, SizeHint hint) override;
    std::string GetResourcesPath() override;
    void* GetNativeWindow() override;
    void Terminate() override;

    virtual bool StartBrowser() = 0;
    virtual void Resize();

protected:
    HWND window = nullptr;
    bool debug = false;
    WebviewCreatedCallback created;
    int32_t minWidth = 0;
    int32_t minHeight = 0;
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;

private:
    static LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// The module that holds this code (the host executable when that cannot be found, if allowed).
HMODULE thisModule(bool hostFallback);
// Fills name (MAX_PATH units) with the full file name of the module that holds this code; false when that
// module cannot be found or its name does not fit.
bool thisModuleFileName(wchar_t* name);

}  // namespace webbridge
