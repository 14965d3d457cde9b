#pragma once
#include <nlohmann/json.hpp>

#include "plugin/controller.h"
#include "webview/bindings.h"
#include "webview/webview.h"

namespace PellionVB {

// The plug-in's own page functions: meters, room design, impulse responses, decay curve, version,
// links, editor size, key forwarding and the update notice.
class VbBindings final : public webbridge::Bindings {
public:
    explicit VbBindings(PellionVBController* controller) : controller(controller) {}

    // Binds all sixteen functions in their fixed order and starts the update check when it is due.
    void Bind(webbridge::Webview* webview) override;

    using json = nlohmann::json;
    json getVbMeters();
    json getRoomDesign();
    json getImpulseInfo();
    bool setImpulse(const json& args);

private:
    PellionVBController* controller;  // not owned; owns this object
};

// The record-arm state of the controller's host track: 1 armed, 0 not, -1 when the host cannot tell.
int trackRecordArm(PellionVBController& controller);

}
