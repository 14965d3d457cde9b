/*
 * Implements the view's default behaviour: it tracks the parent window and the rectangle, and
 * leaves platform support to derived classes.
 */
#include "public.sdk/source/common/pluginview.h"

namespace Steinberg {

CPluginView::CPluginView(const ViewRect* r) {
    if (r) rect = *r;
}

tresult PLUGIN_API CPluginView::isPlatformTypeSupported(FIDString /*type*/) { return kNotImplemented; }

tresult PLUGIN_API CPluginView::attached(void* parent, FIDString /*type*/) {
    systemWindow = parent;
    // Runs after the parent is stored, so isAttached is already true inside the hook.
    attachedToParent();
    return kResultOk;
}

tresult PLUGIN_API CPluginView::removed() {
    systemWindow = nullptr;
    removedFromParent();
    return kResultOk;
}

tresult PLUGIN_API CPluginView::getSize(ViewRect* size) {
    if (!size) return kInvalidArgument;
    *size = rect;
    return kResultTrue;
}

tresult PLUGIN_API CPluginView::onSize(ViewRect* newSize) {
    // A null size keeps the old rectangle yet still reports success.
    if (newSize) rect = *newSize;
    return kResultTrue;
}

}  // namespace Steinberg
