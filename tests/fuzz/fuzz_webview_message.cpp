// Page messages into the bridge: never throws or crashes, answers at most once, and only in the reply form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/recording_webview.h"

namespace {

using nlohmann::json;

pvbtest::RecordingWebview& bridge() {
    static pvbtest::RecordingWebview* view = [] {
        auto* v = new pvbtest::RecordingWebview;
        v->BindFunction("echo", [](auto*, int32_t, const std::string&, const json& params) { return params; });
        v->BindFunction("add", [](auto*, int32_t, const std::string&, const json& params) {
            double sum = 0;
            for (const json& x : params) sum += x.get<double>();
            return json(sum);
        });
        v->BindFunction("first", [](auto*, int32_t, const std::string&, const json& params) {
            return params.at(0).is_string() && params.at(0).get<std::string>().empty() ? json("\xFF") : params.at(0);
        });
        return v;
    }();
    return *view;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& view = bridge();
    view.postPageMessage(std::string(reinterpret_cast<const char*>(data), size));
    const auto scripts = view.takeEvaluatedScripts();
    if (scripts.size() > 1) std::abort();
    if (!scripts.empty() && scripts[0].rfind("window._rpc[", 0) != 0) std::abort();
    return 0;
}
