#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "webview/create_webview.h"
#include "webview/helper_protocol.h"

namespace webbridge {

// Where the module's files are: its folder, the helper next to it and the page folder.
struct HelperPaths {
    std::string helper;     // <module folder>/pellionvb-webview
    std::string resources;  // <module folder>/../Resources/, normalised, ending in '/'
    std::string dataFolder; // <data home>/webbridge/<16 hex digits of the module path's hash>
};
HelperPaths helperPathsFor(const std::string& modulePath, const std::string& dataHome);
// $XDG_DATA_HOME, else $HOME/.local/share; empty when neither is set.
std::string browserDataHome();
// 64-bit FNV-1a over the bytes.
uint64_t fnv1a64(const std::string& bytes);

// The Linux browser: a helper process draws the page into the host's window; every operation is a
// socket message. Runs on the host's run loop: the socket is watched and polled by a timer as well.
class HelperBrowser : public Webview {
public:
    HelperBrowser(unsigned long parentWindow, WebviewCreatedCallback created, Steinberg::Linux::IRunLoop* runLoop,
                  HelperPaths paths);
    ~HelperBrowser() override;

    // Spawns the helper; false when it cannot run.
    bool StartBrowser(int32_t width, int32_t height);

    void SetTitle(const std::string& title) override;
    void SetViewSize(int32_t width, int32_t height, SizeHint hint) override;
    std::string GetResourcesPath() override;
    void Navigate(const std::string& url) override;
    void EvalJS(const std::string& script, std::function<void(const nlohmann::json&)> completion) override;
    void AddInitScript(const std::string& script) override;
    void* GetNativeWindow() override;
    void Terminate() override;
    void SetVisible(bool visible) override;
    void SetScaleFactor(double scale) override;
    void Dispatch(std::function<void()> task) override;

    // Shows the helper's open-file dialog over the editor and waits for it, handling page messages
    // meanwhile. filters holds (name, pattern) pairs, the first one selected. Empty when cancelled or
    // when the helper is gone.
    std::string ChooseFile(const std::string& title, const std::string& folder,
                           const std::vector<std::pair<std::string, std::string>>& filters);

    bool ready() const { return readyWindow != 0; }
    bool pageLoaded() const { return loaded; }
    bool running() const { return fd >= 0; }
    pid_t helperPid() const { return pid; }
    // Reads and handles what the helper sent; the run loop's handlers call it.
    void pump();

private:
    class LoopHandler;

    void send(HelperOp op, std::vector<std::string> fields);
    void flush();
    void handle(const HelperMessage& message);
    void closeConnection();
    void reap(int graceMs);
    void killHelper();

    unsigned long parent;
    WebviewCreatedCallback created;
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> loop;
    LoopHandler* handler = nullptr;
    HelperPaths paths;
    int fd = -1;
    pid_t pid = -1;
    pid_t group = -1;  // the helper's process group, until it is ended
    std::chrono::steady_clock::time_point lastHeard;
    HelperMessageReader reader;
    std::string outgoing;
    unsigned long readyWindow = 0;
    bool loaded = false;
    int64_t nextCall = 1;
    std::map<int64_t, std::function<void(const nlohmann::json&)>> evalCompletions;
    std::map<int64_t, std::string> chosenFiles;
};

}
