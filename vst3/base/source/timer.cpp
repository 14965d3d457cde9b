#include "base/source/timer.h"

#include <mutex>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

namespace Steinberg {

namespace {

std::mutex runLoopMutex;
IPtr<Linux::IRunLoop> timerRunLoop;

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
            registered = false;
            runLoop->unregisterTimer(this);
        }
        callback = nullptr;
    }
    void PLUGIN_API onTimer() override {
        if (!callback) return;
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

}  // namespace

void Timer::setRunLoop(Linux::IRunLoop* runLoop) {
    std::lock_guard<std::mutex> lock(runLoopMutex);
    timerRunLoop = runLoop;
}

Linux::IRunLoop* Timer::getRunLoop() {
    std::lock_guard<std::mutex> lock(runLoopMutex);
    return timerRunLoop.get();
}

Timer* Timer::create(ITimerCallback* callback, uint32 intervalMilliseconds) {
    IPtr<Linux::IRunLoop> loop;
    {
        std::lock_guard<std::mutex> lock(runLoopMutex);
        loop = timerRunLoop;
    }
    if (!callback || !loop) return nullptr;
    auto* timer = new RunLoopTimer(callback, loop);
    if (!timer->start(intervalMilliseconds)) {
        timer->release();
        return nullptr;
    }
    return timer;
}

}  // namespace Steinberg
