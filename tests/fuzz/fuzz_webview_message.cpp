// Page messages into the bridge: never throws or crashes, answers at most once, only in the reply form and in
// UTF-8, and always answers a well-formed call of "echo" (lone surrogates and stray bytes included).
// Each message is handled on a thread with a 1 MiB stack, as small as browser hosts give, whatever ulimit says.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/utf8_text.h"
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

void* post(void* message) {
    bridge().postPageMessage(*static_cast<const std::string*>(message));
    return nullptr;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& view = bridge();
    std::string message(reinterpret_cast<const char*>(data), size);
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 1 << 20) != 0 ||
        pthread_create(&thread, &attr, post, &message) != 0)
        std::abort();
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    const auto scripts = view.takeEvaluatedScripts();
    if (scripts.size() > 1) std::abort();
    if (!scripts.empty() && (scripts[0].rfind("window._rpc[", 0) != 0 || !PellionVB::isValidUtf8(scripts[0])))
        std::abort();
    if (message.find('\0') == std::string::npos &&
        webbridge::jsonNestingWithin(message, webbridge::kMaxMessageNesting)) {
        const json parsed = json::parse(webbridge::repairPageText(message), nullptr, false);
        if (parsed.is_object() && parsed.contains("id") && parsed["id"].is_number_integer() &&
            parsed.value("method", json()) == "echo" && scripts.size() != 1)
            std::abort();
    }
    return 0;
}
