// pellionvb-editor: opens a bundle's editor in an X11 window the way a Linux host does, waits for
// the page, then runs the given steps in order and prints one JSON line per result.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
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

constexpr const char* kUsage =
    "usage: pellionvb-editor [--bundle PATH] [--timeout SECONDS] [--close-after-ms N] STEP...\n"
    "steps, run in order once the page is ready:\n"
    "  --eval EXPR         evaluate EXPR in the page (promises are awaited), print its JSON value\n"
    "  --resize WxH        resize the window as a host does: checkSizeConstraint, then onSize\n"
    "  --content-scale F   setContentScaleFactor(F)\n"
    "  --screenshot FILE   save the window as a PNG file\n"
    "  --set-param ID=V    setParamNormalized(ID, V) on the controller, as host automation does\n"
    "  --wait-ms N         keep the run loop going for N ms\n"
    "  --idle-ms N         as --wait-ms, and print this process's CPU time over it\n"
    "  --helper-memory     print the resident memory of the editor's helper processes\n";

// The kind keeps the whole option text, dashes included, and the value stays raw text that is
// parsed only when the step runs.
struct Step {
    std::string kind, value;
};

// Flushing after each line lets a reader on a pipe see a result at once, while later steps are
// still running.
void print(const json& line) { std::printf("%s\n", line.dump().c_str()); std::fflush(stdout); }

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Processes whose parent is pid, found in /proc.
std::vector<int> childrenOf(int pid) {
    // An unreadable /proc gives an empty list, which callers can't tell from a process without
    // children.
    std::vector<int> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* e = readdir(proc)) {
        // Entries such as "self" or "meminfo" turn into 0 here and are skipped, which leaves the
        // numeric process directories.
        const int child = std::atoi(e->d_name);
        if (child <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The process name stands in parentheses and may itself hold spaces or parentheses, so the
        // fields are counted from the last one. In "42 (a) b) S 7" the text after it is "S 7",
        // giving state S and parent 7.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        // A zombie has already ended and only waits to be reaped. Counting it would keep the
        // closing loop in main waiting for a helper that is gone.
        if (parent == pid && state != "Z") out.push_back(child);
    }
    closedir(proc);
    return out;
}

// Reads the VmRSS line, which the kernel gives in kB. The result is 0 when the process has ended
// or has no such line, so a helper that exits during a sum adds nothing.
long residentKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Adds the process and all its descendants by recursion, scanning /proc once per process. Pages
// shared between processes count once in each, so the sum can exceed the physical memory used.
long treeResidentKb(int pid) {
    long total = residentKb(pid);
    for (int child : childrenOf(pid)) total += treeResidentKb(child);
    return total;
}

// User plus system time of all threads of this process; helper processes are not included. With 1
// s and 250000 us of user time and 500000 us of system time it gives 1000 + 750 = 1750 ms.
double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Where a script's answer lands.
struct Answer {
    std::string result;
    // A flag of its own, because an empty result could not be told from one that has not arrived.
    bool done = false;
};

struct Session {
    // Answers still owed when their wait ran out; freed with the session, after the view.
    std::vector<std::unique_ptr<Answer>> owed;
    // Members are destroyed in reverse order, so the host and its run loop outlive the window,
    // view and frame declared below.
    IPtr<pvbhost::HostApplication> host = owned(new pvbhost::HostApplication(u"pellionvb-editor"));
    std::unique_ptr<pvbhost::X11Window> window;
    IPtr<IPlugView> view;
    IPtr<pvbhost::PlugFrame> frame;

    // Alternates short slices of the run loop with the window's X events, so both plug-in timers
    // and window traffic move on while waiting. Zero or negative ms returns without a single pass.
    void run(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            host->runLoop().runFor(5);
            if (window) window->processEvents();
        }
    }

    // The JSON text of the script's result, or empty when none arrived in time.
    std::string evaluate(const std::string& script, int timeoutMs) {
        // Scripting is an optional interface of the view. A view without it, a refused script and
        // a timeout all return the same empty string.
        FUnknownPtr<webbridge::IPageScripting> scripting(view);
        if (!scripting) return {};
        auto box = std::make_unique<Answer>();
        // It captures nothing, so it converts to a plain function pointer; the box travels through
        // the context argument instead.
        auto completion = [](void* context, const char* text) {
            auto* b = static_cast<Answer*>(context);
            b->result = text;
            b->done = true;
        };
        if (scripting->evaluateScript(script.c_str(), completion, box.get()) != kResultOk) return {};
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!box->done && Clock::now() < end) run(5);
        if (!box->done) {
            // The page may still answer later and write through the context pointer, so the box is
            // parked here rather than freed on return.
            owed.push_back(std::move(box));
            return {};
        }
        std::string result = std::move(box->result);
        return result;
    }
};

// Gets a promise's outcome through a script call that returns at once: the first script stores the
// settled value in a window property, and later scripts poll it. Starting and polling each have
// their own timeoutMs, so the whole call can take about twice that.
json awaitExpression(Session& s, const std::string& expr, int timeoutMs) {
    // The expression runs inside then, so an exception it throws reaches the error branch just
    // like a rejected promise. Undefined becomes null because JSON would drop the member and leave
    // an empty object.
    const std::string start =
        "(function(){ window.__pvbToolResult = undefined; Promise.resolve().then(function(){ return (" + expr +
        "); }).then(function(v){ window.__pvbToolResult = {value: v === undefined ? null : v}; },"
        " function(e){ window.__pvbToolResult = {error: String(e)}; }); return true; })()";
    if (s.evaluate(start, timeoutMs).empty()) return {{"error", "no page"}};
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        const std::string text = s.evaluate("window.__pvbToolResult === undefined ? null : window.__pvbToolResult", 1000);
        // Parsing without exceptions turns an empty or broken answer into a non-object, which is
        // simply polled again. A pending result reads as null, while a finished one is always
        // wrapped in an object, so an expression whose value is null still ends the wait.
        const json r = json::parse(text, nullptr, false);
        if (r.is_object()) return r;
        s.run(20);
    }
    return {{"error", "timeout"}};
}

}

int main(int argc, char** argv) {
    std::string bundle;
#ifdef PVB_DEFAULT_BUNDLE
    bundle = PVB_DEFAULT_BUNDLE;
#endif
    // Limits the wait for the page and also each --eval step.
    double timeoutS = 20;
    // Negative means the option was not given; 0 is a valid request to close right after
    // attaching.
    int closeAfterMs = -1;
    std::vector<Step> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        // The one option without a value, so it has to be tested before the check that a value
        // follows.
        if (a == "--helper-memory") {
            steps.push_back({a, ""});
        } else if (!hasValue) {
            std::fprintf(stderr, "pellionvb-editor: %s\n%s", (a + " needs a value").c_str(), kUsage);
            return 2;
        } else if (a == "--bundle") {
            bundle = argv[++i];
        } else if (a == "--timeout") {
            timeoutS = std::atof(argv[++i]);
        } else if (a == "--close-after-ms") {
            closeAfterMs = std::atoi(argv[++i]);
        } else if (a == "--eval" || a == "--resize" || a == "--content-scale" || a == "--screenshot" ||
                   a == "--wait-ms" || a == "--idle-ms" || a == "--set-param") {
            steps.push_back({a, argv[++i]});
        } else {
            std::fprintf(stderr, "pellionvb-editor: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }

    // Declared before the module and therefore destroyed after it. The view's code lives in the
    // module, so the view has to be released by hand before the module unloads.
    Session s;
    std::string error;
    auto module = pvbhost::Module::load(bundle, error, static_cast<Vst::IHostApplication*>(s.host.get()));
    if (!module) {
        std::fprintf(stderr, "pellionvb-editor: %s\n", error.c_str());
        return 2;
    }
    const pvbhost::ClassInfo* cls = module->findClass("Component Controller Class");
    // Only the controller is created, without a component, so the editor runs with no audio
    // processor behind it.
    IPtr<Vst::IEditController> controller = cls ? module->createInstance<Vst::IEditController>(cls->cid) : nullptr;
    if (!controller || controller->initialize(static_cast<Vst::IHostApplication*>(s.host.get())) != kResultOk) {
        std::fprintf(stderr, "pellionvb-editor: no edit controller\n");
        return 2;
    }
    // Only a failed attach changes the exit code from here on; a step that fails shows in its
    // printed line alone.
    int status = 0;
    {
        s.view = owned(controller->createView(Vst::ViewType::kEditor));
        ViewRect size;
        if (!s.view || s.view->getSize(&size) != kResultTrue) {
            std::fprintf(stderr, "pellionvb-editor: the plug-in made no editor\n");
            controller->terminate();
            return 2;
        }
        s.window = std::make_unique<pvbhost::X11Window>(size.getWidth(), size.getHeight(), "PellionVB");
        if (!s.window->ok()) {
            std::fprintf(stderr, "pellionvb-editor: cannot open the X display\n");
            // Releases the view while its controller is still initialized and its module still
            // loaded.
            s.view = nullptr;
            controller->terminate();
            return 2;
        }
        s.frame = owned(new pvbhost::PlugFrame(&s.host->runLoop()));
        pvbhost::X11Window* window = s.window.get();
        // Serves resizes that the plug-in asks for. The raw pointer stays valid because the
        // session destroys the frame before the window.
        s.frame->onAcceptedResize = [window](const ViewRect& r) { window->resize(r.getWidth(), r.getHeight()); };
        // The frame goes in before attached, since a Linux view gets its run loop from the frame
        // and may need it while attaching.
        s.view->setFrame(s.frame);
        const auto attachedAt = Clock::now();
        // X11 window ids are plain numbers; the id is carried in the pointer's value and is not an
        // address.
        const void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(s.window->id()));
        if (s.view->attached(const_cast<void*>(parent), kPlatformTypeX11EmbedWindowID) != kResultOk) {
            std::fprintf(stderr, "pellionvb-editor: attached failed\n");
            // No early return here: the closing sequence below still runs, and the status keeps
            // the page wait and the steps from starting.
            status = 2;
        }

        auto printSize = [&](const char* event) {
            int w = 0, h = 0;
            s.window->size(w, h);
            print({{"event", event}, {"width", w}, {"height", h}});
        };

        // In this mode the editor closes after the given time whether or not the page has loaded,
        // and the steps are ignored.
        if (closeAfterMs >= 0) {
            s.run(closeAfterMs);
        } else if (status == 0) {
            bool ready = false;
            // Counted from before the attach, so a slow attach uses up part of the timeout; 2.5
            // seconds become 2500 ms.
            const auto end = attachedAt + std::chrono::milliseconds(static_cast<long>(timeoutS * 1000));
            while (!ready && Clock::now() < end) {
                // The browser's first document is an empty one, complete before the page is asked for.
                const std::string state =
                    s.evaluate("document.readyState === 'complete' && location.href !== 'about:blank'", 500);
                // The answer is JSON text, so a finished page reads "true". "false" means the page
                // still loads and is asked again after 10 ms; no answer at all waits 20 ms.
                if (state == "true") ready = true;
                else s.run(state.empty() ? 20 : 10);
            }
            if (ready) {
                print({{"event", "ready"}, {"ms", msSince(attachedAt)}, {"children", s.window->childCount()}});
                printSize("size");
            } else {
                print({{"event", "empty"}, {"ms", msSince(attachedAt)}, {"children", s.window->childCount()}});
            }
            // The steps run even when the page never became ready.
            for (const Step& step : steps) {
                if (step.kind == "--eval") {
                    json out = awaitExpression(s, step.value, static_cast<int>(timeoutS * 1000));
                    out["eval"] = step.value;
                    print(out);
                    // Gives a resize caused by the expression time to reach the window before its
                    // size is printed.
                    s.run(50);
                    printSize("size");
                } else if (step.kind == "--resize") {
                    int w = 0, h = 0;
                    // Both numbers must parse, as in "800x600"; otherwise the step is skipped and
                    // prints nothing.
                    if (std::sscanf(step.value.c_str(), "%dx%d", &w, &h) != 2) continue;
                    ViewRect r(0, 0, w, h);
                    // The view may change the rectangle here, and both the window and onSize then
                    // use the changed one. If 800x600 is corrected to 800x500, the window becomes
                    // 800x500.
                    s.view->checkSizeConstraint(&r);
                    s.window->resize(r.getWidth(), r.getHeight());
                    s.view->onSize(&r);
                    s.run(50);
                    printSize("size");
                } else if (step.kind == "--content-scale") {
                    FUnknownPtr<IPlugViewContentScaleSupport> scaling(s.view);
                    // A view without scaling support is reported as kNoInterface in the result,
                    // and the run goes on.
                    const tresult r = scaling ? scaling->setContentScaleFactor(std::strtof(step.value.c_str(), nullptr))
                                              : kNoInterface;
                    print({{"event", "content-scale"}, {"result", r}});
                    s.run(50);
                    printSize("size");
                } else if (step.kind == "--screenshot") {
                    // WebKit paints a moment after the document is complete.
                    s.run(1000);
                    print({{"event", "screenshot"}, {"file", step.value}, {"saved", s.window->savePng(step.value)}});
                } else if (step.kind == "--set-param") {
                    unsigned id = 0;
                    double value = 0;
                    // "12=0.5" sets parameter 12 to 0.5; text in another form skips the step
                    // without output.
                    if (std::sscanf(step.value.c_str(), "%u=%lf", &id, &value) != 2) continue;
                    print({{"event", "set-param"}, {"id", id}, {"result", controller->setParamNormalized(id, value)}});
                    s.run(50);
                } else if (step.kind == "--wait-ms") {
                    s.run(std::atoi(step.value.c_str()));
                } else if (step.kind == "--idle-ms") {
                    const double before = cpuMs();
                    const int ms = std::atoi(step.value.c_str());
                    s.run(ms);
                    // The printed ms is the time asked for, not measured. The CPU time includes
                    // this tool's own polling in run.
                    print({{"event", "idle"}, {"ms", ms}, {"cpuMs", cpuMs() - before}});
                } else if (step.kind == "--helper-memory") {
                    long kb = 0;
                    // Starts from the direct children, so the tool's own memory stays out of the
                    // sum.
                    for (int child : childrenOf(getpid())) kb += treeResidentKb(child);
                    print({{"event", "helper-memory"}, {"rssKb", kb}});
                }
            }
        }

        const auto closing = Clock::now();
        s.view->removed();
        // Clears the view's frame before the release, so that a view kept alive elsewhere does not
        // hold on to it.
        s.view->setFrame(nullptr);
        // The loop below keeps events flowing for up to 5 seconds while the helpers exit. A
        // helpers count above 0 in the closed line means some were still alive after that.
        s.view = nullptr;
        while (!childrenOf(getpid()).empty() && msSince(closing) < 5000) s.run(5);
        print({{"event", "closed"}, {"helperEndedMs", msSince(closing)}, {"helpers", childrenOf(getpid()).size()}});
    }
    controller->terminate();
    // The last reference must go before the module is unloaded, because the release runs the
    // plug-in's code.
    controller = nullptr;
    module.reset();
    return status;
}
