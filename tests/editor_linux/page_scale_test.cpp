// The real page in the real WebKitGTK view at every scale the module offers, at 96, 144 and 192 DPI
// (Xft.dpi in RESOURCE_MANAGER, as X11 desktops set it): the CSS viewport times the applied scale is
// the window, no text is cut, no panel covers another, and texts and controls keep usable sizes.
#include <X11/Xatom.h>

#include <cmath>
#include <map>

#include "editor_linux/editor_tool.h"
#include "support/files.h"

namespace {

using namespace pvbtest;

// A screen large enough for every scale of the default size, so that no case is cut by the fit rule.
using EditorScales = EditorOn<3840, 2400>;

std::string probeScript() { return readFile(PVB_PAGE_PROBE); }
// True once the page shows the module's size at its scale.
std::string scaleApplied() { return readFile(PVB_SCALE_APPLIED); }

void setResourceDpi(const std::string& display, int dpi) {
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(d, False);
    XCloseDisplay(d);
}

// Each probe with the window size printed after it and the case it belongs to.
struct Measured {
    std::string name;
    json probe;
    int windowWidth = 0, windowHeight = 0;
};

// The scale steps of one run: each is followed by a probe and a screenshot.
struct Setting {
    const char* name;
    std::vector<std::string> steps;
};

const Setting kSettings[] = {
    {"auto", {}},
    {"page-75", {"--eval", "setUiScale(0.75)"}},
    {"page-125", {"--eval", "setUiScale(1.25)"}},
    {"page-150", {"--eval", "setUiScale(1.5)"}},
    {"page-175", {"--eval", "setUiScale(1.75)"}},
    {"page-200", {"--eval", "setUiScale(2)"}},
    {"content-125", {"--eval", "setUiScale(\"auto\")", "--content-scale", "1.25"}},
    {"content-200", {"--content-scale", "2"}},
};

class PageAtScales : public EditorScales {
protected:
    // One editor run per DPI, shared by the tests that read it.
    std::vector<Measured> measure(int dpi) {
        static std::map<int, std::vector<Measured>> runs;
        if (auto it = runs.find(dpi); it != runs.end()) return it->second;
        ensureServer();
        setResourceDpi(display, dpi);
        fs::create_directories(PVB_SHOTS_DIR);
        const std::string probe = probeScript();
        std::vector<std::string> args = {"--timeout", "60"};
        for (const Setting& s : kSettings) {
            args.insert(args.end(), s.steps.begin(), s.steps.end());
            args.insert(args.end(), {"--wait-for", scaleApplied(), "--eval", probe, "--screenshot",
                                     std::string(PVB_SHOTS_DIR) + "/scale-" + std::to_string(dpi) + "-" + s.name + ".png"});
        }
        const ToolRun r = run(bundle("scales-" + std::to_string(dpi), nullptr, false, false), args);
        setResourceDpi(display, 96);
        std::vector<Measured> out;
        for (size_t i = 0; i + 1 < r.lines.size(); ++i) {
            const json& l = r.lines[i];
            if (!l.contains("eval") || l["eval"] != probe) continue;
            Measured m{kSettings[out.size() % std::size(kSettings)].name, l.value("value", json()), 0, 0};
            const json& size = r.lines[i + 1];
            EXPECT_EQ(size.value("event", ""), "size") << size.dump();
            m.windowWidth = size.value("width", 0);
            m.windowHeight = size.value("height", 0);
            out.push_back(m);
        }
        EXPECT_EQ(out.size(), std::size(kSettings)) << json(r.lines).dump();
        return runs[dpi] = out;
    }
};

TEST_F(PageAtScales, TheCssViewportTimesTheScaleIsTheWindow) {
    for (const int dpi : {96, 144, 192}) {
        const std::vector<Measured> cases = measure(dpi);
        ASSERT_EQ(cases.size(), std::size(kSettings)) << dpi << " DPI";
        for (const Measured& m : cases) {
            SCOPED_TRACE(std::to_string(dpi) + " DPI, " + m.name + ": " + m.probe.dump());
            ASSERT_TRUE(m.probe.is_object());
            const double scale = m.probe.value("scale", 0.0);
            ASSERT_GT(scale, 0);
            // The viewport is whole CSS pixels: within one of them.
            EXPECT_NEAR(m.probe.value("width", 0) * scale, m.windowWidth, scale + 0.5);
            EXPECT_NEAR(m.probe.value("height", 0) * scale, m.windowHeight, scale + 0.5);
        }
    }
}

TEST_F(PageAtScales, NoTextIsCutAndNoPanelCoversAnotherAtAnyScale) {
    for (const int dpi : {96, 144, 192}) {
        const std::vector<Measured> cases = measure(dpi);
        ASSERT_EQ(cases.size(), std::size(kSettings)) << dpi << " DPI";
        for (const Measured& m : cases) {
            SCOPED_TRACE(std::to_string(dpi) + " DPI, " + m.name + " (build/editor-linux/scale-" + std::to_string(dpi) +
                         "-" + m.name + ".png)");
            EXPECT_EQ(m.probe.value("cut", json::array()), json::array()) << "cut texts";
            EXPECT_EQ(m.probe.value("overlaps", json::array()), json::array()) << "overlapping panels";
            EXPECT_EQ(m.probe.value("spills", json::array()), json::array()) << "controls over another panel";
        }
    }
}

TEST_F(PageAtScales, TextsKnobsAndSlidersKeepTheirSmallestSizes) {
    struct Case {
        int width, height;
        double minFontPx, minKnobPx;
    };
    const Case cases[] = {{960, 560, 9, 0}, {1240, 660, 11, 48}, {1920, 1080, 0, 0}};
    const std::string probe = probeScript();
    std::vector<std::string> args = {"--eval", "setUiScale(1)"};
    for (const Case& c : cases)
        args.insert(args.end(), {"--eval", "setWindowSize(" + std::to_string(c.width) + ", " + std::to_string(c.height) + ")",
                                 "--wait-for", scaleApplied(), "--eval", probe});
    ensureServer();
    setResourceDpi(display, 96);
    const ToolRun r = run(bundle("sizes", nullptr, false, false), args);
    size_t n = 0;
    for (const json& l : r.lines) {
        if (!l.contains("eval") || l["eval"] != probe || n >= std::size(cases)) continue;
        const Case& c = cases[n++];
        const json p = l.value("value", json());
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ": " + p.dump());
        ASSERT_TRUE(p.is_object());
        EXPECT_EQ(p.value("width", 0), c.width);
        EXPECT_GE(p.value("minFontPx", 0.0), c.minFontPx) << "smallest text: " << p.value("minFontAt", "");
        EXPECT_GE(p["knob"].value("px", 0.0), c.minKnobPx) << "smallest knob: " << p["knob"].value("at", "");
        EXPECT_GE(p["bar"].value("px", 0.0), 16.0) << "lowest slider bar: " << p["bar"].value("at", "");
    }
    EXPECT_EQ(n, std::size(cases)) << json(r.lines).dump();
}

}
