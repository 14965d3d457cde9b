/*
 * Creates the native window that hosts the browser and ties it to its C++ object through the
 * window's user data, where the window procedure looks the object up for each message. The window
 * can go away from either side, by Terminate or the destructor, or by Windows destroying it, and a
 * null window field marks it as gone so that neither path destroys it twice. Size limits set by
 * the caller are stored and applied when Windows asks for them. The module helpers at the top also
 * serve to locate the Resources folder relative to the binary.
 */
#include "webview/windows/webview_win32.h"

#include <shlwapi.h>

#include <cwchar>

#include "platform/windows/wide_text.h"

namespace webbridge {
namespace {

constexpr const wchar_t* kClassName = L"webview";
constexpr int kPathUnits = MAX_PATH;  // 260
// Only its address matters: it lies inside this module's image, which lets thisModule find the
// module.
const int kAddressInModule = 0;

}  // namespace

HMODULE thisModule(bool hostFallback) {
    HMODULE module = nullptr;
    // When this code is in a DLL, GetModuleHandleW(nullptr) would name the host executable
    // instead. UNCHANGED_REFCOUNT means the handle is borrowed and must not be freed.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&kAddressInModule), &module))
        return module;
    return hostFallback ? GetModuleHandleW(nullptr) : nullptr;
}

bool thisModuleFileName(wchar_t* name) {
    // No host fallback here, since the host's path would be a wrong answer rather than a missing
    // one.
    HMODULE module = thisModule(false);
    if (!module) return false;
    const DWORD length = GetModuleFileNameW(module, name, MAX_PATH);
    // A name that doesn't fit is truncated and reported as MAX_PATH, so that length counts as
    // failure.
    return length > 0 && length < MAX_PATH;
}

WebviewWin32::WebviewWin32(HWND parent, bool debug_, WebviewCreatedCallback created_)
    : debug(debug_), created(std::move(created_)) {
    HINSTANCE module = thisModule(true);
    // The host executable's own application icon, when it has one.
    auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                              LR_DEFAULTCOLOR));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProcedure;
    wc.hInstance = module;
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.lpszClassName = kClassName;
    // A second registration in the process fails and the first stays in use.
    RegisterClassExW(&wc);

    // Created as a hidden top-level window in every case and turned into a child below when there
    // is a parent.
    window = CreateWindowExW(0, kClassName, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr,
                             nullptr, module, nullptr);
    // Messages sent during CreateWindowExW arrive before this and find no object. Those sent later
    // in this constructor reach the base Resize, since the derived class isn't constructed yet.
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (window && parent) {
        SetParent(window, parent);
        // Replaces the whole style, dropping caption and borders. ShowWindow at the end makes the
        // window visible.
        SetWindowLongPtrW(window, GWL_STYLE, WS_CHILD);
        // Moves the window to the parent's top left corner; SWP_FRAMECHANGED makes Windows
        // recompute the frame for the new style.
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_FRAMECHANGED);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE);
    }
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    if (window) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    }
}

WebviewWin32::~WebviewWin32() {
    // Released without Terminate: the window must never reach this object again.
    if (window && IsWindow(window)) {
        // Cleared before DestroyWindow, so WM_DESTROY finds no object and can't call Terminate on
        // one that is half destroyed.
        if (GetWindowLongPtrW(window, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
}

LRESULT CALLBACK WebviewWin32::windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<WebviewWin32*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
    // Terminate still runs when Windows started the destruction, so an override gets its chance to
    // clean up.
    case WM_DESTROY:
        if (self) {
            // Already being destroyed: Terminate has nothing left to do.
            if (self->window == hwnd) self->window = nullptr;
            self->Terminate();
        }
        return 0;
    case WM_SIZE:
        if (self) self->Resize();
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_GETMINMAXINFO:
        if (self) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            // Zero, the initial value, means no limit, and a limit applies only when both its
            // dimensions are positive.
            if (self->maxWidth > 0 && self->maxHeight > 0) {
                info->ptMaxSize = {self->maxWidth, self->maxHeight};
                info->ptMaxTrackSize = {self->maxWidth, self->maxHeight};
            }
            if (self->minWidth > 0 && self->minHeight > 0) info->ptMinTrackSize = {self->minWidth, self->minHeight};
        }
        return 0;
    // The last message a window receives, so the pointer is dropped here and can't be followed
    // afterwards.
    case WM_NCDESTROY:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void WebviewWin32::SetTitle(const std::string& title) {
    if (window) SetWindowTextW(window, PellionVB::utf8ToWide(title).c_str());
}

void WebviewWin32::SetViewSize(int32_t width, int32_t height, SizeHint hint) {
    if (!window) return;
    LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    if (hint == SizeHint::Fixed)
        style &= ~static_cast<LONG_PTR>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    else
        style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    SetWindowLongPtrW(window, GWL_STYLE, style);
    // Max and Min only record a limit, which takes effect at the next WM_GETMINMAXINFO; the
    // current size stays as it is. The other hints resize at once.
    if (hint == SizeHint::Max) {
        maxWidth = width;
        maxHeight = height;
    } else if (hint == SizeHint::Min) {
        minWidth = width;
        minHeight = height;
    } else {
        // Width and height are those of the whole window, frame included.
        SetWindowPos(window, nullptr, 0, 0, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_FRAMECHANGED);
        // WM_SIZE isn't sent when the size is unchanged, so the content is laid out explicitly.
        Resize();
    }
}

std::string WebviewWin32::GetResourcesPath() {
    wchar_t name[kPathUnits];
    if (!thisModuleFileName(name) || !PathRemoveFileSpecW(name)) return {};
    wchar_t relative[kPathUnits];
    const int written = std::swprintf(relative, kPathUnits, L"%ls\\..\\Resources\\", name);
    if (written < 0 || written >= kPathUnits) return {};
    wchar_t full[kPathUnits];
    const DWORD fullLength = GetFullPathNameW(relative, kPathUnits, full, nullptr);
    // A buffer that is too small is reported as the needed length, not as zero. The folder's
    // existence is not checked.
    if (fullLength == 0 || fullLength >= static_cast<DWORD>(kPathUnits)) return {};
    return PellionVB::wideToUtf8(full);
}

void* WebviewWin32::GetNativeWindow() { return window; }

void WebviewWin32::Terminate() {
    HWND w = window;
    // Cleared before DestroyWindow because WM_DESTROY calls Terminate again from inside it; that
    // nested call sees null and stops.
    window = nullptr;
    if (w && IsWindow(w)) DestroyWindow(w);
}

void WebviewWin32::Resize() {}

}  // namespace webbridge
