// Without a host run loop the SDK timer runs on the thread's message loop, as hosts on Windows expect.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/source/timer.h"

namespace {

using Steinberg::Timer;

struct Counter : Steinberg::ITimerCallback {
    void onTimer(Timer*) override { ++calls; }
    int calls = 0;
};

// Dispatches this thread's messages for the given time.
void pumpMessages(DWORD milliseconds) {
    const DWORD end = GetTickCount() + milliseconds;
    MSG msg;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
}

TEST(WindowsTimer, FiresFromTheMessageLoopUntilStopped) {
    ASSERT_EQ(Timer::getRunLoop(), nullptr);
    Counter counter;
    Timer* timer = Timer::create(&counter, 5);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(counter.calls, 0) << "nothing fires outside the message loop";
    pumpMessages(200);
    EXPECT_GT(counter.calls, 3);
    timer->stop();
    const int stopped = counter.calls;
    pumpMessages(60);
    EXPECT_EQ(counter.calls, stopped);
    timer->release();
    EXPECT_EQ(Timer::create(nullptr, 5), nullptr);
}

}  // namespace
