/*
 * Keeps the editor window's pixel size, the page's scale and the user's chosen logical size in
 * agreement. Attaching, a new host scale and the page's size calls lead through computeLayout to
 * applyLayout, which asks the host to resize; the host's answer comes back through onSize, often
 * inside that request. The flag inResize tells such an answer from a resize the host started
 * itself. sizeState holds what was asked for, while layoutScale, logicalWidth and logicalHeight
 * hold what is in force. Settled sizes go to the per-controller registry, and removal also writes
 * the file.
 */
#include "editor/editor_view.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/display.h"
#include "plugin/controller.h"

namespace PellionVB {

using namespace Steinberg;

namespace {

constexpr double kTolerance = 1e-9;

bool differs(const ViewRect& r, const UiLayout& l) {
    return r.getWidth() != l.physicalWidth || r.getHeight() != l.physicalHeight;
}

}

// The base class is built without a scale, and computeLayout reads sizeState, systemScale and the
// work area, so these are initialized before the body runs. No frame exists yet, so rect is set
// directly and the host is not asked.
VbEditorView::VbEditorView(PellionVBController* controller, const std::string& title,
                           std::vector<webbridge::Bindings*> bindings, const UiSizeState& state, double scale,
                           int32_t workWidth, int32_t workHeight)
    : WebviewPluginView(controller, title, std::move(bindings)),
      owner(controller),
      sizeState(normalizeUiSizeState(state)),
      systemScale(normalizeAutoScale(scale)),
      workAreaWidth(workWidth),
      workAreaHeight(workHeight) {
    const UiLayout layout = computeLayout();
    rect = ViewRect(0, 0, layout.physicalWidth, layout.physicalHeight);
    layoutScale = layout.scale;
    logicalWidth = layout.logicalWidth;
    logicalHeight = layout.logicalHeight;
    SetScaleFactor(layoutScale);
}

// Covers a view destroyed without removedFromParent; after a normal removal this is a second
// unregistering.
VbEditorView::~VbEditorView() { unregisterEditorView(owner, this); }

// Changes no state, so it can be called again whenever sizeState, systemScale or the work area has
// changed.
UiLayout VbEditorView::computeLayout() const {
    const bool automatic = sizeState.mode == 0;
    const double scale = automatic ? normalizeAutoScale(systemScale) : normalizeFixedScale(sizeState.scale);
    return fitLayout(sizeState.width, sizeState.height, scale, availableExtent(workAreaWidth),
                     availableExtent(workAreaHeight), automatic);
}

void VbEditorView::applyScale(double scale) {
    layoutScale = scale;
    SetScaleFactor(scale);
}

bool VbEditorView::applyLayout(const UiLayout& layout) {
    // The host can call back into the view while resizeView runs. A nested change only leaves a
    // mark here and reports success; the outer call picks it up below.
    if (inResize) {
        pendingRelayout = true;
        return true;
    }
    if (plugFrame && differs(rect, layout)) {
        inResize = true;
        onSizeSeen = false;
        // onSize and checkSizeConstraint use this scale during the request, as layoutScale is
        // still the old one.
        pendingScale = layout.scale;
        ViewRect requested(0, 0, layout.physicalWidth, layout.physicalHeight);
        const bool accepted = plugFrame->resizeView(this, &requested) == kResultOk;
        // A host may accept without calling onSize; the new size and scale are then taken over
        // here.
        if (accepted && !onSizeSeen) onSize(&requested);
        inResize = false;
        if (pendingRelayout) {
            pendingRelayout = false;
            // Computed afresh because the deferred call's own layout was not kept. inResize is
            // already false, so the nested applyLayout can ask the host again.
            const UiLayout fresh = computeLayout();
            if (differs(rect, fresh) || std::fabs(fresh.scale - layoutScale) > kTolerance) applyLayout(fresh);
        }
        return accepted;
    }
    // Reached when the window already has the right size or there is no frame: only the scale and
    // the stored sizes need updating.
    rect = ViewRect(0, 0, layout.physicalWidth, layout.physicalHeight);
    applyScale(layout.scale);
    logicalWidth = layout.logicalWidth;
    logicalHeight = layout.logicalHeight;
    rememberUiSizeState();
    return true;
}

tresult PLUGIN_API VbEditorView::onSize(ViewRect* newSize) {
    if (!newSize) return kInvalidArgument;
    const int32_t w = newSize->getWidth(), h = newSize->getHeight();
    // Compared before CPluginView::onSize, which overwrites rect with the new size.
    const bool changed = w != rect.getWidth() || h != rect.getHeight();
    double s = layoutScale;
    if (inResize) {
        s = pendingScale;
        onSizeSeen = true;
    }
    // A smaller scale goes in before the new size and a larger one after it, so the page is not
    // squeezed in between. Going from 1240 pixels at scale 1 to 2480 at scale 2, setting the scale
    // first would briefly leave the page 620 units wide.
    if (s < layoutScale) applyScale(s);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (webbridge::Webview* page = browser()) page->SetViewSize(w, h, webbridge::SizeHint::None);
    }
    if (s > layoutScale) applyScale(s);
    const tresult result = CPluginView::onSize(newSize);
    if (w > 0 && h > 0) {
        logicalWidth = std::clamp(static_cast<int32_t>(std::lround(w / layoutScale)), kUiMinLogicalWidth,
                                  kUiMaxLogicalWidth);
        logicalHeight = std::clamp(static_cast<int32_t>(std::lround(h / layoutScale)), kUiMinLogicalHeight,
                                   kUiMaxLogicalHeight);
        // Only a resize started by the host changes the wanted size. A layout shrunk to fit a
        // small monitor leaves sizeState alone, so the full size can return on a larger one.
        if (!inResize && changed) {
            sizeState.width = logicalWidth;
            sizeState.height = logicalHeight;
        }
    }
    rememberUiSizeState();
    return result;
}

tresult PLUGIN_API VbEditorView::canResize() { return kResultTrue; }

// Keeps the top left corner and moves the right and bottom edges into the bounds.
tresult PLUGIN_API VbEditorView::checkSizeConstraint(ViewRect* r) {
    if (!r) return kInvalidArgument;
    const UiSizeBounds b = physicalBounds(inResize ? pendingScale : layoutScale);
    const int32_t w = std::clamp(r->getWidth(), b.minWidth, b.maxWidth);
    const int32_t h = std::clamp(r->getHeight(), b.minHeight, b.maxHeight);
    r->right = r->left + w;
    r->bottom = r->top + h;
    return kResultTrue;
}

tresult PLUGIN_API VbEditorView::setContentScaleFactor(ScaleFactor factor) {
    // Written as a negation so that NaN is refused too.
    if (!(factor > 0)) return kResultFalse;
    hostScaleSet = true;
    systemScale = normalizeAutoScale(factor);
    refreshWorkArea();
    if (sizeState.mode == 0) applyLayout(computeLayout());
    return kResultOk;
}

void VbEditorView::attachedToParent() {
    SetScaleFactor(layoutScale);
    WebviewPluginView::attachedToParent();
    registerEditorView(owner, this);
    // A scale given by the host wins over the window's DPI. With DPI 0 the scale from creation
    // stays.
    if (systemWindow && !hostScaleSet) {
        const int32_t dpi = windowDpi(systemWindow);
        if (dpi != 0) systemScale = scaleFromDpi(dpi);
    }
    refreshWorkArea();
    applyLayout(computeLayout());
}

// The size is saved before the base class tears the view down.
void VbEditorView::removedFromParent() {
    unregisterEditorView(owner, this);
    const UiSizeState state = effectiveUiSizeState();
    storeUiSizeState(owner, state);
    saveUiSizeFile(state);
    WebviewPluginView::removedFromParent();
}

UiSizeState VbEditorView::effectiveUiSizeState() const {
    UiSizeState state = sizeState;
    // In automatic mode the stored scale is not what the page shows, so the one in force is
    // reported.
    if (state.mode == 0) state.scale = layoutScale;
    return state;
}

void VbEditorView::rememberUiSizeState() { storeUiSizeState(owner, effectiveUiSizeState()); }

void VbEditorView::refreshWorkArea() {
    if (systemWindow) windowWorkArea(systemWindow, workAreaWidth, workAreaHeight);
}

// Callers change sizeState first, because computeLayout reads it; a refusal by the host puts the
// previous state back.
bool VbEditorView::changeSize(const UiSizeState& previous, const UiLayout& layout) {
    if (applyLayout(layout)) {
        rememberUiSizeState();
        return true;
    }
    sizeState = previous;
    return false;
}

bool VbEditorView::setAutoScale() {
    refreshWorkArea();
    const UiSizeState previous = sizeState;
    sizeState.mode = 0;
    return changeSize(previous, computeLayout());
}

bool VbEditorView::setFixedScale(double scale) {
    refreshWorkArea();
    const UiSizeState previous = sizeState;
    sizeState.mode = 1;
    sizeState.scale = normalizeFixedScale(scale);
    return changeSize(previous, computeLayout());
}

// sizeState keeps the clamped request even when computeLayout has to shrink it to the monitor.
bool VbEditorView::setLogicalSize(int32_t width, int32_t height) {
    refreshWorkArea();
    const UiSizeState previous = sizeState;
    sizeState.width = std::clamp(width, kUiMinLogicalWidth, kUiMaxLogicalWidth);
    sizeState.height = std::clamp(height, kUiMinLogicalHeight, kUiMaxLogicalHeight);
    return changeSize(previous, computeLayout());
}

// The pointer's monitor is a first estimate; attachedToParent replaces its values with those of
// the real window where it can.
IPlugView* createEditorView(PellionVBController* controller, const std::string& title,
                            std::vector<webbridge::Bindings*> bindings) {
    if (!controller) return nullptr;
    const PointerMonitor monitor = pointerMonitor();
    const double scale = scaleFromDpi(monitor.dpi);
    auto* view = new (std::nothrow) VbEditorView(controller, title, std::move(bindings),
                                                 getUiSizeState(controller), scale, monitor.workWidth,
                                                 monitor.workHeight);
    return view ? static_cast<IPlugView*>(view) : nullptr;
}

}
