// The editor view without a display: a recording browser stands in for the helper, host frames
// with scripted behaviour stand in for hosts.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor_view.h"
#include "editor/ui_size_functions.h"
#include "support/hosted_controller.h"
#include "support/page_call.h"
#include "support/recording_webview.h"

namespace {

using namespace Steinberg;
using namespace PellionVB;
using nlohmann::json;

// A host frame whose resizeView runs what the test says.
class ScriptedFrame : public U::Implements<U::Directly<IPlugFrame>> {
public:
    // Left empty, the frame answers kResultOk without calling onSize, like a host that accepts and
    // does nothing more.
    std::function<tresult(IPlugView*, ViewRect*)> onResize;
    std::vector<ViewRect> requests;
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* r) override {
        // Recorded before the script runs, so the entry keeps the size as asked, and a request
        // made from inside the script lands after the one that caused it.
        requests.push_back(*r);
        return onResize ? onResize(view, r) : kResultOk;
    }
};

// The frame of a host that resizes the view as asked.
IPtr<ScriptedFrame> resizingFrame() {
    auto frame = owned(new ScriptedFrame);
    frame->onResize = [](IPlugView* v, ViewRect* r) {
        // The view hears of its new size before resizeView returns, so onSize arrives while the
        // view is still inside its own request.
        v->onSize(r);
        return kResultOk;
    };
    return frame;
}

// Writes its name to a log shared by several bindings, which shows the order of the Bind calls.
// The log is held by reference and must outlive the bindings.
class RecordingBindings final : public webbridge::Bindings {
public:
    RecordingBindings(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    void Bind(webbridge::Webview* w) override {
        // A page that has already navigated adds " late" to the entry. The cast is valid because
        // TestView creates no other kind of browser.
        log.push_back(name + (static_cast<pvbtest::RecordingWebview*>(w)->navigations.empty() ? "" : " late"));
    }
    std::string name;
    std::vector<std::string>& log;
};

// The editor with a recording browser in place of the platform's.
class TestView : public VbEditorView {
public:
    using VbEditorView::VbEditorView;
    // Null until the view is attached. The view owns the browser through the unique_ptr that
    // createBrowser returns, and this is just a look at it.
    pvbtest::RecordingWebview* page = nullptr;
    // Kept and not called, so a test decides when the browser reports that it is ready, or leaves
    // it waiting.
    webbridge::WebviewCreatedCallback created;

protected:
    std::unique_ptr<webbridge::Webview> createBrowser(void*, webbridge::WebviewCreatedCallback callback) override {
        auto w = std::make_unique<pvbtest::RecordingWebview>();
        w->resourcesPath = "/bundle/Contents/Resources/";
        page = w.get();
        created = std::move(callback);
        return w;
    }
};

// These cases assume that no work area can be read; Wine reports one even without a display.
#if defined(_WIN32)
#define SKIP_WHERE_A_WORK_AREA_IS_ALWAYS_READ() GTEST_SKIP() << "Wine reports a work area even without a display"
#else
// Where it is not empty, the macro returns from the test body, so it has to come before any other
// statement there.
#define SKIP_WHERE_A_WORK_AREA_IS_ALWAYS_READ()
#endif

class EditorView : public ::testing::Test {
protected:
#if defined(_WIN32)
    void SetUp() override {}
#else
    // Without DISPLAY no X11 work area can be read, so the sizes expected below do not depend on
    // the machine's screen. The variable stays unset for the rest of the process.
    void SetUp() override { unsetenv("DISPLAY"); }
#endif

    IPtr<TestView> makeView(UiSizeState state = {}, double scale = 1.0, int32_t workW = 0, int32_t workH = 0,
                            std::vector<webbridge::Bindings*> bindings = {}) {
        return owned(new TestView(hosted.controller.get(), title, std::move(bindings), state, scale, workW, workH));
    }
    // The frame is set before attaching, so the view can already send requests to it. The address
    // of a local int will do as the window, because createBrowser above ignores its handle. A
    // failed ASSERT leaves just this helper, not the calling test.
    void attach(TestView* view, ScriptedFrame* frame) {
        view->setFrame(frame);
        int window = 0;
        ASSERT_EQ(view->attached(&window, kPlatformTypeX11EmbedWindowID), kResultOk);
    }
    static ViewRect size(IPlugView* v) {
        ViewRect r;
        v->getSize(&r);
        return r;
    }

    presettest::HostedController hosted;
    const std::string title = "PellionVB";
};

TEST_F(EditorView, HostsThatAnswerResizeRequestsDifferently) {
    SKIP_WHERE_A_WORK_AREA_IS_ALWAYS_READ();
    struct Case {
        const char* name;
        bool callsOnSize;
        tresult answer;
        bool accepted;
    };
    const Case cases[] = {
        {"calls onSize inside resizeView", true, kResultOk, true},
        {"accepts without onSize", false, kResultOk, true},
        {"refuses", false, kResultFalse, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView();
        auto frame = owned(new ScriptedFrame);
        int hostOnSize = 0;
        frame->onResize = [&](IPlugView* v, ViewRect* r) {
            if (c.callsOnSize) {
                ++hostOnSize;
                v->onSize(r);
            }
            return c.answer;
        };
        attach(view, frame);
        // Attaching may already have sized the page, so the calls are counted from here.
        const size_t before = view->page->sizeCalls.size();
        EXPECT_EQ(view->setLogicalSize(1500, 800), c.accepted);
        ASSERT_EQ(frame->requests.size(), 1u);
        EXPECT_EQ(frame->requests[0].getWidth(), 1500);
        // One page resize per accepted request: the view never answers for a host that did.
        EXPECT_EQ(view->page->sizeCalls.size() - before, c.accepted ? 1u : 0u);
        EXPECT_EQ(size(view).getWidth(), c.accepted ? 1500 : 1240);
        EXPECT_EQ(view->getSizeState().width, c.accepted ? 1500 : 1240);
        // The refusing case runs after two that left 1500 in the registry. Reading 1240 here
        // therefore also shows that the new view's own state took the place of the old one.
        EXPECT_EQ(getUiSizeState(hosted.controller.get()).width, c.accepted ? 1500 : 1240);
        view->removed();
    }
}

TEST_F(EditorView, ASizeChangeDuringARequestIsAppliedAfterIt) {
    SKIP_WHERE_A_WORK_AREA_IS_ALWAYS_READ();
    auto view = makeView();
    auto frame = owned(new ScriptedFrame);
    // Limits the script to one nested request. The deferred size comes back through this same
    // frame and would otherwise ask again.
    bool nested = false;
    frame->onResize = [&](IPlugView* v, ViewRect* r) {
        if (!nested) {
            nested = true;
            EXPECT_TRUE(view->setLogicalSize(1600, 900));  // deferred, reported as success
        }
        v->onSize(r);
        return kResultOk;
    };
    attach(view, frame);
    EXPECT_TRUE(view->setLogicalSize(1500, 800));
    // The outer request goes out first and the deferred one follows as a request of its own, so
    // the view ends at 1600 x 900.
    ASSERT_EQ(frame->requests.size(), 2u);
    EXPECT_EQ(frame->requests[1].getWidth(), 1600);
    EXPECT_EQ(size(view).getHeight(), 900);
    view->removed();
}

TEST_F(EditorView, SizeConstraintsFollowTheScale) {
    // Mode 1 is fixed, at a scale of 1.25. The logical minimum of 960 x 560 becomes 1200 x 700
    // pixels, and the rectangle grows from its top left corner, which stays at 10, 20.
    auto view = makeView({1, 1.25, 1240, 660});
    ViewRect tiny(10, 20, 110, 120);
    EXPECT_EQ(view->checkSizeConstraint(&tiny), kResultTrue);
    EXPECT_EQ(tiny.left, 10);
    EXPECT_EQ(tiny.top, 20);
    EXPECT_EQ(tiny.getWidth(), 1200);
    EXPECT_EQ(tiny.getHeight(), 700);
    ViewRect huge(0, 0, 9000, 9000);
    view->checkSizeConstraint(&huge);
    // The upper limit does not grow with the scale: the width stops at 3840 pixels, not at 3840 *
    // 1.25 = 4800.
    EXPECT_EQ(huge.getWidth(), 3840);
    EXPECT_EQ(huge.getHeight(), 2400);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
}

TEST_F(EditorView, ContentScaleFactorFromTheHost) {
    SKIP_WHERE_A_WORK_AREA_IS_ALWAYS_READ();
    auto view = makeView({1, 1.0, 1240, 660});
    auto frame = owned(new ScriptedFrame);
    frame->onResize = [](IPlugView* v, ViewRect* r) { return v->onSize(r) == kResultTrue ? kResultOk : kResultFalse; };
    attach(view, frame);
    FUnknownPtr<IPlugViewContentScaleSupport> scaling(static_cast<IPlugView*>(view.get()));
    ASSERT_TRUE(scaling);
    // Zero and NaN are refused outright. The sizing steps further down depend on 1.5 being the
    // factor on record.
    EXPECT_EQ(scaling->setContentScaleFactor(0.0f), kResultFalse);
    EXPECT_EQ(scaling->setContentScaleFactor(std::numeric_limits<float>::quiet_NaN()), kResultFalse);
    EXPECT_EQ(scaling->setContentScaleFactor(1.5f), kResultOk);
    EXPECT_TRUE(frame->requests.empty());  // fixed mode only records it
    // Switching to automatic takes up the factor recorded while the mode was fixed. The window
    // becomes 1240 * 1.5 = 1860 pixels wide, and the page is given the same scale.
    EXPECT_TRUE(view->setAutoScale());
    EXPECT_DOUBLE_EQ(view->getLayoutScale(), 1.5);
    EXPECT_EQ(size(view).getWidth(), 1860);
    EXPECT_EQ(view->page->scaleFactors.back(), 1.5);
    view->removed();
}

TEST_F(EditorView, ClosingKeepsTheAppliedSizeInTheRegistryAndInUiSizeTxt) {
    SKIP_WHERE_A_WORK_AREA_IS_ALWAYS_READ();
    auto view = makeView();
    auto frame = resizingFrame();
    attach(view, frame);
    // Automatic mode: what is kept is the scale applied, not the one the view was made with.
    FUnknownPtr<IPlugViewContentScaleSupport> scaling(static_cast<IPlugView*>(view.get()));
    ASSERT_EQ(scaling->setContentScaleFactor(1.5f), kResultOk);
    // The size is logical. At scale 1.5 it stands for 1950 x 1050 pixels, yet the file and the
    // registry must keep 1300 x 700.
    EXPECT_TRUE(view->setLogicalSize(1300, 700));
    view->removed();
    std::ifstream in(uiSizeFilePath());
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << uiSizeFilePath();
    // The scale is written in percent, so 1.5 reads 150. The file is opened after removed(), which
    // has to have written it by then.
    EXPECT_EQ(line, "auto 150 1300 700");
    const UiSizeState kept = getUiSizeState(hosted.controller.get());
    EXPECT_EQ(kept.mode, kUiSizeAuto);
    EXPECT_DOUBLE_EQ(kept.scale, 1.5);
    EXPECT_EQ(kept.width, 1300);
    EXPECT_EQ(kept.height, 700);
}

TEST_F(EditorView, BrowserReadyBindsInOrderThenLoadsThePage) {
    std::vector<std::string> log;
    RecordingBindings a("first", log), b("second", log), c("third", log);
    auto view = makeView({}, 1.0, 0, 0, {&a, &b, &c});
    // An unusable factor given before there is a browser must not reach the page. It counts as
    // 1.0, which is the first factor the new browser receives.
    view->SetScaleFactor(-1);
    auto frame = owned(new ScriptedFrame);
    attach(view, frame);
    ASSERT_TRUE(view->page);
    EXPECT_EQ(view->page->scaleFactors.front(), 1.0);  // handed over right after creation
    // Plays the browser's ready signal by hand. The bindings, the title and the first navigation
    // are checked after this point.
    view->created(view->page);
    // No entry ends in " late", so the functions were bound before the page was loaded and its
    // scripts can call them from the start.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(view->page->titles, std::vector<std::string>{"PellionVB"});
    ASSERT_FALSE(view->page->sizeCalls.empty());
    EXPECT_EQ(view->page->sizeCalls.back().hint, webbridge::SizeHint::Fixed);
    // The double slash comes from joining a resources path that already ends in a slash with
    // "/index.html".
    EXPECT_EQ(view->page->navigations, std::vector<std::string>{"/bundle/Contents/Resources//index.html"});
    EXPECT_EQ(view->onFocus(false), kResultOk);
    EXPECT_EQ(view->page->visibility, std::vector<bool>{false});
    EXPECT_EQ(findOpenEditorView(hosted.controller.get()), view.get());
    view->removed();
    EXPECT_EQ(view->page->terminateCount, 1);
    // The registry does not own the view, so closing has to take the entry out. Otherwise a later
    // lookup could return a view that is gone.
    EXPECT_EQ(findOpenEditorView(hosted.controller.get()), nullptr);
}

TEST_F(EditorView, SizePageFunctions) {
    SKIP_WHERE_A_WORK_AREA_IS_ALWAYS_READ();
    pvbtest::RecordingWebview bridge;
    // The functions are bound to a separate page and given just the controller. They find the view
    // through the registry, so they can also be called while no editor is open.
    vbBindUiSizeFunctions(&bridge, hosted.controller.get());
    const auto call = [&](const std::string& method, const json& params) {
        const std::optional<json> reply = pvbtest::callPage(bridge, method, params);
        EXPECT_TRUE(bridge.takeEvaluatedScripts().empty()) << method << ": the reply is the only script";
        // A missing reply becomes a text that matches no expected result, so the comparison fails
        // with a readable value and nothing is thrown.
        return reply.value_or(json("no reply"));
    };
    const json closed = call("getUiSize", json::array());
    EXPECT_EQ(closed["resizable"], false);
    EXPECT_EQ(closed["fitScale"], 2.0);
    EXPECT_EQ(call("setUiScale", {"auto"}), false);  // no open view

    auto view = makeView();
    auto frame = resizingFrame();
    attach(view, frame);
    struct Case {
        const char* method;
        json params;
        json result;
        double scale;
        int32_t width, height;
    };
    // The rows run in order on one view, and a refused call must leave the state of the row
    // before. 1.125 rounds up to 1.13, but 1.255 is stored slightly below its decimal value and
    // gives 1.25. A scale of 5 is cut to 2.0. A side of 100001 is refused, while 100000 is
    // accepted and limited to 3840 x 2400.
    const Case cases[] = {
        {"setUiScale", {"Auto"}, false, 1.0, 1240, 660},
        {"setUiScale", {0}, false, 1.0, 1240, 660},
        {"setUiScale", json::array(), false, 1.0, 1240, 660},
        {"setUiScale", {1.125}, true, 1.13, 1240, 660},
        {"setUiScale", {1.255}, true, 1.25, 1240, 660},
        {"setUiScale", {5}, true, 2.0, 1240, 660},
        {"setUiScale", {"auto"}, true, 1.0, 1240, 660},
        {"setWindowSize", {100001, 700}, false, 1.0, 1240, 660},
        {"setWindowSize", {1500, "700"}, false, 1.0, 1240, 660},
        {"setWindowSize", {1500.5, 700}, true, 1.0, 1501, 700},
        {"setWindowSize", {100000, 100000}, true, 1.0, 3840, 2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + (" " + c.params.dump()));
        EXPECT_EQ(call(c.method, c.params), c.result);
        // Read back after every row, refused ones included, so a call that returns false but still
        // changes something is caught.
        const json s = call("getUiSize", json::array());
        EXPECT_DOUBLE_EQ(s["scale"].get<double>(), c.scale);
        EXPECT_EQ(s["width"], c.width);
        EXPECT_EQ(s["height"], c.height);
        EXPECT_EQ(s["resizable"], true);
    }
    view->removed();
}

}
