/*
 * Keeps a process-wide table from browser window to dialog runner, guarded by one mutex.
 * Registering a window again replaces its runner, and removing an unknown window does nothing.
 */
#include "platform/dialog_host.h"

#include <map>
#include <mutex>

namespace PellionVB {
namespace {

struct Hosts {
    std::mutex lock;
    std::map<void*, OpenFileDialogRunner> runners;
};

Hosts& hosts() {
    static Hosts instance;
    return instance;
}

}

void registerDialogHost(void* browserWindow, OpenFileDialogRunner runner) {
    if (!browserWindow) return;
    std::lock_guard<std::mutex> guard(hosts().lock);
    hosts().runners[browserWindow] = std::move(runner);
}

void unregisterDialogHost(void* browserWindow) {
    std::lock_guard<std::mutex> guard(hosts().lock);
    hosts().runners.erase(browserWindow);
}

std::string runDialogHost(void* browserWindow, const ImpulseFileDialogOptions& options) {
    OpenFileDialogRunner runner;
    {
        std::lock_guard<std::mutex> guard(hosts().lock);
        auto it = hosts().runners.find(browserWindow);
        if (it == hosts().runners.end()) return {};
        // Copied so that the call below still has a valid runner if the window is unregistered in
        // the meantime.
        runner = it->second;
    }
    // Not under the lock: the dialog waits for the user.
    return runner ? runner(options) : std::string();
}

}
