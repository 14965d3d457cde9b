/*
 * Answers the host's questions about a component's buses from four lists, one for each pairing of
 * audio or event with input or output. Bus queries and activation find their target through
 * getBusList and busAt, which return null for an unknown type, direction or index, and callers
 * turn that into an error. Most remaining calls are defaults for derived classes to override.
 */
#include "public.sdk/source/vst/vstcomponent.h"

namespace Steinberg {
namespace Vst {

Component::Component() = default;

tresult PLUGIN_API Component::initialize(FUnknown* context) { return ComponentBase::initialize(context); }

tresult PLUGIN_API Component::terminate() {
    // Drops the lists' references before the base class shuts down; bus pointers obtained earlier
    // must not be used afterwards unless their holder kept a reference.
    removeAllBusses();
    return ComponentBase::terminate();
}

BusList* Component::getBusList(MediaType type, BusDirection dir) {
    if (type == kAudio) return dir == kInput ? &audioInputs : (dir == kOutput ? &audioOutputs : nullptr);
    if (type == kEvent) return dir == kInput ? &eventInputs : (dir == kOutput ? &eventOutputs : nullptr);
    return nullptr;
}

Bus* Component::busAt(MediaType type, BusDirection dir, int32 index) {
    BusList* list = getBusList(type, dir);
    // The negative test matters because the index is converted to size_t below, where -1 would
    // become a huge position.
    if (!list || index < 0 || index >= static_cast<int32>(list->size())) return nullptr;
    return (*list)[size_t(index)];
}

tresult Component::removeAudioBusses() {
    audioInputs.clear();
    audioOutputs.clear();
    return kResultOk;
}

tresult Component::removeEventBusses() {
    eventInputs.clear();
    eventOutputs.clear();
    return kResultOk;
}

tresult Component::removeAllBusses() {
    removeAudioBusses();
    removeEventBusses();
    return kResultOk;
}

tresult PLUGIN_API Component::getControllerClassId(TUID classID) {
    // Without a valid controller ID the caller's buffer is left untouched.
    if (!controllerClass.isValid()) return kResultFalse;
    controllerClass.toTUID(classID);
    return kResultTrue;
}

tresult PLUGIN_API Component::setIoMode(IoMode /*mode*/) { return kNotImplemented; }

int32 PLUGIN_API Component::getBusCount(MediaType type, BusDirection dir) {
    BusList* list = getBusList(type, dir);
    // An unknown type or direction counts as having no buses, not as an error.
    return list ? static_cast<int32>(list->size()) : 0;
}

tresult PLUGIN_API Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) {
    Bus* bus = busAt(type, dir, index);
    if (!bus) return kInvalidArgument;
    info.mediaType = type;
    info.direction = dir;
    bus->getInfo(info);
    return kResultTrue;
}

tresult PLUGIN_API Component::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/) {
    return kNotImplemented;
}

tresult PLUGIN_API Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    Bus* bus = busAt(type, dir, index);
    if (!bus) return kInvalidArgument;
    // Only records the flag; no processing resources are touched here.
    bus->setActive(state);
    return kResultTrue;
}

// Reports success, so a component with nothing to do on activation need not override it, unlike
// the state methods below.
tresult PLUGIN_API Component::setActive(TBool /*state*/) { return kResultOk; }
tresult PLUGIN_API Component::setState(IBStream* /*state*/) { return kNotImplemented; }
tresult PLUGIN_API Component::getState(IBStream* /*state*/) { return kNotImplemented; }

}  // namespace Vst
}  // namespace Steinberg
