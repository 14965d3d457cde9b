#pragma once

#include <functional>
#include <vector>

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

namespace pvbhost {

using namespace Steinberg;

class RunLoop;

// The host side of an editor window: records resize requests and, when it accepts one, answers
// with the view's onSize as hosts do. Offers the host's run loop through queryInterface.
class PlugFrame : public U::Implements<U::Directly<IPlugFrame>> {
public:
    explicit PlugFrame(RunLoop* runLoop = nullptr);
    ~PlugFrame() override;

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;

    void setAcceptResize(bool accept) { acceptResize = accept; }
    // Called with each accepted size before the view hears of it (a host resizing its window).
    std::function<void(const ViewRect&)> onAcceptedResize;
    std::vector<ViewRect> requests;

private:
    IPtr<RunLoop> loop;
    bool acceptResize = true;
};

}  // namespace pvbhost
