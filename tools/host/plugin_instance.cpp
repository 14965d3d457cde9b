/*
 * Brings a component and its controller from creation to running audio and back. create fills the
 * members step by step, and on an early return the destructor tears down whatever had been
 * reached, guided by the initialized flags. startProcessing and stopProcessing share the
 * processing flag, which makes stopping harmless when nothing runs. The Module that made the
 * objects must outlive the instance, because their code lives in its library.
 */
#include "tools/host/plugin_instance.h"

#include "tools/host/host_application.h"
#include "tools/host/memory_stream.h"

namespace pvbhost {

std::unique_ptr<PluginInstance> PluginInstance::create(const Module& module, const ClassInfo& processorClass,
                                                       HostApplication& host, std::string& error,
                                                       Vst::IComponentHandler* handler) {
    std::unique_ptr<PluginInstance> p(new PluginInstance);
    p->componentPtr = module.createInstance<Vst::IComponent>(processorClass.cid);
    if (!p->componentPtr) {
        error = "cannot create the component " + processorClass.name;
        return nullptr;
    }
    if (p->componentPtr->initialize(static_cast<Vst::IHostApplication*>(&host)) != kResultOk) {
        error = "the component " + processorClass.name + " failed to initialize";
        return nullptr;
    }
    // Set only after success, so the destructor does not terminate a component that failed to
    // initialize.
    p->componentInitialized = true;
    FUnknownPtr<Vst::IAudioProcessor> processor(p->componentPtr);
    if (!processor) {
        error = processorClass.name + " has no audio processor";
        return nullptr;
    }
    p->processorPtr = processor.get();

    TUID controllerId;
    if (p->componentPtr->getControllerClassId(controllerId) == kResultTrue)
        p->controllerPtr = module.createInstance<Vst::IEditController>(FUID::fromTUID(controllerId));
    // With no separate controller, the component itself is asked for the controller interface.
    if (!p->controllerPtr) {
        FUnknownPtr<Vst::IEditController> single(p->componentPtr);
        p->controllerPtr = single.get();
    }
    if (!p->controllerPtr) {
        error = processorClass.name + " has no edit controller";
        return nullptr;
    }
    // Different interface pointers can belong to one object, so both sides are reduced to
    // FUnknown, whose pointer identifies the object. A combined object must not be initialized
    // twice or connected to itself.
    FUnknownPtr<FUnknown> sameObject(p->controllerPtr);
    FUnknownPtr<FUnknown> componentObject(p->componentPtr);
    const bool separate = sameObject.get() != componentObject.get();
    if (separate) {
        if (p->controllerPtr->initialize(static_cast<Vst::IHostApplication*>(&host)) != kResultOk) {
            error = "the controller of " + processorClass.name + " failed to initialize";
            return nullptr;
        }
        p->controllerInitialized = true;
        FUnknownPtr<Vst::IConnectionPoint> a(p->componentPtr);
        FUnknownPtr<Vst::IConnectionPoint> b(p->controllerPtr);
        if (a && b) p->link.connect(a, b);
    }
    // The result is ignored, so a component that cannot save its state still yields an instance.
    p->syncControllerToComponent();
    if (handler) p->controllerPtr->setComponentHandler(handler);
    return p;
}

tresult PluginInstance::syncControllerToComponent() {
    auto stream = owned(new MemoryStream);
    const tresult r = componentPtr->getState(stream);
    if (r != kResultOk) return r;
    // getState leaves the position after the bytes it wrote; without the rewind the controller
    // would read from the end.
    stream->rewind();
    return controllerPtr->setComponentState(stream);
}

tresult PluginInstance::startProcessing(const Vst::ProcessSetup& setup, std::vector<Vst::SpeakerArrangement> inputs,
                                        std::vector<Vst::SpeakerArrangement> outputs) {
    // Bus arrangements and setup may only change while the component is inactive, so a running
    // instance is stopped first.
    stopProcessing();
    // Drops surplus entries only. With the default single stereo input and a component without
    // audio inputs, the list becomes empty and no input bus is activated below.
    const auto cap = [](std::vector<Vst::SpeakerArrangement>& arr, int32 buses) {
        if (static_cast<int32>(arr.size()) > buses) arr.resize(size_t(buses));
    };
    cap(inputs, componentPtr->getBusCount(Vst::kAudio, Vst::kInput));
    cap(outputs, componentPtr->getBusCount(Vst::kAudio, Vst::kOutput));
    const tresult arranged =
        processorPtr->setBusArrangements(inputs.data(), static_cast<int32>(inputs.size()), outputs.data(),
                                         static_cast<int32>(outputs.size()));
    if (arranged != kResultTrue) return arranged;
    Vst::ProcessSetup copy = setup;
    tresult r = processorPtr->setupProcessing(copy);
    if (r != kResultOk) return r;
    if (!inputs.empty()) componentPtr->activateBus(Vst::kAudio, Vst::kInput, 0, true);
    if (!outputs.empty()) componentPtr->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
    r = componentPtr->setActive(true);
    if (r != kResultOk) return r;
    // Set once the component is active, so a failure above leaves nothing for stopProcessing to
    // undo. The result of setProcessing does not affect the return value.
    processing = true;
    processorPtr->setProcessing(true);
    return kResultOk;
}

void PluginInstance::stopProcessing() {
    if (!processing) return;
    processorPtr->setProcessing(false);
    componentPtr->setActive(false);
    processing = false;
}

// Audio stops first, then the handler and the connection are removed while both objects are still
// initialized. A combined object is terminated once, as controllerInitialized stays false for it.
PluginInstance::~PluginInstance() {
    stopProcessing();
    if (controllerPtr) controllerPtr->setComponentHandler(nullptr);
    link.disconnect();
    if (controllerPtr && controllerInitialized) controllerPtr->terminate();
    if (componentPtr && componentInitialized) componentPtr->terminate();
    controllerPtr = nullptr;
    processorPtr = nullptr;
    componentPtr = nullptr;
}

}  // namespace pvbhost
