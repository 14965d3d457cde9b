#pragma once

namespace webbridge {
class Webview;
}

namespace PellionVB {

class PellionVBController;

// Binds "getUiSize", "setUiScale" and "setWindowSize" for the controller's editor.
void vbBindUiSizeFunctions(webbridge::Webview* webview, PellionVBController* controller);

}
