/*
 * Creates repeating timers on the host's run loop or, on Windows without such a loop, as thread
 * timers of the system. setRunLoop puts the loop into a shared record, and create copies it from
 * there, so a running timer keeps the loop it was registered with even after the record is
 * cleared. Both kinds call the callback until stop, which also runs from their destructors.
 */
#include "base/source/timer.h"

#include "base/source/processrecord.h"

#include <mutex>

#if defined(_WIN32)
#include <windows.h>

#include <map>
#endif

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

namespace Steinberg {

namespace {

// The host's run loop, shared by every timer of the module. A process record: a host that ends the process with
// exit() may still release the factory or stop timers from its own static destructors.
struct SharedRunLoop {
    std::mutex mutex;
    IPtr<Linux::IRunLoop> loop;
};

void releaseRunLoop(SharedRunLoop& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.loop = nullptr;
}

SharedRunLoop& sharedRunLoop() { return processRecord<SharedRunLoop, releaseRunLoop>(); }

class RunLoopTimer final : public Timer, public Linux::ITimerHandler {
public:
    RunLoopTimer(ITimerCallback* cb, IPtr<Linux::IRunLoop> loop) : callback(cb), runLoop(std::move(loop)) {}
    ~RunLoopTimer() override { stop(); }

    bool start(uint32 ms) {
        registered = runLoop->registerTimer(this, ms) == kResultTrue;
        return registered;
    }
    void stop() override {
        if (registered) {
            // Cleared before the call into the host, so a nested stop can't unregister the timer
            // twice.
            registered = false;
            runLoop->unregisterTimer(this);
        }
        // A tick that still arrives after stop finds no callback and does nothing. Nothing sets
        // the callback again, so a stopped timer stays stopped.
        callback = nullptr;
    }
    void PLUGIN_API onTimer() override {
        if (!callback) return;
        // The callback may release the last outside reference to the timer; this one keeps the
        // object alive until the call returns.
        IPtr<RunLoopTimer> keepAlive(this);
        callback->onTimer(this);
    }

    DEFINE_INTERFACES
    DEF_INTERFACE(Linux::ITimerHandler)
    END_DEFINE_INTERFACES(Timer)
    REFCOUNT_METHODS(Timer)

private:
    ITimerCallback* callback;
    IPtr<Linux::IRunLoop> runLoop;
    bool registered = false;
};

#if defined(_WIN32)
// Without a host run loop, a thread timer of the calling (UI) thread, fired by its message loop.
class WindowsTimer final : public Timer {
public:
    explicit WindowsTimer(ITimerCallback* cb) : callback(cb) {}
    ~WindowsTimer() override { stop(); }

    bool start(uint32 ms) {
        // Without a window the system chooses the id and returns it. An interval of 0 is raised to
        // 1 millisecond.
        id = SetTimer(nullptr, 0, ms > 0 ? ms : 1, &WindowsTimer::fire);
        if (id == 0) return false;
        std::lock_guard<std::mutex> lock(timersMutex());
        // The system passes only the id to fire, and this map leads from there back to the object.
        timers()[id] = this;
        return true;
    }
    void stop() override {
        if (id != 0) {
            KillTimer(nullptr, id);
            std::lock_guard<std::mutex> lock(timersMutex());
            // KillTimer doesn't remove a timer message that is already queued; with the entry
            // gone, fire ignores it.
            timers().erase(id);
            id = 0;
        }
        callback = nullptr;
    }

private:
    static std::map<UINT_PTR, WindowsTimer*>& timers() {
        static std::map<UINT_PTR, WindowsTimer*> map;
        return map;
    }
    static std::mutex& timersMutex() {
        static std::mutex m;
        return m;
    }
    static void CALLBACK fire(HWND, UINT, UINT_PTR timerId, DWORD) {
        IPtr<WindowsTimer> timer;
        {
            std::lock_guard<std::mutex> lock(timersMutex());
            auto it = timers().find(timerId);
            if (it == timers().end()) return;
            // The reference is taken under the lock and keeps the timer alive through the
            // callback.
            timer = it->second;
        }
        // Called without the lock, because the callback may stop the timer, and stop takes the
        // same non-recursive mutex.
        if (timer->callback) timer->callback->onTimer(timer);
    }

    ITimerCallback* callback;
    UINT_PTR id = 0;
};
#endif

}  // namespace

void Timer::setRunLoop(Linux::IRunLoop* runLoop) {
    SharedRunLoop& shared = sharedRunLoop();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.loop = runLoop;
}

Linux::IRunLoop* Timer::getRunLoop() {
    SharedRunLoop& shared = sharedRunLoop();
    std::lock_guard<std::mutex> lock(shared.mutex);
    // The pointer comes without a reference for the caller.
    return shared.loop.get();
}

Timer* Timer::create(ITimerCallback* callback, uint32 intervalMilliseconds) {
    IPtr<Linux::IRunLoop> loop;
    {
        SharedRunLoop& shared = sharedRunLoop();
        std::lock_guard<std::mutex> lock(shared.mutex);
        // Copied so that the lock is free again before registerTimer calls into the host.
        loop = shared.loop;
    }
    if (!callback) return nullptr;
#if defined(_WIN32)
    if (!loop) {
        auto* timer = new WindowsTimer(callback);
        if (!timer->start(intervalMilliseconds)) {
            // Drops the creation reference, which deletes the timer that never started.
            timer->release();
            return nullptr;
        }
        return timer;
    }
#endif
    if (!loop) return nullptr;
    // The new timer carries one reference, which passes to the caller; releasing it stops the
    // timer through the destructor.
    auto* timer = new RunLoopTimer(callback, loop);
    if (!timer->start(intervalMilliseconds)) {
        timer->release();
        return nullptr;
    }
    return timer;
}

}  // namespace Steinberg
