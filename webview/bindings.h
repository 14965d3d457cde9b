#pragma once

namespace webbridge {

class Webview;

// A component's set of page functions. Bind runs once for every browser that is created and
// registers all of the component's functions each time.
class Bindings {
public:
    virtual void Bind(Webview* webview) = 0;

protected:
    // Not virtual: owners delete implementations through their concrete type.
    ~Bindings() = default;
};

}
