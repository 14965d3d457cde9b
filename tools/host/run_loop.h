#pragma once

#include <vector>

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

namespace pvbhost {

using namespace Steinberg;

// A Linux run loop driven by hand: advance moves a clock and fires the timers that fell due,
// dispatchEvents calls the handlers of readable descriptors. Handlers are held with a reference
// until they are unregistered.
class RunLoop : public U::Implements<U::Directly<Linux::IRunLoop>> {
public:
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override;
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override;
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override;

    // A run loop that refuses timers answers kNotImplemented, as some hosts' stand-ins do.
    void setRefuseTimers(bool refuse) { refuseTimers = refuse; }

    // Fires the due timers in time order while the clock moves on by milliseconds; returns the calls made.
    int advance(uint64 milliseconds);
    // Waits up to timeoutMs for readable descriptors and calls their handlers; returns the calls made.
    int dispatchEvents(int timeoutMs = 0);

    // Runs in real time for milliseconds: descriptor events as they come, timers as they fall due.
    void runFor(int milliseconds);

    uint64 now() const { return clock; }
    size_t timerCount() const { return timers.size(); }
    size_t eventHandlerCount() const { return handlers.size(); }

private:
    struct TimerEntry {
        IPtr<Linux::ITimerHandler> handler;
        uint64 interval;
        uint64 due;
    };
    struct HandlerEntry {
        IPtr<Linux::IEventHandler> handler;
        Linux::FileDescriptor fd;
    };

    std::vector<TimerEntry> timers;
    std::vector<HandlerEntry> handlers;
    uint64 clock = 0;
    bool refuseTimers = false;
};

}  // namespace pvbhost
