// One initialised controller for the whole fuzzing run; it is never torn down.
#pragma once
#include "plugin/controller.h"
#include "tools/host/host_application.h"

namespace pvbfuzz {

inline PellionVB::PellionVBController& sharedController() {
    static pvbhost::HostApplication* host = new pvbhost::HostApplication;
    static PellionVB::PellionVBController* c = [] {
        auto* made = new PellionVB::PellionVBController;
        made->initialize(static_cast<Steinberg::Vst::IHostApplication*>(host));
        return made;
    }();
    return *c;
}

}
