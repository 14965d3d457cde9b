#pragma once

#include "pluginterfaces/base/funknown.h"

namespace Reaper {

using Steinberg::FUID;

// The REAPER host's extension, offered by its host context. Absent in other hosts.
class IReaperHostApplication : public Steinberg::FUnknown {
public:
    // One of the host's functions by name, or null when it has none of that name.
    virtual void* PLUGIN_API getReaperApi(const char* functionName) = 0;
    // Objects around the calling plug-in; what = 1 gives its track.
    virtual void* PLUGIN_API getReaperParent(Steinberg::uint32 what) = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IReaperHostApplication, 0x79655E36, 0x77EE4267, 0xA573FEF7, 0x4912C27C)

inline constexpr Steinberg::uint32 kReaperParentTrack = 1;

// The host's GetMediaTrackInfo_Value: a numeric property of a track by name.
using GetMediaTrackInfoValueFunction = double (*)(void* track, const char* parameterName);

}  // namespace Reaper
