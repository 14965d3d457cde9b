#include "editor/vb_bindings.h"

namespace PellionVB {

// The editor view's size functions are bound here once the view provides them.
void bindUiSizeFunctionsHook(webbridge::Webview*, PellionVBController*) {}

}
