// Our WebView2 loader against the fake runtime registered under version folders of different names.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "webview/windows/com_object.h"
#include "webview/windows/webview2.h"
#include "win_rig.h"

namespace {

using namespace webbridge;

constexpr const wchar_t* kRuntimeDll = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// Only recorded by the fake runtime, never called.
class UnusedCompletion final : public ComObject<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> {
public:
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT, ICoreWebView2Environment*) override { return S_OK; }
};

// A copy of the fake runtime in a version folder of the given name beside the real one, answering like it.
std::wstring runtimeCopy(const std::wstring& version) {
    const std::wstring fake = wintest::fakeRuntimeFolder();
    const std::wstring folder = fake.substr(0, fake.find_last_of(L'\\') + 1) + version;
    // CreateDirectoryW makes one level at a time, so parents come first. A folder left by an
    // earlier run makes the call fail harmlessly, and the copy below overwrites the old DLL.
    for (const std::wstring& dir : {folder, folder + L"\\EBWebView", folder + L"\\EBWebView\\x64"})
        CreateDirectoryW(dir.c_str(), nullptr);
    CopyFileW((fake + kRuntimeDll).c_str(), (folder + kRuntimeDll).c_str(), FALSE);
    // The copy is a module of its own and has to be told separately to record its creations.
    EXPECT_TRUE(wintest::answerFromRuntime(folder));
    return folder;
}

TEST(WebView2Loader, StartsOnlyARegisteredRuntimeOfTheLowestVersionOrLater) {
    const std::wstring fake = wintest::fakeRuntimeFolder();
    const struct {
        const char* name;
        std::wstring folder;
        bool started;
    } cases[] = {
        {"the registered folder", fake, true},
        {"with a trailing separator", fake + L"\\", true},
        {"with a trailing slash", fake + L"/", true},
        {"the lowest version", runtimeCopy(L"86.0.616.0"), true},
        {"just below it", runtimeCopy(L"86.0.615.9"), false},
        {"three parts", runtimeCopy(L"120.0.2210"), false},
        {"a part past 32 bits", runtimeCopy(L"4294967296.0.0.0"), false},
        {"no runtime in the folder", fake.substr(0, fake.find_last_of(L'\\') + 1) + L"121.0.0.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the call recorded in the previous round, so that the size checked below is this
        // round's alone.
        wintest::clearRuntimeCalls();
        wintest::registerRuntimeFolder(c.folder);
        auto* completion = new UnusedCompletion;
        const HRESULT hr = CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, completion);
        // Gives up the test's own reference. When the runtime was started, the recorded call holds
        // another one and the object lives until clearRuntimeCalls.
        completion->Release();
        EXPECT_EQ(hr, c.started ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(wintest::runtimeCalls().size(), c.started ? 1u : 0u);
    }
    wintest::clearRuntimeCalls();
    // Puts the normal registration back, because it is set up once for the whole test program and
    // later tests rely on it.
    wintest::registerFakeRuntime(true);
}

}  // namespace
