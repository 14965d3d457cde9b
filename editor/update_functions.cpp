/*
 * Connects the page to the update checker, which is configured and started here, through four
 * callbacks that read its status or pass on the user's choices. The two that take an argument
 * check its type and return false without calling the checker; true means only that the call was
 * made.
 */
#include "editor/update_functions.h"

#include <string>

#include "plugin/plugin_ids.h"

#include "update/update_checker.h"

namespace PellionVB {

using nlohmann::json;
using webbridge::Webview;

void configureAndStartUpdateCheck() {
    // Product id and version are set first, so that a check started by the next call already has
    // them.
    configureUpdateCheck("pellionvb", kPluginVersion);
    startUpdateCheckIfDue();
}

void bindUpdateFunctions(Webview* webview) {
    webview->BindFunction("getUpdateStatus", [](Webview*, int32_t, const std::string&, const json&) -> json {
        const UpdateStatus status = queryUpdateStatus();
        return {{"enabled", status.enabled}, {"checked", status.checked}, {"available", status.available},
                {"version", status.version}, {"url", status.url},         {"notes", status.notes},
                {"current", kPluginVersion}};
    });
    webview->BindFunction("setUpdateCheckEnabled", [](Webview*, int32_t, const std::string&, const json& args) -> json {
        // Only a JSON boolean passes; a number such as 1 is refused and leaves the setting alone.
        if (!args.is_array() || args.empty() || !args[0].is_boolean()) return false;
        enableUpdateChecks(args[0].get<bool>());
        return true;
    });
    webview->BindFunction("remindUpdateLater", [](Webview*, int32_t, const std::string&, const json&) -> json {
        postponeUpdateNotice();
        return true;
    });
    webview->BindFunction("skipUpdateVersion", [](Webview*, int32_t, const std::string&, const json& args) -> json {
        if (!args.is_array() || args.empty() || !args[0].is_string()) return false;
        skipReleaseVersion(args[0].get<std::string>());
        return true;
    });
}
}
