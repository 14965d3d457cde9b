#pragma once

#include "webview/bindings.h"

namespace webbridge {
class Webview;
}

namespace PellionVB {

class PellionVBController;

// Binds "getUiSize", "setUiScale" and "setWindowSize" for the controller's editor.
void vbBindUiSizeFunctions(webbridge::Webview* webview, PellionVBController* controller);

// The size functions as a bindings object of their own, for the editor until the product page
// functions bind them.
class UiSizeBindings final : public webbridge::Bindings {
public:
    explicit UiSizeBindings(PellionVBController* controller) : controller(controller) {}
    void Bind(webbridge::Webview* webview) override { vbBindUiSizeFunctions(webview, controller); }

private:
    PellionVBController* controller;
};

}
