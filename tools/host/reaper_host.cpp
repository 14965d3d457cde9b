/*
 * Imitates REAPER's host extension: a plug-in queries the host context for the interface, then
 * looks up functions by name or asks for its parent track. Requests are logged whether or not they
 * can be answered.
 */
#include "tools/host/reaper_host.h"

namespace pvbhost {

double fakeGetMediaTrackInfoValue(void* track, const char* parameterName) {
    if (!track || !parameterName) return 0.0;
    const auto& values = static_cast<FakeTrack*>(track)->values;
    const auto it = values.find(parameterName);
    return it == values.end() ? 0.0 : it->second;
}

void* PLUGIN_API ReaperExtension::getReaperApi(const char* functionName) {
    // A null name is logged as an empty string, since std::string cannot be built from null.
    lookups.push_back(functionName ? functionName : "");
    const auto it = functionName ? functions.find(functionName) : functions.end();
    return it == functions.end() ? nullptr : it->second;
}

void* PLUGIN_API ReaperExtension::getReaperParent(uint32 what) {
    parentRequests.push_back(what);
    return what == Reaper::kReaperParentTrack ? track : nullptr;
}

ReaperHostApplication::ReaperHostApplication() : HostApplication(u"REAPER"), reaper(owned(new ReaperExtension)) {
    reaper->setFunction("GetMediaTrackInfo_Value", reinterpret_cast<void*>(&fakeGetMediaTrackInfoValue));
}

tresult PLUGIN_API ReaperHostApplication::queryInterface(const TUID iid, void** obj) {
    if (obj && FUnknownPrivate::iidEqual(iid, Reaper::IReaperHostApplication::iid)) {
        // Counted before the offer is checked, so refused queries show up too.
        ++queries;
        // The interface comes from the separate extension object, which keeps its own reference
        // count.
        if (offered) return reaper->queryInterface(iid, obj);
        *obj = nullptr;
        return kNoInterface;
    }
    return HostApplication::queryInterface(iid, obj);
}

}  // namespace pvbhost
