/*
 * Reports the editor's size and scale to the page and applies the page's requests to change them.
 * The callbacks look up the controller's open editor view at call time, so they can be bound while
 * no view is open. Without a view, reading falls back to the controller's UiSizeState, while both
 * setters return false. Arguments are checked here, and the view's own result goes back to the
 * page.
 */
#include "editor/ui_size_functions.h"

#include <cmath>

#include "editor/editor_view.h"
#include "editor/ui_layout.h"
#include "plugin/ui_size.h"
#include "webview/webview.h"

namespace PellionVB {
namespace {

using nlohmann::json;

// Returns a reference, so the missing case needs an object that outlives the call: a static null.
// Otherwise the result points into params and lasts only as long as params does.
const json& firstArgument(const json& params) {
    static const json none;
    return params.is_array() && !params.empty() ? params[0] : none;
}

json uiSize(PellionVBController* controller) {
    json out;
    out["kind"] = "reflow";
    out["presets"] = {0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    out["minWidth"] = kUiMinLogicalWidth;
    out["minHeight"] = kUiMinLogicalHeight;
    out["defaultWidth"] = kUiDefaultWidth;
    out["defaultHeight"] = kUiDefaultHeight;
    double scale = 1.0;
    if (VbEditorView* view = findOpenEditorView(controller)) {
        // Refreshed first, because the fit scale below is computed from the work area's width and
        // height.
        view->refreshWorkArea();
        scale = view->getLayoutScale();
        out["mode"] = view->getSizeState().mode == 1 ? "fixed" : "auto";
        out["autoScale"] = view->getSystemScale();
        out["fitScale"] =
            fitScale(availableExtent(view->getWorkAreaWidth()), availableExtent(view->getWorkAreaHeight()));
        out["width"] = view->getLogicalWidth();
        out["height"] = view->getLogicalHeight();
        out["resizable"] = true;
    } else {
        const UiSizeState state = getUiSizeState(controller);
        scale = state.scale;
        out["mode"] = state.mode == 1 ? "fixed" : "auto";
        out["autoScale"] = state.scale;
        // With no view there is no work area to measure, so the fit scale is the top preset and
        // autoScale repeats the stored scale.
        out["fitScale"] = 2.0;
        out["width"] = state.width;
        out["height"] = state.height;
        out["resizable"] = false;
    }
    out["scale"] = scale;
    out["maxWidth"] = maxLogicalWidth(scale);
    out["maxHeight"] = maxLogicalHeight(scale);
    return out;
}

json setUiScale(PellionVBController* controller, const json& params) {
    const json& arg = firstArgument(params);
    if (arg.is_null()) return false;
    VbEditorView* view = findOpenEditorView(controller);
    if (!view) return false;
    if (arg.is_string() && arg.get_ref<const std::string&>() == "auto") return view->setAutoScale();
    if (arg.is_number()) {
        const double scale = arg.get<double>();
        if (std::isfinite(scale) && scale > 0) return view->setFixedScale(scale);
    }
    return false;
}

json setWindowSize(PellionVBController* controller, const json& params) {
    if (!params.is_array() || params.size() < 2 || !params[0].is_number() || !params[1].is_number()) return false;
    const double w = params[0].get<double>(), h = params[1].get<double>();
    // The upper limit keeps the rounded value well inside int32; a width of 1000.5 is passed on as
    // 1001.
    const auto usable = [](double v) { return std::isfinite(v) && v > 0 && v <= 100000; };
    if (!usable(w) || !usable(h)) return false;
    VbEditorView* view = findOpenEditorView(controller);
    if (!view) return false;
    return view->setLogicalSize(static_cast<int32_t>(std::lround(w)), static_cast<int32_t>(std::lround(h)));
}

}

// The callbacks hold the raw controller pointer, so the controller must outlive these bindings.
void vbBindUiSizeFunctions(webbridge::Webview* webview, PellionVBController* controller) {
    if (!webview) return;
    webview->BindFunction("getUiSize", [controller](auto*, int32_t, const std::string&, const json&) {
        return uiSize(controller);
    });
    webview->BindFunction("setUiScale", [controller](auto*, int32_t, const std::string&, const json& params) {
        return setUiScale(controller, params);
    });
    webview->BindFunction("setWindowSize", [controller](auto*, int32_t, const std::string&, const json& params) {
        return setWindowSize(controller, params);
    });
}

}
