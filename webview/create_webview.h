#pragma once
#include <functional>
#include <memory>

#include "pluginterfaces/base/funknown.h"
#include "webview/webview.h"

namespace webbridge {

// Called once, on the host's UI thread, when the browser is ready for bindings and navigation.
using WebviewCreatedCallback = std::function<void(Webview*)>;

// What the host offers besides the parent window; the Linux browser finds the host's run loop on the
// plug frame, else on the host context.
struct WebviewHost {
    Steinberg::FUnknown* frame = nullptr;
    Steinberg::FUnknown* context = nullptr;
};

// The platform's browser as a child of parent, or null when it cannot be started. One per platform.
std::unique_ptr<Webview> CreateWebview(void* parent, bool debug, WebviewCreatedCallback created,
                                       const WebviewHost& host);

}
