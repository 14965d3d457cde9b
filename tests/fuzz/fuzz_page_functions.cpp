// Page calls into the parameter and product functions of one controller: the first byte picks the function,
// the rest is the call's "params" text. Never throws or crashes, and answers at most once, in the reply form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "editor/vb_bindings.h"
#include "shared_controller.h"
#include "support/recording_webview.h"

namespace {

// Functions that start processes, load files named by the page or write settings are left out.
const char* const kMethods[] = {
    "getParameterObject", "getParameterObjects", "subscribeParameter", "setParamNormalized",
    "normalizedParamToPlain", "getParamNormalized", "beginEdit", "performEdit", "endEdit", "getParameterCount",
    "getSelectedUnit", "selectUnit", "sendMessage", "getVbMeters", "getRoomDesign", "getImpulseInfo",
    "chooseImpulseFile", "getDecayCurve", "getPluginVersion", "forwardKeyToHost",
};

pvbtest::RecordingWebview& page() {
    static pvbtest::RecordingWebview* view = [] {
        const std::filesystem::path home = std::filesystem::temp_directory_path() / "pvb-fuzz-page-functions";
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        auto* v = new pvbtest::RecordingWebview;
        PellionVB::PellionVBController& controller = pvbfuzz::sharedController();
        auto* parameters = new webbridge::WebviewControllerBindings(&controller);
        parameters->Bind(v);
        // Binding starts the update check; its request goes to a stand-in that answers nothing.
        (new PellionVB::VbBindings(&controller))->Bind(v);
        return v;
    }();
    return *view;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto& view = page();
    const char* method = kMethods[data[0] % (sizeof kMethods / sizeof kMethods[0])];
    const std::string params(reinterpret_cast<const char*>(data + 1), size - 1);
    view.postPageMessage(std::string("{\"id\":1,\"method\":\"") + method + "\",\"params\":" + params + "}");
    const auto scripts = view.takeEvaluatedScripts();
    size_t replies = 0;
    for (const std::string& script : scripts) {
        if (script.rfind("window._rpc[1].resolve(", 0) == 0)
            ++replies;
        else if (script.rfind("notifyParameterChange(", 0) != 0)
            std::abort();
    }
    if (replies > 1) std::abort();
    return 0;
}
