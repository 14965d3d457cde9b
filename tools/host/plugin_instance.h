#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tools/host/connection_proxy.h"
#include "tools/host/module.h"

namespace pvbhost {

using namespace Steinberg;

class HostApplication;

// A component and its controller set up the way hosts do it: both created and initialized with
// the host context, connected through proxies, the component state handed to the controller and
// the component handler set. Destruction undoes it in reverse order.
class PluginInstance {
public:
    static std::unique_ptr<PluginInstance> create(const Module& module, const ClassInfo& processorClass,
                                                  HostApplication& host, std::string& error,
                                                  Vst::IComponentHandler* handler = nullptr);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    Vst::IComponent* component() const { return componentPtr; }
    Vst::IAudioProcessor* processor() const { return processorPtr; }
    Vst::IEditController* controller() const { return controllerPtr; }
    Connection& connection() { return link; }

    // The component's state copied into the controller with setComponentState.
    tresult syncControllerToComponent();
    // setBusArrangements (one entry per bus given, capped at the buses there are), setupProcessing,
    // the main buses activated, setActive and setProcessing.
    tresult startProcessing(const Vst::ProcessSetup& setup,
                            std::vector<Vst::SpeakerArrangement> inputs = {Vst::SpeakerArr::kStereo},
                            std::vector<Vst::SpeakerArrangement> outputs = {Vst::SpeakerArr::kStereo});
    void stopProcessing();

private:
    PluginInstance() = default;

    IPtr<Vst::IComponent> componentPtr;
    IPtr<Vst::IAudioProcessor> processorPtr;
    IPtr<Vst::IEditController> controllerPtr;
    Connection link;
    bool componentInitialized = false;
    bool controllerInitialized = false;
    bool processing = false;
};

}  // namespace pvbhost
