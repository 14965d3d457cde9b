// The "webview" window of the browser host on real Wine windows: placement, styles, size limits,
// title, resources path, data folder and the window's end.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>

#include "platform/display.h"
#include "platform/windows/wide_text.h"
#include "webview/windows/edge_chromium_browser.h"
#include "win_rig.h"

namespace {

using webbridge::EdgeChromiumBrowser;
using webbridge::SizeHint;
using wintest::HostWindow;
using wintest::styleOf;

// The browser without starting it: only the window side is exercised.
std::unique_ptr<EdgeChromiumBrowser> browserIn(HWND parent) {
    return std::make_unique<EdgeChromiumBrowser>(parent, false, [](webbridge::Webview*) {});
}

// Returns null once the window is gone, so tests that destroy it fetch the handle first and check
// that with IsWindow.
HWND windowOf(EdgeChromiumBrowser& b) { return static_cast<HWND>(b.GetNativeWindow()); }

TEST(WebviewWindow, IsAVisibleChildOfTheHostWindowAtTheOrigin) {
    HostWindow host;
    auto browser = browserIn(host.hwnd);
    HWND w = windowOf(*browser);
    ASSERT_TRUE(IsWindow(w));
    EXPECT_EQ(GetParent(w), host.hwnd);
    EXPECT_EQ(wintest::childOfClass(host.hwnd, L"webview"), w);
    // Apart from visibility the style must be exactly WS_CHILD, so a border, caption or sizing
    // frame would fail here.
    EXPECT_EQ(styleOf(w) & ~WS_VISIBLE, static_cast<LONG_PTR>(WS_CHILD));
    // HostWindow is never shown, and IsWindowVisible is false for a child of a hidden parent. The
    // child's own style bit is therefore the one to look at.
    EXPECT_TRUE(IsWindowVisible(host.hwnd) || (styleOf(w) & WS_VISIBLE));
    RECT r{};
    GetWindowRect(w, &r);
    // GetWindowRect answers in screen coordinates, so the corner is converted to the host's client
    // area before it is compared with 0, 0.
    POINT origin{r.left, r.top};
    ScreenToClient(host.hwnd, &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    wchar_t cls[32];
    GetClassNameW(w, cls, 32);
    EXPECT_STREQ(cls, L"webview");
}

TEST(WebviewWindow, WithoutAParentItIsAnOverlappedWindow) {
    auto browser = browserIn(nullptr);
    HWND w = windowOf(*browser);
    ASSERT_TRUE(IsWindow(w));
    EXPECT_EQ(GetParent(w), nullptr);
    // WS_OVERLAPPEDWINDOW combines several bits, and comparing with the full mask requires all of
    // them, where a plain non-zero test would accept a single one.
    EXPECT_EQ(styleOf(w) & WS_OVERLAPPEDWINDOW, static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
}

TEST(WebviewWindow, FixedRemovesTheSizingFrameAndOtherHintsAddItBack) {
    HostWindow host;
    auto browser = browserIn(host.hwnd);
    HWND w = windowOf(*browser);
    // Both bits have to go and come back together: the checks expect 0 after Fixed and the
    // complete mask after the other hints.
    const LONG_PTR frame = WS_THICKFRAME | WS_MAXIMIZEBOX;
    browser->SetViewSize(1240, 660, SizeHint::Fixed);
    EXPECT_EQ(styleOf(w) & frame, 0);
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, 1240);
    EXPECT_EQ(r.bottom - r.top, 660);
    for (SizeHint hint : {SizeHint::None, SizeHint::Min, SizeHint::Max}) {
        SCOPED_TRACE(static_cast<int>(hint));
        // Returning to Fixed removes the frame in each round, so every hint has to add it back
        // itself and cannot profit from the one before.
        browser->SetViewSize(1240, 660, SizeHint::Fixed);
        browser->SetViewSize(1000, 600, hint);
        EXPECT_EQ(styleOf(w) & frame, frame);
    }
}

TEST(WebviewWindow, MinAndMaxOnlyChangeTheTrackingAnswers) {
    HostWindow host;
    auto browser = browserIn(host.hwnd);
    HWND w = windowOf(*browser);
    browser->SetViewSize(800, 500, SizeHint::None);
    // Fills the fields with 1, 2 and 3 before asking. A field that still holds its number
    // afterwards was left alone by the window, which real sizes could not show.
    auto ask = [&] {
        MINMAXINFO info{};
        info.ptMaxSize = {1, 1};
        info.ptMaxTrackSize = {2, 2};
        info.ptMinTrackSize = {3, 3};
        SendMessageW(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        return info;
    };
    MINMAXINFO info = ask();
    EXPECT_EQ(info.ptMaxSize.x, 1);
    EXPECT_EQ(info.ptMinTrackSize.x, 3);

    // A width of 0 with a height of 700 is an incomplete limit, so ptMaxTrackSize must still show
    // the 2 it was filled with.
    browser->SetViewSize(0, 700, SizeHint::Max);  // one value 0: no answer yet
    info = ask();
    EXPECT_EQ(info.ptMaxTrackSize.x, 2);
    browser->SetViewSize(3840, 2400, SizeHint::Max);
    browser->SetViewSize(960, 560, SizeHint::Min);
    info = ask();
    // A Max limit answers both the maximised size and the largest tracking size, while Min affects
    // ptMinTrackSize. Setting Min after Max must not erase the Max values.
    EXPECT_EQ(info.ptMaxSize.x, 3840);
    EXPECT_EQ(info.ptMaxSize.y, 2400);
    EXPECT_EQ(info.ptMaxTrackSize.x, 3840);
    EXPECT_EQ(info.ptMaxTrackSize.y, 2400);
    EXPECT_EQ(info.ptMinTrackSize.x, 960);
    EXPECT_EQ(info.ptMinTrackSize.y, 560);
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, 800) << "Min and Max do not resize";
    EXPECT_EQ(r.bottom - r.top, 500);
}

TEST(WebviewWindow, TitleIsTheUtf8TextAsUtf16) {
    HostWindow host;
    auto browser = browserIn(host.hwnd);
    wchar_t text[64];
    // The bytes C3 A9 become the single unit U+00E9, and E2 80 94 become U+2014. The byte FF can't
    // occur in UTF-8, and it empties the whole title: the valid text before it is not kept. The
    // empty title follows a longer one, which shows that the old text is cleared.
    const struct {
        std::string title;
        const wchar_t* expected;
    } cases[] = {{"PellionVB", L"PellionVB"}, {"R\xc3\xa9verb \xe2\x80\x94 2", L"R\u00e9verb \u2014 2"}, {"", L""}, {"bad \xff", L""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        browser->SetTitle(c.title);
        GetWindowTextW(windowOf(*browser), text, 64);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(WebviewWindow, CloseDestroysTheWindowAndTheObjectStays) {
    HostWindow host;
    auto browser = browserIn(host.hwnd);
    HWND w = windowOf(*browser);
    // SendMessageW returns after the window procedure has handled the message, so the window's end
    // can be checked at once without a message loop.
    SendMessageW(w, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(browser->GetNativeWindow(), nullptr);
    // Terminate and SetViewSize must accept a browser whose window has already been closed.
    browser->Terminate();  // nothing left to destroy
    browser->SetViewSize(10, 10, SizeHint::None);
}

TEST(WebviewWindow, AHostThatDestroysItsWindowTakesTheBrowserWindowAlong) {
    auto host = std::make_unique<HostWindow>();
    auto browser = browserIn(host->hwnd);
    HWND w = windowOf(*browser);
    // Windows destroys child windows along with their parent. The browser did not start this
    // itself and still has to forget its handle, or its destructor would later work with a dead
    // window.
    host.reset();
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(browser->GetNativeWindow(), nullptr);
}

TEST(WebviewWindow, AViewReleasedWithoutTerminateTakesItsWindowAlong) {
    HostWindow host;
    auto browser = browserIn(host.hwnd);
    HWND w = windowOf(*browser);
    // Neither Terminate nor WM_CLOSE comes first, so the destructor alone has to remove the
    // window. The host is still alive here and can't be what removed it.
    browser.reset();
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(wintest::childOfClass(host.hwnd, L"webview"), nullptr);
}

TEST(WebviewWindow, ResourcesPathIsTheNormalisedResourcesFolderBesideTheModule) {
    HostWindow host;
    auto browser = browserIn(host.hwnd);
    wchar_t exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    std::wstring folder(exe);
    folder.resize(folder.find_last_of(L'\\'));
    const std::wstring parent = folder.substr(0, folder.find_last_of(L'\\'));
    EXPECT_EQ(browser->GetResourcesPath(), PellionVB::wideToUtf8(parent + L"\\Resources\\"));
}

TEST(WebviewWindow, UserDataFolderIsLocalAppDataWebbridgeAndTheModuleHash) {
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(webbridge::MakeUserDataFolder(folder));
    wchar_t appData[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData), S_OK);
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    wchar_t expected[MAX_PATH];
    // %ls takes a wide string whichever way the C runtime reads %s in wide formats. %016llx pads
    // the hash with zeros to 16 digits, so folder names have a constant length.
    std::swprintf(expected, MAX_PATH, L"%ls\\webbridge\\%016llx", appData,
                  static_cast<unsigned long long>(webbridge::moduleNameHash(exe)));
    EXPECT_STREQ(folder, expected);
}

// An empty name gives the unchanged 64-bit FNV offset basis. Each UTF-16 unit adds two bytes, the
// low one first, so "a" is hashed as 61 00 and the last name as E9 00 AC 20. The two paths differ
// in one folder letter and must get different hashes, which keeps copies of a module in different
// folders apart.
TEST(WebviewWindow, ModuleNameHashIsFnv1aOverLittleEndianUnits) {
    const struct {
        const wchar_t* name;
        uint64_t hash;
    } cases[] = {
        {L"", 0xcbf29ce484222325ull},
        {L"a", 0x089be207b544f1e4ull},
        {L"C:\\A\\PellionVB.vst3", 0xa92eaa150de07be8ull},
        {L"C:\\B\\PellionVB.vst3", 0x3b40028e3e8ca8ebull},
        {L"\u00e9\u20ac", 0xa76347efd8ebad60ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(PellionVB::wideToUtf8(c.name));
        EXPECT_EQ(webbridge::moduleNameHash(c.name), c.hash);
    }
}

}  // namespace

namespace {

TEST(Display, MonitorReadingsOfTheWineDisplay) {
    const PellionVB::PointerMonitor pointer = PellionVB::pointerMonitor();
    EXPECT_GT(pointer.dpi, 0);
    EXPECT_GT(pointer.workWidth, 0);
    EXPECT_GT(pointer.workHeight, 0);
    // The virtual screen spans all monitors, so the work area of a single one can't be wider.
    EXPECT_LE(pointer.workWidth, GetSystemMetrics(SM_CXVIRTUALSCREEN));

    wintest::HostWindow host;
    // Starts at -1 so that a call returning true without writing its outputs would fail the
    // comparisons below.
    int32_t width = -1, height = -1;
    ASSERT_TRUE(PellionVB::windowWorkArea(host.hwnd, width, height));
    // Comparing with the pointer's monitor assumes that the window, created at 0, 0, is on that
    // same monitor, as it is with a single display.
    EXPECT_EQ(width, pointer.workWidth);
    EXPECT_EQ(height, pointer.workHeight);
    EXPECT_GT(PellionVB::windowDpi(host.hwnd), 0);

    // Nothing to read: the outputs keep their values.
    width = height = 7;
    EXPECT_FALSE(PellionVB::windowWorkArea(nullptr, width, height));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 7);
    // 0 is the answer for no window, a value that can't be mistaken for a real DPI.
    EXPECT_EQ(PellionVB::windowDpi(nullptr), 0);
}

}  // namespace
