// The fake runtime behind the loader, registered in the Wine prefix's HKCU as the installed Evergreen runtime.
#include <windows.h>

#include <gtest/gtest.h>

#include "win_rig.h"

namespace wintest {

namespace {

// Reads and writes of this key have to use the 32-bit registry view, as the functions below do, or
// they would address a different key on 64-bit Windows.
constexpr const wchar_t* kStableClientState =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Called by the fake runtime DLL in place of creating an environment. It notes the arguments and
// returns without completing, so a test can finish the creation later through the stored handler.
HRESULT recordCreation(int32_t runtimeType, PCWSTR userDataFolder, IUnknown* options, IUnknown* handler) {
    RuntimeCall call;
    call.runtimeType = runtimeType;
    // A null folder gets a visible marker so that it differs from an empty string.
    call.userDataFolder = userDataFolder ? userDataFolder : L"(null)";
    call.hadOptions = options != nullptr;
    // A chosen failure returns before the handler is referenced or the call recorded, so failed
    // creations do not appear in runtimeCalls.
    if (FAILED(runtimeAnswer())) return runtimeAnswer();
    // The query also adds the one reference that the recorded call owns and clearRuntimeCalls
    // later releases.
    if (FAILED(handler->QueryInterface(webbridge::IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                       reinterpret_cast<void**>(&call.handler))))
        return E_NOINTERFACE;
    runtimeCalls().push_back(call);
    return S_OK;
}

class FakeRuntimeEnvironment : public testing::Environment {
public:
    void SetUp() override {
        registerFakeRuntime(true);
        ASSERT_TRUE(answerFromRuntime(fakeRuntimeFolder())) << "the fake runtime was not built";
    }
    void TearDown() override {
        // Handlers are released while the test program is still fully running, before the
        // registration is removed.
        clearRuntimeCalls();
        registerFakeRuntime(false);
    }
};

// The initialiser runs before main, so the environment is in place when the tests start.
// GoogleTest takes ownership of the object and deletes it.
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new FakeRuntimeEnvironment);

}  // namespace

// A static inside the function is created on first use, so the list is ready even for a caller
// that runs during static initialisation.
std::vector<RuntimeCall>& runtimeCalls() {
    static std::vector<RuntimeCall> calls;
    return calls;
}

HRESULT& runtimeAnswer() {
    static HRESULT answer = S_OK;
    return answer;
}

void clearRuntimeCalls() {
    for (RuntimeCall& c : runtimeCalls())
        if (c.handler) c.handler->Release();
    runtimeCalls().clear();
    // The answer is reset too, so a failure chosen by one test does not carry over to the next.
    runtimeAnswer() = S_OK;
}

std::wstring fakeRuntimeFolder() {
    const std::string unixPath = PVB_FAKE_RUNTIME_FOLDER;
    const std::wstring relative(unixPath.begin(), unixPath.end());
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(relative.c_str(), MAX_PATH, full, nullptr);
    // For a path that does not fit, GetFullPathNameW returns the size it needs, which is at least
    // MAX_PATH, and 0 on failure. In both cases full is unusable and the relative path is
    // returned.
    return n > 0 && n < MAX_PATH ? std::wstring(full) : relative;
}

// The DLL stays loaded on purpose of the pointer it is given: the creator is stored per module, so
// each copy of the DLL in another folder needs its own call.
bool answerFromRuntime(const std::wstring& folder) {
    const std::wstring dll = folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    HMODULE runtime = LoadLibraryW(dll.c_str());
    if (!runtime) return false;
    using SetCreator = void (*)(HRESULT (*)(int32_t, PCWSTR, IUnknown*, IUnknown*));
    auto set = reinterpret_cast<SetCreator>(reinterpret_cast<void*>(GetProcAddress(runtime, "FakeRuntimeSetCreator")));
    if (!set) return false;
    set(recordCreation);
    return true;
}

void registerFakeRuntime(bool registered) {
    if (!registered) {
        // Deletes the whole key, including a folder that registerRuntimeFolder put there in the
        // meantime.
        RegDeleteKeyExW(HKEY_CURRENT_USER, kStableClientState, KEY_WOW64_32KEY, 0);
        return;
    }
    registerRuntimeFolder(fakeRuntimeFolder());
}

// Replaces the registered folder, since setting the value overwrites an earlier one. A failed
// assertion leaves just this function, and the calling test goes on with the failure recorded.
void registerRuntimeFolder(const std::wstring& folder) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kStableClientState, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

}  // namespace wintest
