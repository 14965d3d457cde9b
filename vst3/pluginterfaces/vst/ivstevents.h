/*
 * Defines the fixed-size event record and the list through which events are counted, read by index
 * and added.
 */
#pragma once

#include <cstddef>

#include "../base/funknown.h"
#include "vsttypes.h"

namespace Steinberg {
namespace Vst {

#pragma pack(push, 16)
// Event header; the type-specific payload is kept as raw bytes.
struct Event {
    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    // The uint64 member forces 8-byte alignment: the header's fields end at byte 20, so the
    // payload starts at 24 and the record ends at 48.
    union {
        uint8 payload[24];
        uint64 payloadAlign;
    };
    enum EventFlags { kIsLive = 1 << 0, kUserReserved1 = 1 << 14, kUserReserved2 = 1 << 15 };
};
#pragma pack(pop)

static_assert(sizeof(Event) == 48);

class IEventList : public FUnknown {
public:
    virtual int32 PLUGIN_API getEventCount() = 0;
    virtual tresult PLUGIN_API getEvent(int32 index, Event& e) = 0;
    virtual tresult PLUGIN_API addEvent(Event& e) = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IEventList, 0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44)

}  // namespace Vst
}  // namespace Steinberg
