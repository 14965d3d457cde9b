#pragma once
// Processes as /proc shows them: name, state, parent, group and CPU time, and the tree below a process.
// Header-only and free of test frameworks, so that tools can use it too.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pvbproc {

struct ProcessStat {
    int pid = 0;
    std::string name;  // cut to 15 characters by the kernel
    char state = '?';
    int parent = 0;
    int group = 0;
    double cpuMs = 0;  // user and system time

    bool living() const { return state != 'Z' && state != 'X'; }
};

// A small file of /proc/<pid>/ ("self" for pid 0), empty when it cannot be read: a process may end
// while it is read.
inline std::string procFile(int pid, const char* name) {
    const std::string path = "/proc/" + (pid > 0 ? std::to_string(pid) : std::string("self")) + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
    close(fd);
    return text;
}

// The stat line of a process, if it exists. The name may hold spaces and parentheses: it ends at the last ')'.
inline std::optional<ProcessStat> processStat(int pid) {
    const std::string text = procFile(pid, "stat");
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcessStat s;
    s.pid = pid;
    s.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    std::string skip;
    unsigned long long user = 0, system = 0;
    if (!(rest >> s.state >> s.parent >> s.group)) return std::nullopt;
    for (int field = 6; field < 14; ++field) rest >> skip;
    rest >> user >> system;
    s.cpuMs = static_cast<double>(user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    return s;
}

// Every process that has not ended (zombies have).
inline std::vector<ProcessStat> livingProcesses() {
    std::vector<ProcessStat> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        const std::optional<ProcessStat> s = processStat(std::atoi(e->d_name));
        if (s && s->living()) out.push_back(*s);
    }
    closedir(proc);
    return out;
}

inline bool running(int pid) {
    const std::optional<ProcessStat> s = processStat(pid);
    return s && s->living();
}

// Living processes whose parent is pid.
inline std::vector<int> childrenOf(int pid) {
    std::vector<int> out;
    for (const ProcessStat& s : livingProcesses())
        if (s.parent == pid) out.push_back(s.pid);
    return out;
}

// Every living descendant of pid, from one look at /proc; a process whose parent ended is not one.
inline std::vector<ProcessStat> descendantsOf(int pid) {
    std::multimap<int, ProcessStat> byParent;
    for (const ProcessStat& s : livingProcesses()) byParent.emplace(s.parent, s);
    std::vector<ProcessStat> out;
    std::vector<int> parents = {pid};
    while (!parents.empty()) {
        const int parent = parents.back();
        parents.pop_back();
        const auto [first, last] = byParent.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            out.push_back(it->second);
            parents.push_back(it->second.pid);
        }
    }
    return out;
}

// Living members of a process group.
inline std::vector<int> groupMembers(int group) {
    std::vector<int> out;
    for (const ProcessStat& s : livingProcesses())
        if (s.group == group) out.push_back(s.pid);
    return out;
}

// A "Key: value kB" figure from the text of /proc/<pid>/status or smaps_rollup; 0 when absent.
inline long kbFigure(const std::string& text, const char* key) {
    std::istringstream status(text);
    const std::string prefix = std::string(key) + ":";
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    return 0;
}

inline long statusKb(int pid, const char* file, const char* key) { return kbFigure(procFile(pid, file), key); }

}
