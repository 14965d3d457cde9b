// Key messages posted to the host window, read back from the parent's message queue.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/key_forwarding.h"
#include "win_rig.h"

namespace {

using PellionVB::HostKeyEvent;
using PellionVB::postKeyToHostWindow;

// lParam is narrowed to the 32 bits that carry key data. A release sets bit 31, and a
// sign-extended 64-bit LPARAM would otherwise not equal the unsigned expectation.
struct Posted {
    UINT message = 0;
    WPARAM wParam = 0;
    uint32_t lParam = 0;
};

// Every key message waiting for the window, oldest first.
std::vector<Posted> takeKeyMessages(HWND window) {
    std::vector<Posted> out;
    MSG msg;
    // The range covers WM_SYSKEYDOWN and WM_SYSKEYUP as well as the plain key messages. PM_REMOVE
    // empties the queue, so each case starts without leftovers from the one before.
    while (PeekMessageW(&msg, window, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
        out.push_back({msg.message, msg.wParam, static_cast<uint32_t>(msg.lParam)});
    return out;
}

TEST(HostKeyForwarding, PostsTheKeyMessageTheWorkedCasesName) {
    wintest::HostWindow host;
    wintest::HostWindow other;
    // The child uses the window class that HostWindow registers in its constructor, so a host has
    // to exist before this call.
    HWND child = CreateWindowExW(0, L"pvb-test-host", L"", WS_CHILD, 0, 0, 10, 10, host.hwnd, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(child);
    // The scan code is looked up because it depends on the keyboard layout. It fills bits 16 to
    // 23: a scan code of 0x1E with a repeat count of 1 gives 0x001E0001.
    const uint32_t scanA = MapVirtualKeyW('A', MAPVK_VK_TO_VSC) & 0xFF;
    const uint32_t scanF10 = MapVirtualKeyW(VK_F10, MAPVK_VK_TO_VSC) & 0xFF;
    // In lParam, bit 24 marks an extended key, bit 29 Alt, bit 30 a key that was already down and
    // bit 31 a release, so a key up carries both 30 and 31. F10 is a system key even without Alt.
    // Ctrl together with Alt goes back to WM_KEYDOWN but keeps bit 29.
    struct Case {
        const char* name;
        HostKeyEvent key;
        UINT message;
        uint32_t lParam;
    };
    // HostKeyEvent: virtualKey, down, extended, repeat, alt, ctrl.
    const Case cases[] = {
        {"A down", {65, true, false, false, false, false}, WM_KEYDOWN, (scanA << 16) | 1},
        {"A up", {65, false, false, false, false, false}, WM_KEYUP, (scanA << 16) | 1 | (1u << 30) | (1u << 31)},
        {"F10 down", {121, true, false, false, false, false}, WM_SYSKEYDOWN, (scanF10 << 16) | 1},
        {"F10 up", {121, false, false, false, false, false}, WM_SYSKEYUP, (scanF10 << 16) | 1 | (3u << 30)},
        {"alt A", {65, true, false, false, true, false}, WM_SYSKEYDOWN, (scanA << 16) | 1 | (1u << 29)},
        {"alt and ctrl A", {65, true, false, false, true, true}, WM_KEYDOWN, (scanA << 16) | 1 | (1u << 29)},
        {"repeat", {65, true, false, true, false, false}, WM_KEYDOWN, (scanA << 16) | 1 | (1u << 30)},
        {"extended", {65, true, true, false, false, false}, WM_KEYDOWN, (scanA << 16) | 1 | (1u << 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(postKeyToHostWindow(child, c.key));
        EXPECT_TRUE(takeKeyMessages(child).empty()) << "posted to the parent, not the browser window";
        const std::vector<Posted> got = takeKeyMessages(host.hwnd);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, c.message);
        EXPECT_EQ(got[0].wParam, c.key.virtualKey);
        EXPECT_EQ(got[0].lParam, c.lParam);
    }
    // The second top-level window must stay without keys, which shows that the message went to the
    // child's own parent and to no other window of the same class.
    EXPECT_TRUE(takeKeyMessages(other.hwnd).empty());
    DestroyWindow(child);
}

TEST(HostKeyForwarding, RefusesKeysOutOfRangeAndWindowsWithoutAHost) {
    wintest::HostWindow host;
    HWND child = CreateWindowExW(0, L"pvb-test-host", L"", WS_CHILD, 0, 0, 10, 10, host.hwnd, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    // 0 and 255 lie just outside the virtual-key codes 1 to 254. The other fields are those of an
    // ordinary key down, so the code alone causes the refusal.
    EXPECT_FALSE(postKeyToHostWindow(child, {0, true, false, false, false, false}));
    EXPECT_FALSE(postKeyToHostWindow(child, {255, true, false, false, false, false}));
    EXPECT_FALSE(postKeyToHostWindow(nullptr, {65, true, false, false, false, false}));
    // A top-level window's parent is the desktop.
    EXPECT_FALSE(postKeyToHostWindow(host.hwnd, {65, true, false, false, false, false}));
    // Checked once after all the refusals: a call that returned false but had still posted
    // something would leave its message here.
    EXPECT_TRUE(takeKeyMessages(host.hwnd).empty());
    DestroyWindow(child);
}

}  // namespace
