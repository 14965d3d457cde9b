// A hosted controller with its three page-function sets bound on a recording browser host.
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/editor_parts.h"
#include "editor/vb_bindings.h"
#include "plugin/meter_block.h"
#include "support/hosted_controller.h"
#include "support/page_call.h"
#include "support/recording_webview.h"

namespace pagetest {

using namespace Steinberg;
using namespace Steinberg::Vst;

struct PageRig : presettest::HostedController {
    pvbtest::RecordingWebview page;

    explicit PageRig(IPtr<pvbhost::HostApplication> context = owned(new pvbhost::HostApplication))
        : HostedController(context, true, PellionVB::editorParts()) {
        for (webbridge::Bindings* bindings : controller->editorBindings()) bindings->Bind(&page);
    }

    std::optional<nlohmann::json> call(const std::string& method, const nlohmann::json& params = nlohmann::json::array()) {
        return pvbtest::callPage(page, method, params);
    }
    // A plain value through the controller, as the host sets it.
    void setPlain(ParamID id, double plain) {
        controller->setParamNormalized(id, controller->plainParamToNormalized(id, plain));
    }
    // One meter block delivered the way the host's data exchange fallback delivers it.
    void deliver(const PellionVB::MeterBlock& block) {
        uint8_t bytes[PellionVB::kMeterBlockSize];
        PellionVB::writeMeterBlock(block, bytes);
        auto message = owned(static_cast<IMessage*>(new pvbhost::HostMessage));
        message->setMessageID("DataExchange");
        message->getAttributes()->setInt("UserContextID", 0);
        message->getAttributes()->setBinary("Data", bytes, sizeof bytes);
        controller->notify(message);
    }
    std::vector<std::string> messageIds() const {
        std::vector<std::string> ids;
        for (const auto& m : log->messages) ids.push_back(m.id);
        return ids;
    }
};

}
