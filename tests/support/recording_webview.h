#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "webview/webview.h"

namespace pvbtest {

// A browser host without a browser: records what the bridge asks of it and lets a test post
// page messages. Dispatched tasks run at once, as with the real host, unless deferDispatch is set.
class RecordingWebview : public webbridge::Webview {
public:
    struct SizeCall {
        int32_t width;
        int32_t height;
        webbridge::SizeHint hint;
    };

    std::vector<std::string> initScripts;       // AddInitScript, in order
    std::vector<std::string> evaluatedScripts;  // EvalJS, in order
    std::vector<std::string> titles;
    std::vector<SizeCall> sizeCalls;
    std::vector<std::string> navigations;
    std::vector<bool> visibility;
    std::vector<double> scaleFactors;
    int terminateCount = 0;
    int dispatchCount = 0;

    std::string resourcesPath;         // returned by GetResourcesPath
    void* nativeWindow = nullptr;      // returned by GetNativeWindow
    nlohmann::json evalResult;         // handed to every EvalJS completion (null by default)

    bool deferDispatch = false;
    std::vector<std::function<void()>> pendingTasks;

    // Delivers a message as the page's postMessage would.
    void postPageMessage(const std::string& message);
    // Runs the deferred tasks in order (including tasks they queue).
    void runPendingTasks();
    // The scripts evaluated since the last call.
    std::vector<std::string> takeEvaluatedScripts();

    void SetTitle(const std::string& title) override;
    void SetViewSize(int32_t width, int32_t height, webbridge::SizeHint hint) override;
    std::string GetResourcesPath() override;
    void Navigate(const std::string& url) override;
    void EvalJS(const std::string& script, std::function<void(const nlohmann::json&)> completion) override;
    void AddInitScript(const std::string& script) override;
    void* GetNativeWindow() override;
    void Terminate() override;
    void SetVisible(bool visible) override;
    void SetScaleFactor(double scale) override;
    void Dispatch(std::function<void()> task) override;
};

}
