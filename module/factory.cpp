/*
 * Exports the entry point through which a VST 3 host finds the plug-in. The factory it returns
 * lists two classes, processor and controller, each with a function that creates a new instance on
 * request.
 */
#include "editor/editor_parts.h"
#include "plugin/controller.h"
#include "plugin/plugin_ids.h"
#include "plugin/processor.h"
#include "public.sdk/source/main/pluginfactory.h"

#ifndef PVB_VENDOR_URL
// Used only when the build does not define the macro itself.
#define PVB_VENDOR_URL ""
#endif
#ifndef PVB_VENDOR_EMAIL
#define PVB_VENDOR_EMAIL ""
#endif

using namespace Steinberg;

namespace PellionVB {

FUnknown* createProcessorInstance(void*) {
    // The cast picks one interface as the route to FUnknown, which a component can inherit through
    // several bases.
    return static_cast<Vst::IAudioProcessor*>(new PellionVBProcessor());
}

// The module is where the controller meets its editor, which lives above it.
FUnknown* createControllerInstance(void*) {
    return static_cast<Vst::IEditController*>(new PellionVBController(editorParts()));
}

}

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
    // Later calls share the existing factory, and each takes its own reference for the caller to
    // release.
    if (gPluginFactory) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    static PFactoryInfo factoryInfo("PellionLab", PVB_VENDOR_URL, PVB_VENDOR_EMAIL, PFactoryInfo::kUnicode);
    auto* factory = new CPluginFactory(factoryInfo);
    static PClassInfo2 processorInfo(PellionVB::kProcessorUID.toTUID(), PClassInfo::kManyInstances,
                                     kVstAudioEffectClass, "PellionVB", Vst::kDistributable, "Fx|Reverb", nullptr,
                                     PellionVB::kPluginVersion, "VST 3.8.0");
    factory->registerClass(&processorInfo, PellionVB::createProcessorInstance);
    static PClassInfo2 controllerInfo(PellionVB::kControllerUID.toTUID(), PClassInfo::kManyInstances,
                                      kVstComponentControllerClass, "PellionVBController", 0, "", nullptr,
                                      PellionVB::kPluginVersion, "VST 3.8.0");
    factory->registerClass(&controllerInfo, PellionVB::createControllerInstance);
    // Published only once both classes are registered. The reference from construction goes to the
    // caller.
    gPluginFactory = factory;
    return factory;
}
