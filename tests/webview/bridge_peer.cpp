// The plug-in's side of the bridge for the page-script test in node. Binds a few functions on a
// recording host and prints, as one JSON object, the document-creation scripts (page-wide first,
// as a browser host registers them) and the reply scripts for each page message read from stdin,
// one message per line.
#include <iostream>
#include <string>

#include "support/recording_webview.h"

int main() {
    using nlohmann::json;
    pvbtest::RecordingWebview view;
    view.AddInitScript(std::string(webbridge::kPageWideScript));
    view.BindFunction("add", [](auto*, int32_t, const std::string&, const json& params) {
        double sum = 0;
        for (const json& v : params) sum += v.get<double>();
        return json(sum);
    });
    view.BindFunction("echo", [](auto*, int32_t, const std::string&, const json& params) { return params; });
    view.BindFunction("greet", [](auto*, int32_t, const std::string&, const json&) { return json("caf\xC3\xA9"); });
    view.BindFunction("nothing", [](auto*, int32_t, const std::string&, const json&) { return json(); });
    view.BindFunction("broken", [](auto*, int32_t, const std::string&, const json&) { return json("\xFF"); });

    json out;
    out["init"] = view.initScripts;
    out["replies"] = json::array();
    std::string line;
    while (std::getline(std::cin, line)) {
        view.postPageMessage(line);
        out["replies"].push_back(view.takeEvaluatedScripts());
    }
    std::cout << out.dump(-1, ' ', false, json::error_handler_t::strict) << '\n';
    return 0;
}
