/*
 * Provides the host side of a plug-in's context: it creates messages and attribute lists on
 * request, says which interfaces the host supports and hands out its run loop. A message owns one
 * attribute list, and a list keeps copies of its values in one map by key, whatever their type.
 */
#include "tools/host/host_application.h"

#include <algorithm>
#include <cstring>

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "tools/host/run_loop.h"

namespace pvbhost {

tresult PLUGIN_API HostAttributeList::setInt(AttrID id, int64 value) {
    if (!id) return kInvalidArgument;
    // Replaces any earlier value under this key, also one of another type, because all types share
    // the map.
    values[id] = value;
    return kResultTrue;
}

tresult PLUGIN_API HostAttributeList::getInt(AttrID id, int64& value) {
    // The types must match exactly: a value stored with setFloat is not found here, and the
    // caller's variable stays unchanged.
    const int64* stored = find<int64>(id);
    if (!stored) return kResultFalse;
    value = *stored;
    return kResultTrue;
}

tresult PLUGIN_API HostAttributeList::setFloat(AttrID id, double value) {
    if (!id) return kInvalidArgument;
    values[id] = value;
    return kResultTrue;
}

tresult PLUGIN_API HostAttributeList::getFloat(AttrID id, double& value) {
    const double* stored = find<double>(id);
    if (!stored) return kResultFalse;
    value = *stored;
    return kResultTrue;
}

tresult PLUGIN_API HostAttributeList::setString(AttrID id, const Vst::TChar* string) {
    if (!id || !string) return kInvalidArgument;
    values[id] = std::u16string(string);
    return kResultTrue;
}

tresult PLUGIN_API HostAttributeList::getString(AttrID id, Vst::TChar* string, uint32 sizeInBytes) {
    const std::u16string* s = find<std::u16string>(id);
    if (!s) return kResultFalse;
    // The size is in bytes but characters take two, so 16 bytes hold 8 units. A string of 10
    // characters is then cut to 7, with the terminator in the eighth.
    const uint32 units = sizeInBytes / sizeof(Vst::TChar);
    // Rejecting 0 units also keeps units - 1 below from wrapping around.
    if (!string || units == 0) return kInvalidArgument;
    const size_t n = std::min<size_t>(s->size(), units - 1);
    s->copy(string, n);
    string[n] = 0;
    return kResultTrue;
}

tresult PLUGIN_API HostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
    // Null data is fine with size 0 and stores an empty value.
    if (!id || (!data && sizeInBytes > 0)) return kInvalidArgument;
    const auto* bytes = static_cast<const uint8*>(data);
    values[id] = std::vector<uint8>(bytes, bytes + sizeInBytes);
    return kResultTrue;
}

tresult PLUGIN_API HostAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
    const std::vector<uint8>* bytes = find<std::vector<uint8>>(id);
    if (!bytes) return kResultFalse;
    // Points into the list's own storage, so it is valid only until the key is set again or the
    // list is destroyed.
    data = bytes->data();
    sizeInBytes = static_cast<uint32>(bytes->size());
    return kResultTrue;
}

// The list exists from the start, so getAttributes never returns null; the message keeps
// ownership.
HostMessage::HostMessage() : attributes(owned(new HostAttributeList)) {}

HostApplication::HostApplication(const std::u16string& name) : hostName(name), loop(owned(new RunLoop)) {
    for (const FUID* iid : {&Vst::IComponent::iid, &Vst::IAudioProcessor::iid, &Vst::IEditController::iid,
                            &Vst::IEditController2::iid, &Vst::IConnectionPoint::iid, &Vst::IUnitInfo::iid,
                            &Vst::IMidiMapping::iid, &Vst::IProcessContextRequirements::iid,
                            &IPlugViewContentScaleSupport::iid})
        supported.push_back(*iid);
}

// Defined here because the header only forward-declares RunLoop, and releasing the loop needs the
// full type.
HostApplication::~HostApplication() = default;

tresult PLUGIN_API HostApplication::getName(Vst::String128 name) {
    if (!name) return kInvalidArgument;
    // String128 has room for 128 units, one of them the terminator.
    const size_t n = std::min<size_t>(hostName.size(), 127);
    hostName.copy(name, n);
    name[n] = 0;
    return kResultTrue;
}

tresult PLUGIN_API HostApplication::createInstance(TUID cid, TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid) return kInvalidArgument;
    FUnknown* created = nullptr;
    if (FUnknownPrivate::iidEqual(cid, Vst::IMessage::iid)) {
        created = static_cast<Vst::IMessage*>(new HostMessage);
        ++createdMessages;
    } else if (FUnknownPrivate::iidEqual(cid, Vst::IAttributeList::iid)) {
        created = static_cast<Vst::IAttributeList*>(new HostAttributeList);
    } else {
        return kResultFalse;
    }
    // A successful query adds the caller's reference, and the release then drops the creating one.
    // If the query fails, that release frees the object.
    const tresult r = created->queryInterface(iid, obj);
    created->release();
    return r == kResultOk ? kResultTrue : kNoInterface;
}

tresult PLUGIN_API HostApplication::isPlugInterfaceSupported(const TUID iid) {
    for (const FUID& id : supported)
        if (FUnknownPrivate::iidEqual(id.toTUID(), iid)) return kResultTrue;
    return kResultFalse;
}

tresult PLUGIN_API HostApplication::queryInterface(const TUID iid, void** obj) {
    // The run loop is a separate object, so this one interface is answered by it and not by the
    // host.
    if (obj && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) return loop->queryInterface(iid, obj);
    return Implements::queryInterface(iid, obj);
}

void HostApplication::setSupported(const FUID& iid, bool on) {
    // Removing first keeps an id from appearing twice when it is switched on again.
    supported.erase(std::remove(supported.begin(), supported.end(), iid), supported.end());
    if (on) supported.push_back(iid);
}

}  // namespace pvbhost
