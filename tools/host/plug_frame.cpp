/*
 * Answers a view's resize requests and passes run loop queries on to a separate object.
 */
#include "tools/host/plug_frame.h"

#include "tools/host/run_loop.h"

namespace pvbhost {

PlugFrame::PlugFrame(RunLoop* runLoop) : loop(runLoop) {}

PlugFrame::~PlugFrame() = default;

tresult PLUGIN_API PlugFrame::resizeView(IPlugView* view, ViewRect* newSize) {
    if (!view || !newSize) return kInvalidArgument;
    // Recorded before the decision, so refused requests are listed too.
    requests.push_back(*newSize);
    if (!acceptResize) return kResultFalse;
    if (onAcceptedResize) onAcceptedResize(*newSize);
    view->onSize(newSize);
    return kResultOk;
}

tresult PLUGIN_API PlugFrame::queryInterface(const TUID iid, void** obj) {
    // Without a loop the query falls through to the base class.
    if (obj && loop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) return loop->queryInterface(iid, obj);
    return Implements::queryInterface(iid, obj);
}

}  // namespace pvbhost
