#include "platform/url_opener.h"

#include <signal.h>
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
    // The host's descriptors and blocked signals stay with the host.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "xdg-open", &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    const std::lock_guard lock(openerMutex);
    reapFinishedOpeners();
    runningOpeners.push_back(pid);
    return true;
}

}
