#include "editor/vb_bindings.h"

#if __has_include("editor/ui_size_functions.h")
#include "editor/ui_size_functions.h"
#define PVB_HAS_UI_SIZE_FUNCTIONS 1
#endif

namespace PellionVB {

// The editor view's size functions, bound in the product functions' order once the view provides them.
void bindUiSizeFunctionsHook(webbridge::Webview* webview, PellionVBController* controller) {
#ifdef PVB_HAS_UI_SIZE_FUNCTIONS
    vbBindUiSizeFunctions(webview, controller);
#else
    (void)webview;
    (void)controller;
#endif
}

}
