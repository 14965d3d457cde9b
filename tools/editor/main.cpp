// pellionvb-editor: opens a bundle's editor in an X11 window the way a Linux host does, waits for
// the page, then runs the given steps in order and prints one JSON line per result.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tools/editor/socket_host.h"
#include "tools/editor/x11_input.h"
#include "tools/host/host_application.h"
#include "tools/host/module.h"
#include "tools/host/plug_frame.h"
#include "tools/host/run_loop.h"
#include "tools/host/x11_window.h"
#include "webview/page_scripting.h"

namespace {

using namespace Steinberg;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Printed to stderr after the error when parseArguments refuses the command line. A new step has
// to be named here, in parseArguments or stepTakesValue, and in runStep, which passes over a kind
// it does not know without printing anything.
constexpr const char* kUsage =
    "usage: pellionvb-editor [--bundle PATH] [--timeout SECONDS] [--close-after-ms N] [--xembed] STEP...\n"
    "  --xembed            attach to an XEmbed socket in a GTK window, as GTK hosts do\n"
    "steps, run in order once the page is ready:\n"
    "  --eval EXPR         evaluate EXPR in the page (promises are awaited), print its JSON value\n"
    "  --resize WxH        resize the window as a host does: checkSizeConstraint, then onSize\n"
    "  --content-scale F   setContentScaleFactor(F)\n"
    "  --screenshot FILE   save the window as a PNG file\n"
    "  --set-param ID=V    setParamNormalized(ID, V) on the controller, as host automation does\n"
    "  --wait-ms N         keep the run loop going for N ms\n"
    "  --wait-for EXPR     keep the run loop going until EXPR is truthy in the page (promises are awaited)\n"
    "  --wait-for-processes N  ... until the editor has N processes (the helper and WebKit's)\n"
    "  --wait-drawn        ... until the page has drawn a frame and the window's image stays the same\n"
    "  --timeout-ms N      after a --wait-for step: give up after N ms (default: --timeout); the exit status is 1\n"
    "  --idle-ms N         as --wait-ms, and print the CPU time of this process and of the editor's over it\n"
    "  --helper-memory     print the resident, proportional and private memory of the editor's processes\n"
    "  --click X,Y         click the window at the point, as a user does (XTest)\n"
    "  --type TEXT         type the text, as a user does (XTest)\n"
    "  --key NAME          press the key named by its X keysym name (space, Return)\n"
    "  --focus-away        give the keyboard focus to another window of the host (--xembed)\n"
    "  --focus-host        activate the editor's host window again, as a click on its title bar does\n"
    "  --host-keys         print the keys that reached the host window since the last time (--xembed)\n"
    "  --count-colour RRGGBB  print how many pixels of the window have the colour, once none has or after 3 s\n"
    "  --cover X,Y,W,H     show another window over that part of the editor for a moment, then remove it\n"
    "  --stop-helpers      stop (SIGSTOP) every process the editor started, as a hung system would\n"
    "  --stop-web-processes  stop the processes the editor's helper started (WebKit's)\n";

// The kind is the option as typed, dashes included, and runStep compares it in that form. The
// value stays empty for steps that take none.
struct Step {
    std::string kind, value;
    int timeoutMs = -1;  // wait steps: -1 for --timeout

    // Zero is a limit of its own, not a missing one: the step then looks once and gives up.
    int waitLimitMs(int fallbackMs) const { return timeoutMs >= 0 ? timeoutMs : fallbackMs; }
};

// A closeAfterMs of zero or more replaces both the wait for the page and the steps; negative runs
// them.
struct Options {
    std::string bundle;
    double timeoutS = 20;
    int closeAfterMs = -1;
    bool xembed = false;
    std::vector<Step> steps;
};

// Flushed line by line, because stdout into a pipe is buffered in blocks and a reader would
// otherwise see nothing until the tool ends.
void print(const json& line) {
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Every process below this one (the editor's helpers and all they started).
std::vector<int> descendantsOf(int pid) {
    std::vector<int> out;
    for (const pvbproc::ProcessStat& p : pvbproc::descendantsOf(pid)) out.push_back(p.pid);
    return out;
}

// User and system time of this process alone, without its children. With 1 s 200000 us of user and
// 50000 us of system time it gives 1000 + 250 = 1250 ms. Callers take the difference of two
// readings.
double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Sums over the processes listed at the moment of the call, so two readings compare well only
// while the same processes are there.
double editorCpuMs() {
    double total = 0;
    for (const pvbproc::ProcessStat& p : pvbproc::descendantsOf(getpid())) total += p.cpuMs;
    return total;
}

// A host's frame whose window cannot grow beyond the screen's work area: larger sizes are refused.
class ScreenFrame : public pvbhost::PlugFrame {
public:
    // Keeps a reference to the window, which therefore has to outlive the frame.
    ScreenFrame(pvbhost::RunLoop* loop, const pvbhost::X11Window& screen) : PlugFrame(loop), window(screen) {}
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override {
        int width = 0, height = 0;
        // One side too large is enough: with a work area of 1920x1040, a request for 1000x1100 is
        // refused. When the work area is unknown or newSize is null, the base class decides.
        if (newSize && window.workArea(width, height) && (newSize->getWidth() > width || newSize->getHeight() > height))
            return kResultFalse;
        return PlugFrame::resizeView(view, newSize);
    }

private:
    const pvbhost::X11Window& window;
};

// Where a script's answer lands.
struct Answer {
    // The flag, not the text, tells whether an answer came, as a result may be empty.
    std::string result;
    bool done = false;
};

// Members are destroyed in reverse order of declaration, so the controller, frame and view go
// before the window and socket, and the host after those. The answer boxes come first here to be
// freed last: a late completion can still write into one while the view goes away.
struct Session {
    // Answers still owed when their wait ran out; freed with the session, after the view.
    std::vector<std::unique_ptr<Answer>> owed;
    IPtr<pvbhost::HostApplication> host = owned(new pvbhost::HostApplication(u"pellionvb-editor"));
    std::unique_ptr<pvbeditor::SocketHost> socket;
    std::unique_ptr<pvbhost::X11Window> window;
    IPtr<IPlugView> view;
    IPtr<pvbhost::PlugFrame> frame;
    IPtr<Vst::IEditController> controller;
    std::unique_ptr<pvbeditor::X11Input> input;
    // Set by a wait step that was not met and never cleared. Later steps still run, but the exit
    // status becomes 1.
    bool waitFailed = false;

    // Every wait in the tool comes through here, since the editor lives only while its host's loop
    // turns. The loop runs in slices of 5 ms so that GTK and X events get their turn in between.
    // Zero returns at once without a turn, and the last slice may overrun the end a little.
    void run(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            host->runLoop().runFor(5);
            // Either may still be null, as the socket exists only with --xembed.
            if (socket) socket->pump();
            if (window) window->processEvents();
        }
    }

    // With --xembed the window object only wraps the socket's X window, whose size GTK lays out,
    // so the request has to go through GTK.
    void resizeWindow(int width, int height) {
        if (socket)
            socket->resize(width, height);
        else
            window->resize(width, height);
    }

    // The JSON text of the script's result, or empty when none arrived in time or the editor's helper
    // went, with which the answer went too.
    std::string evaluate(const std::string& script, int timeoutMs) {
        // A view that does not offer page scripting gives the same empty text as a missing answer.
        FUnknownPtr<webbridge::IPageScripting> scripting(view);
        if (!scripting) return {};
        // On the heap, because the completion may come after this function has given up and
        // returned.
        auto box = std::make_unique<Answer>();
        auto completion = [](void* context, const char* text) {
            auto* b = static_cast<Answer*>(context);
            b->result = text;
            b->done = true;
        };
        // The box is freed on this return, so a script that was refused must not call back later.
        if (scripting->evaluateScript(script.c_str(), completion, box.get()) != kResultOk) return {};
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // The process list is read only every 20th turn, about every 100 ms, to notice a helper
        // that has ended without reading it on each 5 ms turn.
        for (int turn = 1; !box->done && Clock::now() < end; ++turn) {
            run(5);
            if (turn % 20 == 0 && pvbproc::childrenOf(getpid()).empty()) break;
        }
        if (!box->done) {
            // Moving the pointer leaves the Answer at its address, so the context held by the
            // pending completion stays valid.
            owed.push_back(std::move(box));
            return {};
        }
        std::string result = std::move(box->result);
        return result;
    }

    void printSize(const char* event) {
        int w = 0, h = 0;
        window->size(w, h);
        print({{"event", event}, {"width", w}, {"height", h}});
    }
};

// Works in two stages: a first script starts the expression and returns at once, then its outcome
// is polled from a page global. The result has either "value" or "error": "1+1" gives {"value":2},
// and a rejected promise gives its reason as a string.
json awaitExpression(Session& s, const std::string& expr, int timeoutMs) {
    // With no child process there is nobody to answer, so this fails at once and does not use up
    // the timeout.
    if (pvbproc::childrenOf(getpid()).empty()) return {{"error", "no page"}};
    // The expression runs inside a then callback, so a synchronous throw ends up in the same error
    // handler as a rejected promise. Undefined is turned into null because JSON would drop the
    // member and leave an empty object. The global is cleared first, or the polling could pick up
    // the previous call's result.
    const std::string start =
        "(function(){ window.__pvbToolResult = undefined; Promise.resolve().then(function(){ return (" + expr +
        "); }).then(function(v){ window.__pvbToolResult = {value: v === undefined ? null : v}; },"
        " function(e){ window.__pvbToolResult = {error: String(e)}; }); return true; })()";
    // The processes are looked at again, to tell a helper that ended during the call from a page
    // that did not answer.
    if (s.evaluate(start, timeoutMs).empty())
        return {{"error", pvbproc::childrenOf(getpid()).empty() ? "page gone" : "no page"}};
    // The limit starts afresh once the start script has answered, so the whole call can take
    // longer than timeoutMs.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        const std::string text =
            s.evaluate("window.__pvbToolResult === undefined ? null : window.__pvbToolResult", 1000);
        // A pending promise reads as null, and with exceptions off an empty text parses to a
        // discarded value. Neither is an object, so both lead to another look.
        const json r = json::parse(text, nullptr, false);
        if (r.is_object()) return r;
        if (pvbproc::childrenOf(getpid()).empty()) return {{"error", "page gone"}};
        s.run(20);
    }
    return {{"error", "timeout"}};
}

// Polls until the page's value for expr is truthy; an expression that throws counts as not yet.
json waitForExpression(Session& s, const std::string& expr, int timeoutMs) {
    const auto start = Clock::now();
    const auto end = start + std::chrono::milliseconds(timeoutMs);
    json out = {{"event", "wait-for"}, {"expr", expr}, {"met", false}};
    // Reduced to a plain boolean in the page, so the comparison with true below works for any
    // truthy value: 'abc' becomes true, 0 and null become false.
    const std::string truth = "Promise.resolve((" + expr + ")).then(function(v){ return !!v; })";
    for (;;) {
        // Negative once the limit has passed. Each look still gets at least 1000 ms, so a short
        // limit does not cut off the answer, though the wait can then overrun.
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        const json r = awaitExpression(s, truth, std::max(left, 1000));
        if (r.contains("value") && r["value"] == true) {
            out["met"] = true;
            break;
        }
        // Only a missing helper ends the wait early. A thrown error or a timed-out look may be
        // gone at the next try.
        const std::string error = r.value("error", "");
        if (error == "no page" || error == "page gone") {
            out["error"] = error;
            break;
        }
        // Tested after the look, so even a limit of 0 evaluates the expression once.
        if (Clock::now() >= end) {
            out["error"] = "not true within " + std::to_string(timeoutMs) + " ms: " + expr;
            if (!error.empty()) out["lastError"] = error;
            break;
        }
        s.run(50);
    }
    out["ms"] = msSince(start);
    return out;
}

// An image read as empty equals nothing, not even another empty one, so failed screenshots do not
// pass for a still window.
bool sameFile(const std::string& a, const std::string& b) {
    const std::string ta = pvbtest::readFile(a);
    return !ta.empty() && ta == pvbtest::readFile(b);
}

// Until the page has drawn a frame and two looks at the window, 150 ms apart, see the same image. WebKit
// draws the window a moment after the page's frame.
json waitDrawn(Session& s, const std::string& scratch, int timeoutMs) {
    const auto start = Clock::now();
    // Animation callbacks run before their frame is painted, so the second, nested one shows that
    // the frame of the first has been dealt with. A failure here is only reported as "frame"; the
    // comparison of images goes on.
    const json frame = awaitExpression(
        s, "new Promise(function(r){ requestAnimationFrame(function(){ requestAnimationFrame(function(){ r(true); }); }); })",
        timeoutMs);
    const std::string before = scratch + ".1", after = scratch + ".2";
    bool still = false;
    s.window->savePng(before);
    // The time spent on the frame counts too. If it used up the limit, no images are compared and
    // the window is reported as not still.
    while (!still && msSince(start) < timeoutMs) {
        s.run(150);
        s.window->savePng(after);
        still = sameFile(before, after);
        // The newer image becomes the one to compare with, so each turn looks at neighbours in
        // time. For images A, B, B the first turn differs and the second, 300 ms after the start,
        // ends the loop.
        std::rename(after.c_str(), before.c_str());
    }
    std::remove(before.c_str());
    std::remove(after.c_str());
    json out = {{"event", "drawn"}, {"frame", frame.contains("value") && frame["value"] == true}, {"still", still}, {"ms", msSince(start)}};
    if (!still) out["error"] = "the window kept changing for " + std::to_string(timeoutMs) + " ms";
    return out;
}

// A plain window over part of the editor, as a tooltip or menu of the host is, shown for a moment.
bool coverWindow(Session& s, int x, int y, int width, int height) {
    int left = 0, top = 0;
    // X refuses a window with a zero side, and Xlib's default error handler would end the whole
    // program.
    if (width <= 0 || height <= 0 || !s.window->origin(left, top)) return false;
    // A connection of its own makes the cover another client's window, apart from the tool's and
    // the editor's.
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XSetWindowAttributes a{};
    // Keeps the window manager from moving or framing the cover, so it lands exactly where asked:
    // an origin of 100,50 and a point of 10,20 give 110,70 on the screen.
    a.override_redirect = True;
    a.background_pixel = BlackPixel(d, DefaultScreen(d));
    const Window cover = XCreateWindow(d, DefaultRootWindow(d), left + x, top + y, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, cover);
    // Waits until the server has carried out the requests; they could otherwise sit in Xlib's
    // buffer while the loop runs.
    XSync(d, False);
    s.run(300);
    XDestroyWindow(d, cover);
    XSync(d, False);
    XCloseDisplay(d);
    // Gives the editor time to repaint the uncovered part before the next step looks at it.
    s.run(300);
    return true;
}

// Both numbers are needed; text after them is ignored.
bool parsePoint(const std::string& text, int& x, int& y) { return std::sscanf(text.c_str(), "%d,%d", &x, &y) == 2; }

// Carries out one step and prints its result. The steps let the loop run after acting, so that the
// editor and page can react before the size is printed or the next step begins. A failed step does
// not stop those that follow.
void runStep(Session& s, const Options& o, const Step& step) {
    const int timeoutMs = static_cast<int>(o.timeoutS * 1000);
    if (step.kind == "--eval") {
        const auto start = Clock::now();
        // Holds the value or the error already; the expression and the time are added to the same
        // line.
        json out = awaitExpression(s, step.value, timeoutMs);
        out["eval"] = step.value;
        out["ms"] = msSince(start);
        print(out);
        // A script may have asked for a new size, which needs some turns of the loop to reach the
        // window.
        s.run(50);
        s.printSize("size");
    } else if (step.kind == "--resize") {
        int w = 0, h = 0;
        if (std::sscanf(step.value.c_str(), "%dx%d", &w, &h) != 2) return;
        // The view may change the rectangle in checkSizeConstraint, and the window and onSize then
        // both get the changed one. If 300x200 is asked for and the view makes it 400x300, the
        // window becomes 400x300.
        ViewRect r(0, 0, w, h);
        s.view->checkSizeConstraint(&r);
        s.resizeWindow(r.getWidth(), r.getHeight());
        s.view->onSize(&r);
        s.run(50);
        s.printSize("size");
    } else if (step.kind == "--content-scale") {
        FUnknownPtr<IPlugViewContentScaleSupport> scaling(s.view);
        const tresult r =
            scaling ? scaling->setContentScaleFactor(std::strtof(step.value.c_str(), nullptr)) : kNoInterface;
        print({{"event", "content-scale"}, {"result", r}});
        s.run(50);
        s.printSize("size");
    } else if (step.kind == "--screenshot") {
        // The image is saved even if the window never came to rest within 5 s; "drawn" tells the
        // two cases apart.
        const json drawn = waitDrawn(s, step.value, 5000);
        print({{"event", "screenshot"},
               {"file", step.value},
               {"drawn", drawn["still"]},
               {"saved", s.window->savePng(step.value)}});
    } else if (step.kind == "--set-param") {
        unsigned id = 0;
        double value = 0;
        // "12=0.5" sets parameter 12 to 0.5. Without both numbers nothing is set or printed.
        if (std::sscanf(step.value.c_str(), "%u=%lf", &id, &value) != 2) return;
        print({{"event", "set-param"}, {"id", id}, {"result", s.controller->setParamNormalized(id, value)}});
        s.run(50);
    } else if (step.kind == "--wait-ms") {
        s.run(std::atoi(step.value.c_str()));
    } else if (step.kind == "--wait-for") {
        const json out = waitForExpression(s, step.value, step.waitLimitMs(timeoutMs));
        s.waitFailed = s.waitFailed || !out["met"].get<bool>();
        print(out);
    } else if (step.kind == "--wait-for-processes") {
        // Negative numbers become 0, which is met at once; cast directly they would turn into a
        // huge count.
        const size_t wanted = static_cast<size_t>(std::max(0, std::atoi(step.value.c_str())));
        const auto start = Clock::now();
        const int limit = step.waitLimitMs(timeoutMs);
        // Counted once before the loop, so a limit of 0 still gets a real look.
        size_t n = descendantsOf(getpid()).size();
        while (n < wanted && msSince(start) < limit) {
            s.run(20);
            n = descendantsOf(getpid()).size();
        }
        json out = {{"event", "wait-for-processes"}, {"processes", n}, {"met", n >= wanted}, {"ms", msSince(start)}};
        if (n < wanted)
            out["error"] = "the editor had " + std::to_string(n) + " of " + std::to_string(wanted) + " processes after " +
                           std::to_string(limit) + " ms";
        s.waitFailed = s.waitFailed || n < wanted;
        print(out);
    } else if (step.kind == "--wait-drawn") {
        // The process id keeps the scratch images of tools running side by side apart.
        const json out = waitDrawn(s, "/tmp/pellionvb-editor-" + std::to_string(getpid()) + ".png",
                                   step.waitLimitMs(timeoutMs));
        s.waitFailed = s.waitFailed || !out["still"].get<bool>();
        print(out);
    } else if (step.kind == "--idle-ms") {
        // Both readings are taken before the loop runs and again after it, so only the time used
        // in between is printed. This process's share includes the tool's own turns of the loop.
        const double before = cpuMs(), editorBefore = editorCpuMs();
        const int ms = std::atoi(step.value.c_str());
        s.run(ms);
        print({{"event", "idle"}, {"ms", ms}, {"cpuMs", cpuMs() - before}, {"editorCpuMs", editorCpuMs() - editorBefore}});
    } else if (step.kind == "--helper-memory") {
        // Shared pages count whole in the resident, by share in the proportional figure, and not at all
        // in the private one, which other processes using the same libraries do not change.
        long rss = 0, pss = 0, own = 0;
        const std::vector<int> processes = descendantsOf(getpid());
        for (int pid : processes) {
            rss += pvbproc::statusKb(pid, "status", "VmRSS");
            // The kernel walks the whole address space for each read of the roll-up: one read per process.
            const std::string rollup = pvbproc::procFile(pid, "smaps_rollup");
            pss += pvbproc::kbFigure(rollup, "Pss");
            own += pvbproc::kbFigure(rollup, "Private_Clean") + pvbproc::kbFigure(rollup, "Private_Dirty");
        }
        print({{"event", "helper-memory"},
               {"rssKb", rss},
               {"pssKb", pss},
               {"privateKb", own},
               {"processes", processes.size()}});
    } else if (step.kind == "--click") {
        int x = 0, y = 0;
        const bool done = parsePoint(step.value, x, y) && s.input->click(s.window->id(), x, y);
        s.run(200);
        print({{"event", "click"}, {"done", done}});
    } else if (step.kind == "--type" || step.kind == "--key") {
        const bool done = step.kind == "--type" ? s.input->type(step.value) : s.input->key(step.value);
        s.run(300);
        // Drops the two dashes: "--type" is reported as "type".
        print({{"event", step.kind.substr(2)}, {"done", done}});
    } else if (step.kind == "--focus-away" || step.kind == "--focus-host") {
        // Without --xembed there is no GTK window to move the focus to or from, and the step
        // reports done as false.
        if (s.socket && step.kind == "--focus-away") s.socket->focusElsewhere();
        if (s.socket && step.kind == "--focus-host") s.socket->activate();
        s.run(300);
        print({{"event", step.kind.substr(2)}, {"done", s.socket != nullptr}});
    } else if (step.kind == "--host-keys") {
        print({{"event", "host-keys"}, {"keys", s.socket ? s.socket->takeHostKeys() : std::vector<std::string>()}});
    } else if (step.kind == "--count-colour") {
        // A patch due to be drawn goes within the limit; one that stays is counted.
        const uint32_t colour = static_cast<uint32_t>(std::strtoul(step.value.c_str(), nullptr, 16));
        const auto start = Clock::now();
        long pixels = s.window->countPixels(colour);
        while (pixels != 0 && msSince(start) < 3000) {
            s.run(50);
            pixels = s.window->countPixels(colour);
        }
        print({{"event", "colour"}, {"colour", step.value}, {"pixels", pixels}, {"ms", msSince(start)}});
    } else if (step.kind == "--cover") {
        int x = 0, y = 0, w = 0, h = 0;
        const bool done = std::sscanf(step.value.c_str(), "%d,%d,%d,%d", &x, &y, &w, &h) == 4 && coverWindow(s, x, y, w, h);
        print({{"event", "cover"}, {"done", done}});
    } else if (step.kind == "--stop-helpers" || step.kind == "--stop-web-processes") {
        // Direct children are the helpers; anything further down was started by them. That is how
        // --stop-web-processes spares the helper itself.
        const std::vector<int> helpers = pvbproc::childrenOf(getpid());
        size_t count = 0;
        for (int pid : descendantsOf(getpid())) {
            const bool helper = std::find(helpers.begin(), helpers.end(), pid) != helpers.end();
            // Counts only the processes that took the signal. They stay stopped until runEditor
            // continues those still running at the end.
            if ((step.kind == "--stop-helpers" || !helper) && kill(pid, SIGSTOP) == 0) ++count;
        }
        print({{"event", "stopped"}, {"processes", count}});
    }
}

// Steps with a value, and those without.
bool stepTakesValue(const std::string& a) {
    // A step missing from this list is refused as an unknown option, even if runStep handles it.
    static const char* const withValue[] = {"--eval",      "--resize",   "--content-scale", "--screenshot",
                                            "--wait-ms",   "--idle-ms",  "--set-param",     "--click",
                                            "--type",      "--key",      "--cover",         "--count-colour",
                                            "--wait-for",  "--wait-for-processes"};
    for (const char* k : withValue)
        if (a == k) return true;
    return false;
}

// Reads the arguments from left to right, keeping the steps in the order given. On false, error
// holds the text for the user, and options read before it stay set.
bool parseArguments(int argc, char** argv, Options& o, std::string& error) {
#ifdef PVB_DEFAULT_BUNDLE
    o.bundle = PVB_DEFAULT_BUNDLE;
#endif
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        // Steps without a value are handled before the test for one, so they may stand last on the
        // command line.
        if (a == "--helper-memory" || a == "--host-keys" || a == "--stop-helpers" || a == "--focus-away" ||
            a == "--focus-host" || a == "--stop-web-processes" || a == "--wait-drawn") {
            o.steps.push_back({a, ""});
        } else if (a == "--xembed") {
            // Past the next test an argument is known to follow, so the branches below can read
            // argv[++i] without a check of their own.
            o.xembed = true;
        } else if (!hasValue) {
            error = a + " needs a value";
            return false;
        } else if (a == "--bundle") {
            o.bundle = argv[++i];
        } else if (a == "--timeout") {
            o.timeoutS = std::atof(argv[++i]);
        } else if (a == "--close-after-ms") {
            o.closeAfterMs = std::atoi(argv[++i]);
        } else if (a == "--timeout-ms") {
            // Finding the prefix at position 0 means the kind starts with it. --wait-ms shares the
            // prefix but waits for a fixed time, so it has no limit to set.
            if (o.steps.empty() || o.steps.back().kind.rfind("--wait-", 0) != 0 || o.steps.back().kind == "--wait-ms") {
                error = "--timeout-ms belongs after a --wait-for step";
                return false;
            }
            // A negative number would mean the --timeout value in Step, so it is raised to 0.
            o.steps.back().timeoutMs = std::max(0, std::atoi(argv[++i]));
        } else if (stepTakesValue(a)) {
            o.steps.push_back({a, argv[++i]});
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

// Runs the loop until the page reports a loaded document or the time is up.
bool waitForPage(Session& s, Clock::time_point attachedAt, double timeoutS) {
    // Counted from the attach, not from this call, so time already spent since then is part of the
    // limit.
    const auto end = attachedAt + std::chrono::milliseconds(static_cast<long>(timeoutS * 1000));
    while (Clock::now() < end) {
        // The browser's first document is an empty one, complete before the page is asked for.
        const std::string state =
            s.evaluate("document.readyState === 'complete' && location.href !== 'about:blank'", 500);
        // The text is JSON, so a loaded page answers with the word true. An empty text means no
        // answer yet, and the next try then waits a little longer.
        if (state == "true") return true;
        s.run(state.empty() ? 20 : 10);
    }
    return false;
}

// Opens the host window, attaches the editor and runs the steps; the exit status.
int runEditor(Session& s, const Options& o) {
    // Returns 0 when all went well, 1 when a wait step was not met and 2 when the editor could not
    // be opened. The size is asked for first because the window is created with it.
    ViewRect size;
    if (!s.view || s.view->getSize(&size) != kResultTrue) {
        std::fprintf(stderr, "pellionvb-editor: the plug-in made no editor\n");
        return 2;
    }
    if (o.xembed) {
        s.socket = std::make_unique<pvbeditor::SocketHost>(size.getWidth(), size.getHeight(), "PellionVB");
        // If the socket failed, window stays null and the check below reports it together with a
        // window that could not open.
        if (s.socket->ok()) s.window = std::make_unique<pvbhost::X11Window>(s.socket->socketWindow());
    } else {
        s.window = std::make_unique<pvbhost::X11Window>(size.getWidth(), size.getHeight(), "PellionVB");
    }
    if (!s.window || !s.window->ok()) {
        std::fprintf(stderr, "pellionvb-editor: cannot open the X display\n");
        return 2;
    }
    s.input = std::make_unique<pvbeditor::X11Input>();
    s.frame = owned(static_cast<pvbhost::PlugFrame*>(new ScreenFrame(&s.host->runLoop(), *s.window)));
    // The frame only accepts the size; this is what makes the host's window follow it.
    s.frame->onAcceptedResize = [&s](const ViewRect& r) { s.resizeWindow(r.getWidth(), r.getHeight()); };
    // Set before attached, because on Linux a view gets the host's run loop through its frame and
    // may need it while attaching.
    s.view->setFrame(s.frame);
    const auto attachedAt = Clock::now();
    // The X window id itself is passed as the pointer's value, not the address of a variable that
    // holds it.
    const void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(s.window->id()));
    int status = 0;
    if (s.view->attached(const_cast<void*>(parent), kPlatformTypeX11EmbedWindowID) != kResultOk) {
        std::fprintf(stderr, "pellionvb-editor: attached failed\n");
        status = 2;
    }
    // Also taken when attaching failed, with the status kept at 2.
    if (o.closeAfterMs >= 0) {
        s.run(o.closeAfterMs);
    } else if (status == 0) {
        const bool ready = waitForPage(s, attachedAt, o.timeoutS);
        print({{"event", ready ? "ready" : "empty"}, {"ms", msSince(attachedAt)}, {"children", s.window->childCount()}});
        if (ready) s.printSize("size");
        // The steps run even when the page never became ready, so an empty editor can still be
        // examined.
        for (const Step& step : o.steps) runStep(s, o, step);
        if (s.waitFailed) status = 1;
    }

    // Everything the editor started is to end with it, stopped or not.
    std::vector<int> started = descendantsOf(getpid());
    const auto closing = Clock::now();
    // Undoes the setup in reverse: detach, take away the frame, then drop the reference.
    s.view->removed();
    s.view->setFrame(nullptr);
    s.view = nullptr;
    while (!pvbproc::childrenOf(getpid()).empty() && msSince(closing) < 5000) s.run(5);
    const double helperEndedMs = msSince(closing);
    // Starts at the full count so that the loop is entered when anything was started. Its limit of
    // 6 s runs from the same moment as the 5 s above, so the remaining processes have at least
    // about a second to follow the helper.
    size_t leftover = started.size();
    while (leftover > 0 && msSince(closing) < 6000) {
        leftover = 0;
        for (int pid : started) leftover += pvbproc::running(pid) ? 1 : 0;
        if (leftover > 0) s.run(10);
    }
    // A process left stopped by one of the stop steps cannot react to its helper's end until it is
    // continued.
    for (int pid : started)
        if (pvbproc::running(pid)) kill(pid, SIGCONT);  // not ours to kill: shown as left over
    // Processes left over are reported here but do not change the exit status.
    print({{"event", "closed"},
           {"helperEndedMs", helperEndedMs},
           {"helpers", pvbproc::childrenOf(getpid()).size()},
           {"leftover", leftover}});
    return status;
}

int run(const Options& o) {
    Session s;
    std::string error;
    auto module = pvbhost::Module::load(o.bundle, error, static_cast<Vst::IHostApplication*>(s.host.get()));
    if (!module) {
        std::fprintf(stderr, "pellionvb-editor: %s\n", error.c_str());
        return 2;
    }
    const pvbhost::ClassInfo* cls = module->findClass("Component Controller Class");
    // Without such a class the controller stays null and is caught by the next check.
    s.controller = cls ? module->createInstance<Vst::IEditController>(cls->cid) : nullptr;
    if (!s.controller || s.controller->initialize(static_cast<Vst::IHostApplication*>(s.host.get())) != kResultOk) {
        std::fprintf(stderr, "pellionvb-editor: no edit controller\n");
        return 2;
    }
    // createView hands over a reference, which owned takes without adding another. A null view is
    // reported by runEditor.
    s.view = owned(s.controller->createView(Vst::ViewType::kEditor));
    const int status = runEditor(s, o);
    // The view goes before the frame and window it was given, and the window before the socket it
    // wraps. The controller is terminated last. All of this happens here because module, declared
    // after s, is destroyed before the session's members.
    s.view = nullptr;
    s.frame = nullptr;
    s.window.reset();
    s.socket.reset();
    s.controller->terminate();
    s.controller = nullptr;
    return status;
}

}

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseArguments(argc, argv, options, error)) {
        std::fprintf(stderr, "pellionvb-editor: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    return run(options);
}
