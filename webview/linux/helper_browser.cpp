/*
 * Runs the web page in a separate helper process and drives it over a socket pair. CreateWebview
 * finds the host's run loop and the helper's paths, and StartBrowser spawns the helper and
 * registers a handler whose callbacks call pump. Incoming bytes go from pump through the message
 * reader to handle, while outgoing operations are queued by send and written by flush. Two values
 * steer everything: fd is negative once the connection is closed, and readyWindow stays 0 until
 * the helper reports its window. Shutdown closes the connection first, then waits for the process
 * group and kills what remains.
 */
#include "webview/linux/helper_browser.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/dialog_host.h"
#include "pluginterfaces/base/funknownimpl.h"

extern char** environ;

namespace webbridge {
namespace {

using nlohmann::json;
using namespace Steinberg;

constexpr const char* kHelperName = "pellionvb-webview";
// Fallback poll for hosts that never report the socket as readable.
constexpr Linux::TimerInterval kPollMs = 20;
// A helper that has not ended this long after hang-up is killed.
constexpr int kCloseGraceMs = 300;

std::string modulePath() {
    Dl_info info{};
    // The address of a function in this module makes dladdr report the module's own file, not the
    // host's executable.
    if (dladdr(reinterpret_cast<void*>(&fnv1a64), &info) == 0 || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}

}

uint64_t fnv1a64(const std::string& bytes) {
    uint64_t hash = 14695981039346656037ull;
    // Read as unsigned: a signed byte 0xC3 would be sign-extended and flip the upper 56 bits too.
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string browserDataHome() {
    // A relative value counts as unset, so "data" falls through to HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share";
    return {};
}

// For /a/Contents/arch/p.so the helper is /a/Contents/arch/pellionvb-webview and the resources are
// /a/Contents/Resources/. An empty module path leaves every field empty, which StartBrowser
// refuses; an empty dataHome leaves only dataFolder empty.
HelperPaths helperPathsFor(const std::string& module, const std::string& dataHome) {
    HelperPaths paths;
    if (module.empty()) return paths;
    const std::filesystem::path folder = std::filesystem::path(module).parent_path();
    paths.helper = (folder / kHelperName).string();
    std::error_code ec;
    std::filesystem::path resources = std::filesystem::weakly_canonical(folder / ".." / "Resources", ec);
    // Purely textual fallback that needs no file access; symbolic links stay unresolved.
    if (ec) resources = (folder / ".." / "Resources").lexically_normal();
    paths.resources = resources.string();
    if (paths.resources.empty() || paths.resources.back() != '/') paths.resources += '/';
    if (!dataHome.empty()) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016" PRIx64, fnv1a64(module));
        paths.dataFolder = dataHome + "/webbridge/" + hex;
    }
    return paths;
}

// Watches the socket for the browser and polls it; outlives the browser while the run loop holds it.
class HelperBrowser::LoopHandler : public U::Implements<U::Directly<Linux::IEventHandler, Linux::ITimerHandler>> {
public:
    explicit LoopHandler(HelperBrowser* b) : browser(b) {}
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override {
        if (browser) browser->pump();
    }
    void PLUGIN_API onTimer() override {
        if (browser) browser->pump();
    }
    // Not owned. The browser's destructor sets it to null, after which late callbacks do nothing.
    HelperBrowser* browser;
};

HelperBrowser::HelperBrowser(unsigned long parentWindow, WebviewCreatedCallback createdCallback,
                             Linux::IRunLoop* runLoop, HelperPaths helperPaths)
    : parent(parentWindow), created(std::move(createdCallback)), loop(runLoop), paths(std::move(helperPaths)) {}

// Terminate comes first because it unregisters the handler. The pointer is cleared before our
// reference is released, since the run loop may still hold its own.
HelperBrowser::~HelperBrowser() {
    Terminate();
    if (handler) {
        handler->browser = nullptr;
        handler->release();
    }
}

bool HelperBrowser::StartBrowser(int32_t width, int32_t height) {
    if (!loop || parent == 0 || paths.helper.empty() || access(paths.helper.c_str(), X_OK) != 0) return false;
    int pair[2];
    // Close-on-exec on both ends keeps other processes the host starts from inheriting them; a
    // stray copy of the host's end would hide the hang-up from the helper.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    // The helper's end goes to descriptor 3; from an fd above it, so that dup2 always clears close-on-exec.
    const int childEnd = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    if (childEnd < 0) {
        ::close(pair[0]);
        return false;
    }
    // These strings own the text argv points into, so they must live until posix_spawn returns.
    // The helper gets them by position. Sizes below 1 are raised: CreateWebview's 0, 0 is sent as
    // "1", "1".
    const std::string args[] = {paths.helper,
                                "3",
                                std::to_string(getpid()),
                                std::to_string(parent),
                                std::to_string(width > 0 ? width : 1),
                                std::to_string(height > 0 ? height : 1),
                                paths.resources,
                                paths.dataFolder};
    // Eight arguments and the terminating null; the array size, the loop bound and the null's
    // index must change together with args.
    char* argv[9];
    for (int i = 0; i < 8; ++i) argv[i] = const_cast<char*>(args[i].c_str());
    argv[8] = nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childEnd, 3);
    // Actions run in the order added. Closing from 4 upwards has to follow the dup2, because
    // childEnd is 10 or higher and would already be gone.
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    // The host's blocked and ignored signals are not the helper's: it must end on hang-up and SIGTERM.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Its own process group: WebKit's processes join it, and closing the editor ends the whole group.
    posix_spawnattr_setpgroup(&attributes, 0);
    // Attributes take effect only when their flag is set here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t child = -1;
    // The error number is the return value, not errno. Our copy of childEnd is closed right after,
    // whatever the outcome: while it stayed open, recv could never report that the helper hung up.
    const int spawned = posix_spawn(&child, paths.helper.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(childEnd);
    if (spawned != 0) {
        ::close(pair[0]);
        return false;
    }
    // The helper leads its own group, so both ids start equal. They are kept apart because the
    // helper may be reaped while others in its group still run.
    pid = child;
    group = child;
    fd = pair[0];
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    handler = new LoopHandler(this);
    // Either registration is enough to keep the connection served, so only the failure of both is
    // fatal.
    const bool watched = loop->registerEventHandler(handler, fd) == kResultTrue;
    const bool polled = loop->registerTimer(handler, kPollMs) == kResultTrue;
    if (!watched && !polled) {
        // Nothing would ever read the socket: no browser rather than one that never answers.
        Terminate();
        return false;
    }
    return true;
}

// Dropped silently once the connection is closed. The write may itself close the connection, so
// callers that go on must check fd again.
void HelperBrowser::send(HelperOp op, std::vector<std::string> fields) {
    if (fd < 0) return;
    outgoing += encodeHelperMessage({op, std::move(fields)});
    flush();
}

void HelperBrowser::flush() {
    while (fd >= 0 && !outgoing.empty()) {
        // Without MSG_NOSIGNAL, writing to a helper that has gone would raise SIGPIPE in the host
        // process.
        const ssize_t n = ::send(fd, outgoing.data(), outgoing.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            // A write may be partial: if 4096 of 5000 bytes are taken, the remaining 904 move to
            // the front and the loop goes on.
            outgoing.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return;  // the timer tries again
        } else {
            closeConnection();
        }
    }
}

// Can be re-entered: a handled message may run code that opens a file dialog, and ChooseFile pumps
// again. Any message may also close the connection, hence the fd checks after each one.
void HelperBrowser::pump() {
    if (fd < 0) return;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            lastHeard = std::chrono::steady_clock::now();
            if (!reader.feed(chunk, static_cast<size_t>(n))) break;
            while (fd >= 0) {
                std::optional<HelperMessage> m = reader.next();
                if (!m) break;
                handle(*m);
            }
            if (fd < 0 || reader.broken()) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The socket is drained. This is the only exit that keeps the connection open, and the
        // place where output that did not fit earlier is retried.
        if (n < 0 && errno == EAGAIN) {
            flush();
            return;
        }
        break;  // hang-up or error
    }
    // Garbled, oversized or hung up: the browser is gone and the editor stays empty.
    if (reader.broken() && pid > 0) kill(pid, SIGKILL);
    closeConnection();
}

void HelperBrowser::handle(const HelperMessage& m) {
    switch (m.op) {
    case HelperOp::Ready: {
        // A repeated Ready is ignored, so the dialog host is registered and the created callback
        // run only once.
        if (readyWindow != 0 || m.fields.size() != 1) return;
        const std::optional<int64_t> window = fieldInteger(m.fields[0]);
        if (!window || *window <= 0) return;
        // Must be set before the calls below, because AddInitScript and Navigate drop everything
        // while it is 0.
        readyWindow = static_cast<unsigned long>(*window);
        PellionVB::registerDialogHost(GetNativeWindow(), [this](const PellionVB::ImpulseFileDialogOptions& o) {
            std::vector<std::pair<std::string, std::string>> filters;
            for (const PellionVB::FileDialogFilter& f : o.filters) filters.emplace_back(f.name, f.pattern);
            return ChooseFile(o.title, o.initialFolder, filters);
        });
        // Comes before the callback, which may bind functions: their stubs call
        // window.external.invoke, which this script defines.
        AddInitScript(std::string(kPageWideScript));
        if (created) {
            // Moved out first so that it cannot run twice. A moved-from std::function has an
            // unspecified state, hence the explicit null.
            WebviewCreatedCallback callback = std::move(created);
            created = nullptr;
            callback(this);
        }
        break;
    }
    case HelperOp::PageMessage:
        if (readyWindow != 0 && m.fields.size() == 1) OnBrowserMessage(m.fields[0]);
        break;
    case HelperOp::EvalDone: {
        if (m.fields.size() != 3) return;
        const std::optional<int64_t> id = fieldInteger(m.fields[0]);
        if (!id) return;
        auto it = evalCompletions.find(*id);
        if (it == evalCompletions.end()) return;
        // Taken out of the map before it runs, since a completion may call EvalJS and change the
        // map. A failed or refused result still uses up the entry, and its completion is never
        // called.
        std::function<void(const json&)> completion = std::move(it->second);
        evalCompletions.erase(it);
        // A script's result is the page's to choose: as deep nesting as a page message is refused.
        if (m.fields[1] != "1" || !jsonNestingWithin(m.fields[2], kMaxMessageNesting)) return;
        const json result = json::parse(m.fields[2], nullptr, false);
        if (!result.is_discarded() && completion) completion(result);
        break;
    }
    case HelperOp::FileChosen: {
        if (m.fields.size() != 2) return;
        // Kept by id until the matching ChooseFile looks. With nested dialogs, the inner wait may
        // receive the outer one's answer.
        if (const std::optional<int64_t> id = fieldInteger(m.fields[0])) chosenFiles[*id] = m.fields[1];
        break;
    }
    case HelperOp::LoadFinished:
        loaded = true;
        break;
    default:
        break;  // module-bound operations only
    }
}

// Does nothing when already closed. The handler is unregistered before the descriptor is closed,
// as the number could be reused and the loop would then watch a stranger. Pending completions are
// discarded without being called.
void HelperBrowser::closeConnection() {
    if (fd < 0) return;
    if (readyWindow != 0) PellionVB::unregisterDialogHost(GetNativeWindow());
    if (handler && loop) {
        loop->unregisterEventHandler(handler);
        loop->unregisterTimer(handler);
    }
    ::close(fd);
    fd = -1;
    outgoing.clear();
    evalCompletions.clear();
    reap(0);
}

// Waits up to graceMs for the helper and the processes it started to end, then kills what is left.
void HelperBrowser::reap(int graceMs) {
    // One deadline covers both waits: with 300 ms, a helper that ends after 40 leaves its group
    // about 260.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (pid > 0) {
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        // An error other than EINTR, such as ECHILD when the child was already collected
        // elsewhere, means there is nothing left to wait for.
        if (r == pid || (r < 0 && errno != EINTR)) {
            pid = -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (graceMs == 0) return;  // reaped later, by Terminate
    // WebKit's processes end when their connections close; a stopped one never does. The group's id
    // stays taken while any member lives, so it names no stranger.
    while (group > 0 && kill(-group, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    killHelper();
}

// The helper and everything it started, at once; both ids are forgotten.
void HelperBrowser::killHelper() {
    if (group > 0 && kill(-group, 0) == 0) kill(-group, SIGKILL);
    group = -1;
    if (pid > 0) {
        kill(pid, SIGKILL);
        // Blocks until the killed helper is collected, so no zombie stays in the host.
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

// May be called again, as the destructor does: with fd, pid and group at -1 it passes straight
// through.
void HelperBrowser::Terminate() {
    if (fd >= 0) {
        // Best effort: the helper also ends on hang-up.
        const std::string frame = encodeHelperMessage({HelperOp::Close, {}});
        [[maybe_unused]] const ssize_t n = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        closeConnection();
    }
    reap(kCloseGraceMs);
    // Reset last, because closeConnection needs the window to unregister the dialog host.
    readyWindow = 0;
}

void HelperBrowser::SetTitle(const std::string& title) { send(HelperOp::Title, {title}); }

void HelperBrowser::SetViewSize(int32_t width, int32_t height, SizeHint hint) {
    // Only resizes reach the helper; size limits are ignored.
    if (hint == SizeHint::Min || hint == SizeHint::Max) return;
    send(HelperOp::Resize, {integerField(width), integerField(height)});
}

std::string HelperBrowser::GetResourcesPath() { return paths.resources; }

void HelperBrowser::Navigate(const std::string& url) {
    // Dropped, not queued, before Ready.
    if (readyWindow != 0) send(HelperOp::Navigate, {url});
}

void HelperBrowser::EvalJS(const std::string& script, std::function<void(const json&)> completion) {
    if (readyWindow == 0 || fd < 0) return;
    const int64_t id = nextCall++;
    // Stored before sending: a failing send closes the connection and clears the map, so storing
    // afterwards would leave a stale entry.
    evalCompletions[id] = std::move(completion);
    send(HelperOp::Eval, {integerField(id), script});
}

void HelperBrowser::AddInitScript(const std::string& script) {
    // A function bound before Ready would enter the function table, yet the page would never get
    // its stub.
    if (readyWindow != 0) send(HelperOp::AddInitScript, {script});
}

// A window id in pointer form, not to be dereferenced; null before Ready and after Terminate.
void* HelperBrowser::GetNativeWindow() { return reinterpret_cast<void*>(static_cast<uintptr_t>(readyWindow)); }

void HelperBrowser::SetVisible(bool visible) { send(HelperOp::Visible, {visible ? "1" : "0"}); }

void HelperBrowser::SetScaleFactor(double factor) {
    // Written this way to reject NaN as well, which "factor <= 0" would let through.
    if (!(factor > 0)) return;
    send(HelperOp::Scale, {numberField(factor)});
}

void HelperBrowser::Dispatch(std::function<void()> task) {
    // Runs at once inside the caller, so the reply to a page message is sent before
    // OnBrowserMessage returns.
    if (task) task();
}

std::string HelperBrowser::ChooseFile(const std::string& title, const std::string& folder,
                                      const std::vector<std::pair<std::string, std::string>>& filters) {
    if (readyWindow == 0 || fd < 0) return {};
    const int64_t id = nextCall++;
    std::vector<std::string> fields = {integerField(id), title, folder};
    for (const auto& [name, pattern] : filters) {
        // Only whole pairs are added after the three fixed fields. With a limit of 8, two pairs
        // make 7 and a third, reaching 9, is left out.
        if (fields.size() + 2 > kMaxHelperFields) break;
        fields.push_back(name);
        fields.push_back(pattern);
    }
    send(HelperOp::ChooseFile, std::move(fields));
    // Silence is counted from the request, not from the last message before it. Any bytes read by
    // pump restart the count.
    lastHeard = std::chrono::steady_clock::now();
    // A modal wait on the helper alone; page messages that arrive meanwhile are handled inside it. The
    // dialog may stay open for long, but a helper that stops answering is ended: a cancelled dialog.
    while (fd >= 0) {
        auto it = chosenFiles.find(id);
        if (it != chosenFiles.end()) {
            std::string path = std::move(it->second);
            chosenFiles.erase(it);
            return path;
        }
        if (std::chrono::steady_clock::now() - lastHeard > std::chrono::milliseconds(kHelperSilenceMs)) {
            // Killed before closing, since closeConnection only checks once for the helper's end
            // and does not wait.
            killHelper();
            closeConnection();
            break;
        }
        pollfd p{fd, POLLIN, 0};
        // Waits one poll interval at most, so queued output and the silence limit are looked at
        // even when nothing arrives.
        poll(&p, 1, static_cast<int>(kPollMs));
        pump();
    }
    return {};
}

std::unique_ptr<Webview> CreateWebview(void* parent, bool, WebviewCreatedCallback created, const WebviewHost& host) {
    IPtr<Linux::IRunLoop> loop;
    // The frame is asked before the context, and the first run loop found wins. queryInterface
    // hands over a reference, which owned adopts without adding another.
    for (FUnknown* source : {host.frame, host.context}) {
        if (loop || !source) continue;
        Linux::IRunLoop* found = nullptr;
        if (source->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&found)) == kResultOk && found)
            loop = owned(found);
    }
    const auto window = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent));
    auto browser = std::make_unique<HelperBrowser>(window, std::move(created), loop.get(),
                                                   helperPathsFor(modulePath(), browserDataHome()));
    // Success means only that the helper was started. Its window, and with it the created
    // callback, comes later through pump.
    if (!browser->StartBrowser(0, 0)) return nullptr;
    return browser;
}

}
