/*
 * Defines the buses of a component and the lists that hold them. A bus keeps its name, type, flags
 * and active state, and the event and audio variants add a channel count or a speaker arrangement.
 * Media type and direction belong to the list rather than to the bus.
 */
#pragma once

#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

namespace Steinberg {
namespace Vst {

class Bus : public FObject {
public:
    Bus(const TChar* name, BusType busType, int32 flags);

    TBool isActive() const { return active; }
    void setActive(TBool state) { active = state; }
    const std::u16string& getName() const { return name; }
    void setName(const std::u16string& newName) { name = newName; }
    BusType getBusType() const { return busType; }
    int32 getFlags() const { return flags; }

    // Fills name, busType and flags; the caller sets media type and direction.
    virtual bool getInfo(BusInfo& info);

    OBJ_METHODS(Bus, FObject)

protected:
    std::u16string name;
    BusType busType;
    int32 flags;
    // A bus starts inactive whatever its flags say, until setActive is called.
    TBool active = false;
};

class EventBus : public Bus {
public:
    EventBus(const TChar* name, BusType busType, int32 flags, int32 channelCount);
    bool getInfo(BusInfo& info) override;
    OBJ_METHODS(EventBus, Bus)

protected:
    int32 channelCount;
};

class AudioBus : public Bus {
public:
    AudioBus(const TChar* name, BusType busType, int32 flags, SpeakerArrangement arr);
    SpeakerArrangement getArrangement() const { return speakerArr; }
    void setArrangement(const SpeakerArrangement& arr) { speakerArr = arr; }
    bool getInfo(BusInfo& info) override;
    OBJ_METHODS(AudioBus, Bus)

protected:
    SpeakerArrangement speakerArr;
};

// A vector of counted references, so clearing it releases the buses. The position in the vector
// serves as the bus index, which means removing an entry in the middle renumbers those behind it.
class BusList : public FObject, public std::vector<IPtr<Bus>> {
public:
    BusList(MediaType type, BusDirection dir) : type(type), direction(dir) {}
    MediaType getType() const { return type; }
    BusDirection getDirection() const { return direction; }
    OBJ_METHODS(BusList, FObject)

protected:
    MediaType type;
    BusDirection direction;
};

}  // namespace Vst
}  // namespace Steinberg
