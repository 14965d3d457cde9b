/*
 * Declares the component half of a plug-in, answering IComponent on top of the host context and
 * peer connection that ComponentBase keeps. Four bus lists, one for each pairing of audio or event
 * with input or output, hold the buses. Calls that name a bus give media type, direction and
 * index, which getBusList and busAt are there to resolve.
 */
#pragma once

#include "public.sdk/source/vst/vstbus.h"
#include "public.sdk/source/vst/vstcomponentbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"

namespace Steinberg {
namespace Vst {

// The audio component's IComponent side: controller class and bus lists.
class Component : public ComponentBase, public IComponent {
public:
    Component();

    void setControllerClass(const FUID& cid) { controllerClass = cid; }
    // TUID is a raw byte array, so it goes through fromTUID and is stored in the same FUID form as
    // the other overload.
    void setControllerClass(const TUID cid) { controllerClass = FUID::fromTUID(cid); }

    tresult removeAudioBusses();
    tresult removeEventBusses();
    tresult removeAllBusses();

    tresult PLUGIN_API initialize(FUnknown* context) override;
    tresult PLUGIN_API terminate() override;

    tresult PLUGIN_API getControllerClassId(TUID classID) override;
    tresult PLUGIN_API setIoMode(IoMode mode) override;
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) override;
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) override;
    tresult PLUGIN_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult PLUGIN_API setActive(TBool state) override;
    tresult PLUGIN_API setState(IBStream* state) override;
    tresult PLUGIN_API getState(IBStream* state) override;

    // Interface queries not answered here go on to ComponentBase. Reference counting is forwarded
    // there too, because both base classes bring in FUnknown's methods.
    OBJ_METHODS(Component, ComponentBase)
    DEFINE_INTERFACES
    DEF_INTERFACE(IComponent)
    END_DEFINE_INTERFACES(ComponentBase)
    REFCOUNT_METHODS(ComponentBase)

protected:
    BusList* getBusList(MediaType type, BusDirection dir);
    // Null for an unknown list or an index out of range.
    Bus* busAt(MediaType type, BusDirection dir, int32 index);

    FUID controllerClass;
    BusList audioInputs{kAudio, kInput};
    BusList audioOutputs{kAudio, kOutput};
    BusList eventInputs{kEvent, kInput};
    BusList eventOutputs{kEvent, kOutput};
};

}  // namespace Vst
}  // namespace Steinberg
