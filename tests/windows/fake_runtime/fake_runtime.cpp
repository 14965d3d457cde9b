// Stands in for EmbeddedBrowserWebView.dll: environment creation is handed to the test that loaded it.
#include <windows.h>

#include <cstdint>

using Creator = HRESULT (*)(int32_t runtimeType, PCWSTR userDataFolder, IUnknown* options, IUnknown* handler);

namespace {
Creator creator = nullptr;
}

extern "C" __declspec(dllexport) void FakeRuntimeSetCreator(Creator c) { creator = c; }

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL, int32_t runtimeType, PCWSTR userDataFolder, IUnknown* options, IUnknown* handler) {
    return creator ? creator(runtimeType, userDataFolder, options, handler) : E_FAIL;
}
