/*
 * Loads the bundle, creates its processor and brings it to the processing state in the
 * constructor; the destructor takes the same steps back. The controller is built directly rather
 * than through the module, which gives tests typed access to it. Start-up can stop early, so check
 * ready() before using the processor or buffers.
 */
#pragma once
// The built bundle's processor connected to this binary's controller, set up and processing as a host runs them,
// so a test can reach the controller's own records (meters, impulse selection).
#include <memory>
#include <string>
#include <vector>

#include "plugin/controller.h"
#include "plugin/plugin_ids.h"
#include "support/temp_home.h"
#include "tools/host/connection_proxy.h"
#include "tools/host/host_application.h"
#include "tools/host/module.h"
#include "tools/host/parameter_changes.h"
#include "tools/host/process_buffers.h"
#include "tools/host/run_loop.h"

namespace pvbtest {

struct BundleRig {
    TempHome home;
    Steinberg::IPtr<pvbhost::HostApplication> host = Steinberg::owned(new pvbhost::HostApplication);
    // Declared before the interface pointers: members are destroyed in reverse, so component and
    // processor are released before the module goes.
    std::unique_ptr<pvbhost::Module> module;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor;
    Steinberg::IPtr<PellionVB::PellionVBController> controller;
    pvbhost::Connection link;
    std::unique_ptr<pvbhost::ProcessBuffers> buffers;
    pvbhost::ParameterChanges changes;
    std::string error;
    double rate;

    // The controller gets the parts the module would hand it (none: the plug-in layer alone).
    BundleRig(const std::string& bundle, double sampleRate, Steinberg::int32 maxBlock, PellionVB::EditorParts parts = {})
        : controller(Steinberg::owned(new PellionVB::PellionVBController(parts))), rate(sampleRate) {
        using namespace Steinberg;
        using namespace Steinberg::Vst;
        module = pvbhost::Module::load(bundle, error, static_cast<IHostApplication*>(host.get()));
        // Leaves processor and buffers null; error is the string handed to load.
        if (!module) return;
        component = module->createInstance<IComponent>(PellionVB::kProcessorUID);
        FUnknownPtr<IAudioProcessor> p(component);
        // Assigning the raw pointer takes a reference of its own, which outlives the local p.
        processor = p.get();
        if (!processor) return;
        component->initialize(static_cast<IHostApplication*>(host.get()));
        controller->initialize(static_cast<IHostApplication*>(host.get()));
        FUnknownPtr<IConnectionPoint> componentPoint(component);
        link.connect(componentPoint, controller);
        SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
        // The order follows the VST 3 life cycle: arrangements and setup are fixed while the
        // component is inactive, then buses, activation and processing follow.
        processor->setBusArrangements(&in, 1, &out, 1);
        ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
        processor->setupProcessing(setup);
        component->activateBus(kAudio, kInput, 0, true);
        component->activateBus(kAudio, kOutput, 0, true);
        component->setActive(true);
        processor->setProcessing(true);
        buffers = std::make_unique<pvbhost::ProcessBuffers>(std::vector<int32>{2}, std::vector<int32>{2}, maxBlock,
                                                            rate);
        buffers->setInputChanges(&changes);
    }
    // Processing stops before deactivation, and the link is cut before either side terminates, so
    // neither can message a terminated peer. The null checks cover a start-up that stopped early;
    // the controller exists even then.
    ~BundleRig() {
        if (processor) {
            processor->setProcessing(false);
            component->setActive(false);
        }
        link.disconnect();
        controller->terminate();
        if (component) component->terminate();
    }
    BundleRig(const BundleRig&) = delete;
    BundleRig& operator=(const BundleRig&) = delete;

    bool ready() const { return processor && link.isConnected(); }
};

}
