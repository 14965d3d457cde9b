// Our stand-in for WebView2's static loader: finds the installed Evergreen runtime through the registry
// keys the runtime's installer writes and starts its environment through the runtime DLL's entry point.
#include <windows.h>

#include <array>
#include <cstdint>
#include <cwchar>
#include <string>

#include "webview/windows/com_object.h"
#include "webview/windows/webview2.h"

namespace webbridge {
namespace {

// Release channels in the default search order: stable runtime, Beta, Dev, Canary.
constexpr const wchar_t* kChannelClients[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};
constexpr std::array<uint32_t, 4> kMinimumVersion = {86, 0, 616, 0};
// Counted in wchar_t units, so versionFolder accepts at most 65534 bytes and never allocates on
// the strength of an arbitrary registry size.
constexpr DWORD kMaxValueUnits = 32767;

// "a.b.c.d", four decimal parts each below 2^32.
bool parseVersion(const std::wstring& text, std::array<uint32_t, 4>& out) {
    size_t pos = 0;
    // Each round needs at least one digit, and the first three also need a dot, so "86..616.0" and
    // "86.0.616" both fail. On failure out may already hold the earlier parts, so callers must use
    // it only after true.
    for (size_t part = 0; part < 4; ++part) {
        if (pos >= text.size() || text[pos] < L'0' || text[pos] > L'9') return false;
        uint64_t value = 0;
        while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9') {
            value = value * 10 + static_cast<uint64_t>(text[pos] - L'0');
            // Checked after every digit, so value never exceeds 32 bits before the next
            // multiplication and the 64-bit sum cannot wrap. "4294967295" is accepted and
            // "4294967296" is refused at its last digit.
            if (value > 0xFFFFFFFFu) return false;
            ++pos;
        }
        out[part] = static_cast<uint32_t>(value);
        if (part < 3) {
            if (pos >= text.size() || text[pos] != L'.') return false;
            ++pos;
        }
    }
    // Leftover text such as a fifth part or a suffix makes the whole string invalid.
    return pos == text.size();
}

// Works on its own copy. A path made only of separators comes back empty, which
// installedRuntimeDll treats as no folder.
std::wstring withoutTrailingSeparators(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

std::wstring lastElement(const std::wstring& path) {
    // Either slash counts as a separator. A path ending in one would yield an empty element, so
    // trailing separators have to be stripped first.
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool isFile(const std::wstring& path) {
    // A missing or unreadable path and a directory of the same name all count as no file.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The "EBWebView" value (the runtime's version folder) of one channel in one hive, empty when absent.
std::wstring versionFolder(HKEY hive, const wchar_t* client) {
    const std::wstring subkey = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + client;
    HKEY key = nullptr;
    // KEY_WOW64_32KEY selects the 32-bit registry view even in a 64-bit process, which would
    // otherwise be looking at the 64-bit view of the machine hive.
    if (RegOpenKeyExW(hive, subkey.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return {};
    std::wstring value;
    DWORD type = 0;
    DWORD bytes = 0;
    // The first query only asks for type and size. REG_EXPAND_SZ and other types are skipped,
    // since nothing here expands variables.
    if (RegQueryValueExW(key, L"EBWebView", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ &&
        bytes > 0 && bytes <= kMaxValueUnits * sizeof(wchar_t)) {
        // Registry strings need not be stored with a terminator, so one extra zero unit is
        // allocated. For 10 bytes that is 5 + 1 = 6 units, and wcslen below always finds an end.
        value.assign(bytes / sizeof(wchar_t) + 1, L'\0');
        // Offers only the size measured before. If the value has grown between the two queries,
        // the second one fails and the result is empty rather than cut short.
        DWORD got = bytes;
        if (RegQueryValueExW(key, L"EBWebView", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            value.clear();
        // Drops the stored terminator and the spare unit, so the string's length matches its text
        // and paths can be appended to it.
        value.resize(std::wcslen(value.c_str()));
    }
    RegCloseKey(key);
    return value;
}

// The runtime DLL of the first installed channel, machine-wide before per-user; empty when there is none.
std::wstring installedRuntimeDll() {
    for (const wchar_t* client : kChannelClients) {
        // The hive loop is the inner one, so a per-user stable runtime is preferred to a
        // machine-wide Beta.
        for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            // The version is read from the folder's own name, hence the trimming before
            // lastElement.
            const std::wstring folder = withoutTrailingSeparators(versionFolder(hive, client));
            std::array<uint32_t, 4> version{};
            if (folder.empty() || !parseVersion(lastElement(folder), version) || version < kMinimumVersion) continue;
            const std::wstring dll = folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
            // A registry entry whose DLL is gone does not end the search; the next hive or channel
            // is tried.
            if (isFile(dll)) return dll;
        }
    }
    return {};
}

using CreateEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(BOOL, int32_t, PCWSTR, IUnknown*,
                                                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Passes the runtime's environment on as ICoreWebView2Environment, as the published loader does.
class EnvironmentForwarder final
    : public ComObject<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                       IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> {
public:
    explicit EnvironmentForwarder(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* target)
        : target_(target) {
        // The environment is delivered through a callback that may come after the creating call
        // has returned, so the target is kept alive until the destructor releases it.
        target_->AddRef();
    }
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* result) override {
        ICoreWebView2Environment* environment = nullptr;
        // QueryInterface adds a reference to environment, which is given back after the target has
        // run.
        if (SUCCEEDED(errorCode) && result &&
            FAILED(result->QueryInterface(IID_ICoreWebView2Environment, reinterpret_cast<void**>(&environment))))
            environment = nullptr;
        // The target can rely on a success code always coming with a non-null environment; success
        // with a null result is turned into E_NOINTERFACE. An incoming failure code is passed on
        // unchanged with a null environment.
        if (SUCCEEDED(errorCode) && !environment) errorCode = E_NOINTERFACE;
        const HRESULT hr = target_->Invoke(errorCode, environment);
        // A target that wants to keep the environment must have taken its own reference during
        // Invoke.
        if (environment) environment->Release();
        return hr;
    }

private:
    // Private, so instances can't live on the stack or be deleted from outside; they end through
    // Release.
    ~EnvironmentForwarder() override { target_->Release(); }
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* target_;
};

}  // namespace

HRESULT CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                                 ICoreWebView2EnvironmentOptions* environmentOptions,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Failures returned from here down to the entry point lookup never reach the handler, so
    // callers must check the return value as well as wait for the callback.
    if (!handler) return E_POINTER;
    std::wstring dll;
    int32_t runtimeType = 0;  // 0: installed runtime, 1: a fixed-version runtime in the given folder
    if (browserExecutableFolder && *browserExecutableFolder) {
        // A folder given by the caller is used without the registry search or the minimum version
        // check, and there is no fallback to an installed runtime.
        dll = std::wstring(browserExecutableFolder) + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
        runtimeType = 1;
        if (!isFile(dll)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    } else {
        dll = installedRuntimeDll();
        if (dll.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // Kept loaded for the life of the process: the runtime's objects live in it.
    HMODULE runtime = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!runtime) return HRESULT_FROM_WIN32(GetLastError());
    auto create = reinterpret_cast<CreateEnvironmentInternal>(
        reinterpret_cast<void*>(GetProcAddress(runtime, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (!create) {
        // No runtime object exists yet at this point, so unloading can't pull code from under one.
        FreeLibrary(runtime);
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    auto* forwarder = new EnvironmentForwarder(handler);
    const HRESULT hr = create(TRUE, runtimeType, userDataFolder, reinterpret_cast<IUnknown*>(environmentOptions),
                              forwarder);
    // Gives up this function's own reference, whether or not create succeeded.
    forwarder->Release();
    return hr;
}

}  // namespace webbridge
