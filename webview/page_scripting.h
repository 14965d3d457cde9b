#pragma once
#include "pluginterfaces/base/funknown.h"

namespace webbridge {

// Offered by the web-page editor view to a host's test tools: runs a script in the current page.
// The completion gets the script's result as JSON text, on the host's UI thread; it is never called
// while there is no page yet, nor after the view is gone.
class IPageScripting : public Steinberg::FUnknown {
public:
    using Completion = void(PLUGIN_API*)(void* context, const char* json);
    // kResultOk when the script was handed to a browser, kResultFalse without one.
    virtual Steinberg::tresult PLUGIN_API evaluateScript(const char* script, Completion completion,
                                                         void* context) = 0;

    static const Steinberg::FUID iid;
};
DECLARE_CLASS_IID(IPageScripting, 0x6B1F3C2A, 0x5E9D4B07, 0x9A41C8D2, 0x3F7E0B56)

}
