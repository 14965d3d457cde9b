#include "base/source/timer.h"

#include <mutex>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

namespace Steinberg {

namespace {

// The host's run loop, shared by every timer of the module. Never destroyed: a host that ends the process with
// exit() may still release the factory or stop timers from its own static destructors.
struct SharedRunLoop {
    std::mutex mutex;
    IPtr<Linux::IRunLoop> loop;
};

SharedRunLoop& sharedRunLoop() {
    static SharedRunLoop& shared = *new SharedRunLoop;
    return shared;
}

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
    SharedRunLoop& shared = sharedRunLoop();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.loop = runLoop;
}

Linux::IRunLoop* Timer::getRunLoop() {
    SharedRunLoop& shared = sharedRunLoop();
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.loop.get();
}

Timer* Timer::create(ITimerCallback* callback, uint32 intervalMilliseconds) {
    IPtr<Linux::IRunLoop> loop;
    {
        SharedRunLoop& shared = sharedRunLoop();
        std::lock_guard<std::mutex> lock(shared.mutex);
        loop = shared.loop;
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
