#include "webview/webview.h"

#include <cmath>
#include <optional>
#include <utility>

#include "common/hex_digits.h"
#include "platform/utf8_text.h"

namespace webbridge {
namespace {

using nlohmann::json;

// Follows "(function() { var name = '<name>';". 481 characters, no line feed at the end.
constexpr std::string_view kBootstrap = R"(
     var RPC = window._rpc = (window._rpc || {nextSeq: 1});
     window[name] = function() {
       var seq = RPC.nextSeq++;
       var promise = new Promise(function(resolve, reject) {
         RPC[seq] = {
           resolve: resolve,
           reject: reject,
         };
       });
       window.external.invoke(JSON.stringify({
         id: seq,
         method: name,
         params: Array.prototype.slice.call(arguments),
       }));
       return promise;
     }
   })())";
static_assert(kBootstrap.size() == 481);

std::string functionScript(const std::string& name) {
    std::string script = "(function() { var name = '";
    script += name;
    script += "';";
    script += kBootstrap;
    return script;
}

// Integers are cut to 32 bits, floating-point ids truncated toward zero, booleans are 0 or 1.
std::optional<int32_t> callId(const json& id) {
    switch (id.type()) {
    case json::value_t::number_integer:
        return static_cast<int32_t>(id.get<int64_t>());
    case json::value_t::number_unsigned:
        return static_cast<int32_t>(id.get<uint64_t>());
    case json::value_t::number_float: {
        const double t = std::trunc(id.get<double>());
        // Beyond the 64-bit range there is nothing to cut; such an id is unusable.
        if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return std::nullopt;
        return static_cast<int32_t>(static_cast<int64_t>(t));
    }
    case json::value_t::boolean:
        return id.get<bool>() ? 1 : 0;
    default:
        return std::nullopt;
    }
}

// The code unit of a "\uXXXX" escape at `pos` (at its backslash), or -1.
int escapedUnit(std::string_view text, std::size_t pos) {
    int unit = -1;
    if (text.size() - pos < 6 || text[pos] != '\\' || text[pos + 1] != 'u' || !pvb::parseHex4(text, pos + 2, unit))
        return -1;
    return unit;
}

bool isHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}

std::string repairPageText(std::string_view message) {
    const std::string text = PellionVB::replaceInvalidUtf8(message);
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!inString) {
            inString = c == '"';
            out += c;
        } else if (c == '"') {
            inString = false;
            out += c;
        } else if (c != '\\' || i + 1 >= text.size()) {
            out += c;
        } else if (const int unit = escapedUnit(text, i); unit >= 0xD800 && unit <= 0xDFFF) {
            if (isHighSurrogate(unit) && i + 6 < text.size() && isLowSurrogate(escapedUnit(text, i + 6))) {
                out.append(text, i, 12);
                i += 11;
            } else {
                out += "\\ufffd";
                i += 5;
            }
        } else {
            // Any other escape is copied whole, so that an escaped quote or backslash cannot end the string here.
            out += c;
            out += text[++i];
        }
    }
    return out;
}

bool jsonNestingWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

Webview::~Webview() = default;

void Webview::SetVisible(bool) {}

void Webview::SetScaleFactor(double) {}

void Webview::BindFunction(const std::string& name, BoundFunction function) {
    AddInitScript(functionScript(name));
    functions_[name] = std::move(function);
}

void Webview::UnbindFunction(const std::string& name) {
    auto it = functions_.find(name);
    if (it == functions_.end()) return;
    const std::string script = "delete window['" + name + "'];";
    AddInitScript(script);
    EvalJS(script, [](const json&) {});
    functions_.erase(it);
}

void Webview::OnBrowserMessage(const std::string& message) {
    // Nothing that goes wrong here may reach the browser runtime.
    try {
        // The parser stops at a NUL byte; no valid message contains one.
        if (message.find('\0') != std::string::npos) return;
        // Copies, destructors and bound functions walk values recursively: deeper nesting is refused as malformed.
        if (!jsonNestingWithin(message, kMaxMessageNesting)) return;
        const json parsed =
            json::parse(repairPageText(message), nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
        if (!parsed.is_object()) return;

        const auto idIt = parsed.find("id");
        if (idIt == parsed.end()) return;
        const std::optional<int32_t> id = callId(*idIt);
        if (!id) return;

        const auto methodIt = parsed.find("method");
        if (methodIt == parsed.end() || !methodIt->is_string()) return;
        const std::string& method = methodIt->get_ref<const std::string&>();

        const auto fn = functions_.find(method);
        if (fn == functions_.end()) return;

        const json noParams;
        const auto paramsIt = parsed.find("params");
        const json& params = paramsIt == parsed.end() ? noParams : *paramsIt;
        json result = fn->second(this, *id, method, params);

        Dispatch([this, callId = *id, result = std::move(result)] { ResolveFunctionDispatch(callId, result); });
    } catch (...) {
    }
}

void Webview::ResolveFunctionDispatch(int32_t id, const json& result) {
    // Runs as a dispatched task, so it must not throw either.
    try {
        // Compact, raw UTF-8. A result holding text that is not UTF-8 cannot be sent: the call is answered with
        // null, the failure result, so that the page's promise settles.
        std::string serialised;
        try {
            serialised = result.dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::strict);
        } catch (const json::type_error&) {
            serialised = "null";
        }
        const std::string index = std::to_string(id);
        std::string script = "window._rpc[" + index + "].resolve(";
        script += serialised;
        script += "); delete window._rpc[" + index + "]";
        EvalJS(script, [](const json&) {});
    } catch (...) {
    }
}

}
