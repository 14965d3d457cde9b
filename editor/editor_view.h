#pragma once
#include <string>
#include <vector>

#include "editor/ui_layout.h"
#include "plugin/ui_size.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "webview/webview_plugin_view.h"

namespace PellionVB {

class PellionVBController;

// The plug-in's editor: the web page view with the editor's scale and size, fitted to the monitor,
// kept per controller in the editor-size registry and in ui-size.txt.
class VbEditorView : public webbridge::WebviewPluginView, public Steinberg::IPlugViewContentScaleSupport {
public:
    VbEditorView(PellionVBController* controller, const std::string& title, std::vector<webbridge::Bindings*> bindings,
                 const UiSizeState& state, double systemScale, int32_t workAreaWidth, int32_t workAreaHeight);
    ~VbEditorView() override;

    void attachedToParent() override;
    void removedFromParent() override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    UiLayout computeLayout() const;
    // True when the layout is in force, accepted by the host, or deferred behind a request in progress.
    bool applyLayout(const UiLayout& layout);
    bool setAutoScale();
    bool setFixedScale(double scale);
    bool setLogicalSize(int32_t width, int32_t height);
    UiSizeState effectiveUiSizeState() const;
    void rememberUiSizeState();
    void refreshWorkArea();

    const UiSizeState& getSizeState() const { return sizeState; }
    double getSystemScale() const { return systemScale; }
    double getLayoutScale() const { return layoutScale; }
    int32_t getLogicalWidth() const { return logicalWidth; }
    int32_t getLogicalHeight() const { return logicalHeight; }
    int32_t getWorkAreaWidth() const { return workAreaWidth; }
    int32_t getWorkAreaHeight() const { return workAreaHeight; }

    OBJ_METHODS(VbEditorView, WebviewPluginView)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::IPlugViewContentScaleSupport)
    DEF_INTERFACE(Steinberg::IPlugView)
    END_DEFINE_INTERFACES(WebviewPluginView)
    REFCOUNT_METHODS(WebviewPluginView)

private:
    // The layout of a page function's size change, kept only when the host takes it.
    bool changeSize(const UiSizeState& previous, const UiLayout& layout);
    void applyScale(double scale);

    PellionVBController* owner;
    UiSizeState sizeState;
    double systemScale;
    bool hostScaleSet = false;
    int32_t workAreaWidth;
    int32_t workAreaHeight;
    double layoutScale = 1.0;
    int32_t logicalWidth = kUiDefaultWidth;
    int32_t logicalHeight = kUiDefaultHeight;
    bool inResize = false;
    bool onSizeSeen = false;
    bool pendingRelayout = false;
    double pendingScale = 1.0;
};

// The editor for the controller, sized from its registry entry and the monitor under the pointer;
// one reference, or null.
Steinberg::IPlugView* createEditorView(PellionVBController* controller, const std::string& title,
                                       std::vector<webbridge::Bindings*> bindings);

}
