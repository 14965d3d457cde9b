/*
 * Stores what a bus is and copies it into the host's BusInfo, with the derived classes adding
 * their channel count before the base fills the rest.
 */
#include "public.sdk/source/vst/vstbus.h"

#include <cstring>

namespace Steinberg {
namespace Vst {

Bus::Bus(const TChar* n, BusType type, int32 f) : name(n ? n : u""), busType(type), flags(f) {}

bool Bus::getInfo(BusInfo& info) {
    std::memset(info.name, 0, sizeof(info.name));
    // The copy adds no terminator, so stopping at 127 of the 128 zeroed units guarantees one.
    const size_t n = name.size() < 127 ? name.size() : 127;
    name.copy(info.name, n);
    info.busType = busType;
    info.flags = static_cast<uint32>(flags);
    return true;
}

EventBus::EventBus(const TChar* n, BusType type, int32 f, int32 count) : Bus(n, type, f), channelCount(count) {}

bool EventBus::getInfo(BusInfo& info) {
    info.channelCount = channelCount;
    return Bus::getInfo(info);
}

AudioBus::AudioBus(const TChar* n, BusType type, int32 f, SpeakerArrangement arr)
    : Bus(n, type, f), speakerArr(arr) {}

bool AudioBus::getInfo(BusInfo& info) {
    // Derived from the current arrangement, so it follows setArrangement.
    info.channelCount = SpeakerArr::getChannelCount(speakerArr);
    return Bus::getInfo(info);
}

}  // namespace Vst
}  // namespace Steinberg
