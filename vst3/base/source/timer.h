#pragma once

#include "base/source/fobject.h"

namespace Steinberg {
namespace Linux {
class IRunLoop;
}

class Timer;

class ITimerCallback {
public:
    virtual ~ITimerCallback() = default;
    virtual void onTimer(Timer* timer) = 0;
};

// A repeating timer on the host's run loop (the one given to the factory's setHostContext); on Windows,
// without one, a timer of the calling thread's message loop. create returns null when there is no run loop
// (elsewhere) or the timer is refused.
class Timer : public FObject {
public:
    static Timer* create(ITimerCallback* callback, uint32 intervalMilliseconds);
    virtual void stop() = 0;

    // The run loop the timers use; the plug-in factory sets and clears it.
    static void setRunLoop(Linux::IRunLoop* runLoop);
    static Linux::IRunLoop* getRunLoop();

    OBJ_METHODS(Timer, FObject)
};

}  // namespace Steinberg
