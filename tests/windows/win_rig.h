#pragma once
// Real Wine windows for the tests, and the fake runtime registered as the installed WebView2.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "webview/windows/webview2.h"

namespace wintest {

// A top-level window standing in for the host's editor window; destroyed with the object.
class HostWindow {
public:
    HostWindow() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"pvb-test-host";
        RegisterClassExW(&wc);
        hwnd = CreateWindowExW(0, L"pvb-test-host", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 1400, 900, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }
    ~HostWindow() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    HWND hwnd = nullptr;
};

inline LONG_PTR styleOf(HWND w) { return GetWindowLongPtrW(w, GWL_STYLE); }

inline HWND childOfClass(HWND parent, const wchar_t* cls) { return FindWindowExW(parent, nullptr, cls, nullptr); }

// The environment creations the fake runtime was asked for, newest last.
struct RuntimeCall {
    int32_t runtimeType = -1;
    std::wstring userDataFolder;
    bool hadOptions = false;
    webbridge::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler = nullptr;  // one reference
};
std::vector<RuntimeCall>& runtimeCalls();
// What the fake runtime answers to the next creations.
HRESULT& runtimeAnswer();
// Releases the handlers of every recorded call and forgets them.
void clearRuntimeCalls();

// Registers the fake runtime under HKCU for the lifetime of the object (the test program's environment).
void registerFakeRuntime(bool registered);
// Registers the given version folder instead.
void registerRuntimeFolder(const std::wstring& folder);
// The fake runtime's version folder as a Windows path.
std::wstring fakeRuntimeFolder();
// Makes the fake runtime DLL in that version folder record its environment creations; false when it cannot load.
bool answerFromRuntime(const std::wstring& folder);

}  // namespace wintest
