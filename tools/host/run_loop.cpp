/*
 * Keeps timers and descriptor handlers in two vectors and calls them on the caller's thread,
 * timers against a counter that moves only in advance, descriptors through poll. runFor joins the
 * two: it turns elapsed real time into advance steps and spends the gaps waiting on descriptors. A
 * callback may register or unregister entries while it runs, so both dispatch paths call through
 * their own references and keep no iterator into the vectors across a call.
 */
#include "tools/host/run_loop.h"

#if !defined(_WIN32)
#include <poll.h>
#endif

#include <algorithm>
#include <thread>
#include <chrono>

namespace pvbhost {

tresult PLUGIN_API RunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
    if (!handler || fd < 0) return kInvalidArgument;
    for (const HandlerEntry& e : handlers)
        if (e.handler.get() == handler && e.fd == fd) return kResultFalse;
    handlers.push_back({IPtr<Linux::IEventHandler>(handler), fd});
    return kResultTrue;
}

tresult PLUGIN_API RunLoop::unregisterEventHandler(Linux::IEventHandler* handler) {
    const size_t before = handlers.size();
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                  [handler](const HandlerEntry& e) { return e.handler.get() == handler; }),
                   handlers.end());
    return handlers.size() != before ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API RunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
    if (refuseTimers) return kNotImplemented;
    if (!handler) return kInvalidArgument;
    // An interval of 0 would leave due unchanged after a firing and keep advance looping, so the
    // shortest is 1.
    const uint64 interval = milliseconds > 0 ? milliseconds : 1;
    timers.push_back({IPtr<Linux::ITimerHandler>(handler), interval, clock + interval});
    return kResultTrue;
}

tresult PLUGIN_API RunLoop::unregisterTimer(Linux::ITimerHandler* handler) {
    const size_t before = timers.size();
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [handler](const TimerEntry& e) { return e.handler.get() == handler; }),
                 timers.end());
    return timers.size() != before ? kResultTrue : kResultFalse;
}

int RunLoop::advance(uint64 milliseconds) {
    const uint64 target = clock + milliseconds;
    int calls = 0;
    for (;;) {
        // Ties go to the entry registered first. With timers of 10 and 15 set at clock 0,
        // advance(30) fires at 10, 15, 20, 30 and 30 and returns 5.
        auto next = std::min_element(timers.begin(), timers.end(),
                                     [](const TimerEntry& a, const TimerEntry& b) { return a.due < b.due; });
        if (next == timers.end() || next->due > target) break;
        clock = next->due;
        // The next due time is set before the call, because onTimer may change the vector and
        // invalidate next. The copied reference keeps the handler alive if it unregisters itself.
        next->due += next->interval;
        IPtr<Linux::ITimerHandler> handler = next->handler;
        handler->onTimer();
        ++calls;
    }
    clock = target;
    return calls;
}

int RunLoop::dispatchEvents(int timeoutMs) {
    if (handlers.empty()) return 0;
#if defined(_WIN32)
    // Windows modules register no file descriptors.
    (void)timeoutMs;
    return 0;
#else
    std::vector<pollfd> fds;
    for (const HandlerEntry& e : handlers) fds.push_back({e.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return 0;
    std::vector<HandlerEntry> ready;
    for (size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ready.push_back(handlers[i]);
    int calls = 0;
    for (HandlerEntry& e : ready) {
        // A handler called earlier in this pass may have unregistered this one, so each entry is
        // looked up again before its call.
        const bool stillRegistered = std::any_of(handlers.begin(), handlers.end(), [&](const HandlerEntry& h) {
            return h.handler.get() == e.handler.get() && h.fd == e.fd;
        });
        if (!stillRegistered) continue;
        e.handler->onFDIsSet(e.fd);
        ++calls;
    }
    return calls;
#endif
}

void RunLoop::runFor(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    uint64 ran = 0;
    for (;;) {
        const auto elapsed =
            static_cast<uint64>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        // Only the difference to the total already run is passed on, so rounding down to whole
        // milliseconds never adds up.
        advance(elapsed - ran);
        ran = elapsed;
        if (elapsed >= static_cast<uint64>(milliseconds)) return;
        const int wait = static_cast<int>(std::min<uint64>(5, milliseconds - elapsed));
#if defined(_WIN32)
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
#else
        // dispatchEvents returns at once without handlers, which would make this loop spin; an
        // empty poll sleeps instead.
        if (handlers.empty())
            poll(nullptr, 0, wait);
        else
            dispatchEvents(wait);
#endif
    }
}

}  // namespace pvbhost
