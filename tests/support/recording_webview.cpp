/*
 * Appends what the bridge asks for to public vectors and counters, and answers its queries from
 * fields the test sets. Page messages travel the other way, from postPageMessage into the base
 * class's OnBrowserMessage.
 */
#include "support/recording_webview.h"

#include <utility>

namespace pvbtest {

void RecordingWebview::postPageMessage(const std::string& message) { OnBrowserMessage(message); }

void RecordingWebview::runPendingTasks() {
    while (!pendingTasks.empty()) {
        // The batch is moved out first because a task may call Dispatch, and growing the vector
        // being looped over would invalidate the loop. Newly queued tasks run in the next round.
        auto tasks = std::move(pendingTasks);
        pendingTasks.clear();
        for (auto& task : tasks) task();
    }
}

std::vector<std::string> RecordingWebview::takeEvaluatedScripts() {
    auto scripts = std::move(evaluatedScripts);
    evaluatedScripts.clear();
    return scripts;
}

void RecordingWebview::SetTitle(const std::string& title) { titles.push_back(title); }

void RecordingWebview::SetViewSize(int32_t width, int32_t height, webbridge::SizeHint hint) {
    sizeCalls.push_back({width, height, hint});
}

std::string RecordingWebview::GetResourcesPath() { return resourcesPath; }

void RecordingWebview::Navigate(const std::string& url) { navigations.push_back(url); }

void RecordingWebview::EvalJS(const std::string& script, std::function<void(const nlohmann::json&)> completion) {
    evaluatedScripts.push_back(script);
    // The completion runs before EvalJS returns, with the script already recorded.
    if (completion) completion(evalResult);
}

void RecordingWebview::AddInitScript(const std::string& script) { initScripts.push_back(script); }

void* RecordingWebview::GetNativeWindow() { return nativeWindow; }

void RecordingWebview::Terminate() { ++terminateCount; }

void RecordingWebview::SetVisible(bool visible) { visibility.push_back(visible); }

void RecordingWebview::SetScaleFactor(double scale) { scaleFactors.push_back(scale); }

void RecordingWebview::Dispatch(std::function<void()> task) {
    ++dispatchCount;
    if (deferDispatch)
        pendingTasks.push_back(std::move(task));
    else
        task();
}

}
