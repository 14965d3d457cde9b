#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace webbridge {

class Webview;

// (webview, call id, method name, arguments as the page sent them under "params") -> result.
using BoundFunction =
    std::function<nlohmann::json(Webview* webview, int32_t id, const std::string& method, const nlohmann::json& params)>;

enum class SizeHint : int32_t {
    None = 0,   // plain resize
    Min = 1,    // minimum tracking size
    Max = 2,    // maximum size
    Fixed = 3,  // resize and remove the sizing frame
};

// Registered by every browser host before any bound function, so that page messages are always strings.
inline constexpr std::string_view kPageWideScript = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

// Deepest nesting of arrays and objects accepted in a page message.
inline constexpr int kMaxMessageNesting = 64;

// A page message made fit for the strict JSON parser, as a browser hands text over in UTF-8: bytes that start no
// UTF-8 sequence, and escapes of lone surrogates inside strings (backslash, "u", four hex digits), become U+FFFD;
// everything else is kept.
std::string repairPageText(std::string_view message);

// True when no array or object in the text (JSON or not) nests deeper than maxDepth; strings are skipped.
bool jsonNestingWithin(std::string_view text, int maxDepth);

// Abstract browser host: owns the page's function table, turns page messages into calls and
// results into reply scripts. Everything runs on the thread that created the browser.
class Webview {
public:
    Webview() = default;
    Webview(const Webview&) = delete;
    Webview& operator=(const Webview&) = delete;
    virtual ~Webview();

    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetViewSize(int32_t width, int32_t height, SizeHint hint) = 0;
    virtual std::string GetResourcesPath() = 0;
    virtual void Navigate(const std::string& url) = 0;
    // Runs the script in the current document; the completion receives the script's result.
    virtual void EvalJS(const std::string& script, std::function<void(const nlohmann::json&)> completion) = 0;
    // Runs the script at the creation of every later document, before the page's own scripts.
    virtual void AddInitScript(const std::string& script) = 0;
    virtual void* GetNativeWindow() = 0;
    virtual void Terminate() = 0;
    virtual void SetVisible(bool visible);
    virtual void SetScaleFactor(double scale);
    // Runs the task on the browser's thread.
    virtual void Dispatch(std::function<void()> task) = 0;

    // The function becomes callable from the next document on. Names are plain identifiers
    // (ASCII letters and digits) and go into the script unescaped.
    void BindFunction(const std::string& name, BoundFunction function);
    void UnbindFunction(const std::string& name);
    // One page message; a malformed or too deeply nested message or a failing function is dropped without a reply.
    // A result that cannot be serialised is answered with null.
    void OnBrowserMessage(const std::string& message);

private:
    void ResolveFunctionDispatch(int32_t id, const nlohmann::json& result);

    std::map<std::string, BoundFunction> functions_;
};

}
