/*
 * Carries out page requests that reach beyond the page: forwarding a key, choosing an impulse
 * file, opening a URL. Each function checks the shape of its input first and answers false or
 * empty when it does not fit. A forwarded key passes from the bound lambda through the JSON
 * overload of postKeyToHostWindow and hostKeyFromArguments to the overload that takes a
 * HostKeyEvent.
 */
#include "editor/host_functions.h"

#include <cmath>

#include "platform/utf8_text.h"
#include "plugin/controller.h"

namespace PellionVB {

using nlohmann::json;

namespace {

// true, or a number whose truncated value is not 0.
bool flagFrom(const json& value) {
    if (value.is_boolean()) return value.get<bool>();
    // Floats are tested first because is_number is true for them as well. 0.5 truncates to 0 and
    // gives false, while -1.2 gives true.
    if (value.is_number_float()) return std::trunc(value.get<double>()) != 0.0;
    if (value.is_number()) return value.get<int64_t>() != 0;
    return false;
}

}

std::optional<HostKeyEvent> hostKeyFromArguments(const json& arguments) {
    if (!arguments.is_array() || arguments.size() < 6) return std::nullopt;
    const json& key = arguments[1];
    double virtualKey = 0;
    if (key.is_boolean())
        virtualKey = key.get<bool>() ? 1 : 0;
    else if (key.is_number())
        virtualKey = std::trunc(key.get<double>());
    else
        return std::nullopt;
    // Written as a negated range so that NaN fails too, and placed before the cast because an
    // out-of-range double has no defined uint32_t value. 254.9 has become 254 and passes; 0.9 has
    // become 0 and fails, as does a boolean false.
    if (!(virtualKey >= 1 && virtualKey <= 254)) return std::nullopt;
    HostKeyEvent event;
    event.virtualKey = static_cast<uint32_t>(virtualKey);
    event.down = flagFrom(arguments[0]);
    event.extended = flagFrom(arguments[2]);
    event.repeat = flagFrom(arguments[3]);
    event.alt = flagFrom(arguments[4]);
    event.ctrl = flagFrom(arguments[5]);
    return event;
}

bool postKeyToHostWindow(void* window, const json& arguments) {
    if (window == nullptr) return false;
    const std::optional<HostKeyEvent> key = hostKeyFromArguments(arguments);
    // The second argument's type selects the HostKeyEvent overload, so this is not recursion.
    // Without a key the && stops before the dereference.
    return key && postKeyToHostWindow(window, *key);
}

void bindHostKeyForwarding(webbridge::Webview* webview) {
    webview->BindFunction("forwardKeyToHost",
                          [](webbridge::Webview* page, int32_t, const std::string&, const json& args) -> json {
                              if (page == nullptr) return false;
                              return postKeyToHostWindow(page->GetNativeWindow(), args);
                          });
}

std::string chooseImpulseFile(PellionVBController& controller, const std::function<std::string()>& dialog) {
    const std::string path = dialog();
    // A selection holds at most kMaxPathBytes; a longer path could never reach the processor. The page's answers
    // are UTF-8: a name in another encoding could never be shown.
    if (path.empty() || path.size() > VbDsp::ImpulseSelection::kMaxPathBytes || !isValidUtf8(path)) return {};
    controller.setImpulseSelection({VbDsp::kImpulseKindFile, 0, path});
    return path;
}

bool openExternalUrl(const json& arguments, const std::function<bool(const std::string&)>& opener) {
    if (!arguments.is_array() || arguments.empty() || !arguments[0].is_string()) return false;
    // Reached only with a string in hand, so the opener is not called for other arguments.
    return opener(arguments[0].get_ref<const std::string&>());
}

}
