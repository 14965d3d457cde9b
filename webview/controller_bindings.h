#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "public.sdk/source/vst/vsteditcontroller.h"
#include "webview/bindings.h"
#include "webview/webview.h"

namespace webbridge {

// Pushes every change of a subscribed parameter into the page as notifyParameterChange(<object>).
class ParameterDependenciesProxy : public Steinberg::FObject {
public:
    explicit ParameterDependenciesProxy(Webview* webview) : webview(webview) {}
    ~ParameterDependenciesProxy() override;

    void PLUGIN_API update(Steinberg::FUnknown* changedUnknown, Steinberg::int32 message) override;

    void setWebview(Webview* page) { webview = page; }

private:
    Webview* webview;  // not owned; null while no editor is open
};

// The page's generic access to an edit controller: parameter descriptions and values, edits through the
// host's component handler, units, and messages to the processor.
class WebviewControllerBindings final : public Bindings {
public:
    explicit WebviewControllerBindings(Steinberg::Vst::EditController* controller);
    ~WebviewControllerBindings();
    WebviewControllerBindings(const WebviewControllerBindings&) = delete;
    WebviewControllerBindings& operator=(const WebviewControllerBindings&) = delete;

    void Bind(Webview* webview) override;
    // Changes are no longer pushed anywhere; subscriptions stay.
    void DetachWebview();
    // Removes the proxy from every subscribed parameter and forgets the subscriptions.
    void UnsubscribeAll();

    using json = nlohmann::json;
    json getParameterObject(Webview* webview, const json& args);
    json getParameterObjects(Webview* webview, const json& args);
    json subscribeParameter(Webview* webview, const json& args);
    json setParamNormalized(Webview* webview, const json& args);
    json normalizedParamToPlain(Webview* webview, const json& args);
    json getParamNormalized(Webview* webview, const json& args);
    json beginEdit(Webview* webview, const json& args);
    json performEdit(Webview* webview, const json& args);
    json endEdit(Webview* webview, const json& args);
    json getParameterCount(Webview* webview, const json& args);
    json getSelectedUnit(Webview* webview, const json& args);
    json selectUnit(Webview* webview, const json& args);
    json sendMessage(Webview* webview, const json& args);

    const std::vector<Steinberg::Vst::ParamID>& subscribedIds() const { return subscribed; }

private:
    std::vector<std::pair<std::string, BoundFunction>> functions;
    std::unique_ptr<ParameterDependenciesProxy> proxy;
    std::vector<Steinberg::Vst::ParamID> subscribed;
    Steinberg::Vst::EditController* controller;  // not owned; outlives this object
};

}
