// Calls a bound page function the way the page does and reads the reply script back.
#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/recording_webview.h"

namespace pvbtest {

// The result the page's promise resolves with, or nothing when no reply was sent. Notification scripts
// evaluated during the call are left in the webview's record.
inline std::optional<nlohmann::json> callPage(RecordingWebview& webview, const std::string& method,
                                              const nlohmann::json& params, int id = 1) {
    nlohmann::json message = {{"id", id}, {"method", method}, {"params", params}};
    const size_t before = webview.evaluatedScripts.size();
    webview.postPageMessage(message.dump());
    const std::string prefix = "window._rpc[" + std::to_string(id) + "].resolve(";
    const std::string suffix = "); delete window._rpc[" + std::to_string(id) + "]";
    for (size_t i = before; i < webview.evaluatedScripts.size(); ++i) {
        const std::string& script = webview.evaluatedScripts[i];
        if (script.rfind(prefix, 0) != 0 || script.size() < prefix.size() + suffix.size()) continue;
        const std::string body = script.substr(prefix.size(), script.size() - prefix.size() - suffix.size());
        webview.evaluatedScripts.erase(webview.evaluatedScripts.begin() + static_cast<long>(i));
        return nlohmann::json::parse(body);
    }
    return std::nullopt;
}

// The notifyParameterChange scripts evaluated since the last take, as their parameter objects.
inline std::vector<nlohmann::json> takeNotifications(RecordingWebview& webview) {
    std::vector<nlohmann::json> objects;
    const std::string prefix = "notifyParameterChange(";
    for (const std::string& script : webview.takeEvaluatedScripts())
        if (script.rfind(prefix, 0) == 0 && script.size() > prefix.size() + 2)
            objects.push_back(nlohmann::json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2)));
    return objects;
}

}
