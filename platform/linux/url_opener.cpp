#include "platform/url_opener.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <mutex>
#include <vector>

extern char** environ;

namespace PellionVB {

namespace {

// Openers still running; reaped without waiting whenever another address is opened.
std::mutex openerMutex;
std::vector<pid_t> runningOpeners;

void reapFinishedOpeners() {
    std::erase_if(runningOpeners, [](pid_t pid) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        return done == pid || done < 0;
    });
}

}

bool openUrlInBrowser(const std::string& url) {
    if (!isBrowserUrl(url)) return false;
    // The address is one argument of xdg-open, never seen by a shell.
    std::string program = "xdg-open";
    std::string address = url;
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    const std::lock_guard lock(openerMutex);
    reapFinishedOpeners();
    runningOpeners.push_back(pid);
    return true;
}

}
