/*
 * Declares the binary contract between a host and a component: descriptions of buses and routing,
 * and the interface that lists and activates buses, switches the component on and saves or
 * restores its state through streams. A bus is addressed by media type, direction and index
 * together, so the same index can occur once per type and direction.
 */
#pragma once

#include <cstddef>

#include "../base/ibstream.h"
#include "../base/ipluginbase.h"
#include "vsttypes.h"

namespace Steinberg {
namespace Vst {

static const int32 kDefaultFactoryFlags = PFactoryInfo::kUnicode;

enum MediaTypes { kAudio = 0, kEvent, kNumMediaTypes };
enum BusDirections { kInput = 0, kOutput };
enum BusTypes { kMain = 0, kAux };
enum IoModes { kSimple = 0, kAdvanced, kOfflineProcessing };
// These are bits to be combined, unlike the plain numbered enums above.
enum ComponentFlags { kDistributable = 1 << 0, kSimpleModeSupported = 1 << 1 };

#pragma pack(push, 16)
struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
    // A nested enum takes no storage, so flags remains the last field.
    enum BusFlags { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};
#pragma pack(pop)

// Three 4-byte fields, 128 two-byte characters and two more 4-byte fields give 12 + 256 + 8 = 276
// bytes.
static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, channelCount) == 8 && offsetof(BusInfo, name) == 12 &&
              offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);

// The declaration order fixes the vtable slots, so methods must not be reordered or inserted.
class IComponent : public IPluginBase {
public:
    virtual tresult PLUGIN_API getControllerClassId(TUID classId) = 0;
    virtual tresult PLUGIN_API setIoMode(IoMode mode) = 0;
    virtual int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult PLUGIN_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult PLUGIN_API setActive(TBool state) = 0;
    virtual tresult PLUGIN_API setState(IBStream* state) = 0;
    virtual tresult PLUGIN_API getState(IBStream* state) = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IComponent, 0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802)

}  // namespace Vst
}  // namespace Steinberg
