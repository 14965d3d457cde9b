#pragma once

#include <map>
#include <string>
#include <vector>

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/reaper/ireaperhostapplication.h"
#include "tools/host/host_application.h"

namespace pvbhost {

// A stand-in for REAPER's track: the values its GetMediaTrackInfo_Value answers by name.
struct FakeTrack {
    std::map<std::string, double> values;
};

// The stand-in's GetMediaTrackInfo_Value: the track's value for the name, 0 when it has none.
double fakeGetMediaTrackInfoValue(void* track, const char* parameterName);

// The host extension alone: functions by name and the plug-in's track, recording every request.
class ReaperExtension : public U::Implements<U::Directly<Reaper::IReaperHostApplication>> {
public:
    void* PLUGIN_API getReaperApi(const char* functionName) override;
    void* PLUGIN_API getReaperParent(uint32 what) override;

    void setFunction(const std::string& name, void* function) { functions[name] = function; }
    void setTrack(FakeTrack* t) { track = t; }

    std::vector<std::string> lookups;
    std::vector<uint32> parentRequests;

private:
    std::map<std::string, void*> functions;
    FakeTrack* track = nullptr;
};

// A host context that also offers the extension, as REAPER's does. It starts with the stand-in
// GetMediaTrackInfo_Value and no track.
class ReaperHostApplication : public HostApplication {
public:
    ReaperHostApplication();
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;

    ReaperExtension& extension() { return *reaper; }
    // Without it the context answers the extension's id with kNoInterface, as other hosts do.
    void setOffered(bool on) { offered = on; }
    int extensionQueries() const { return queries; }

private:
    IPtr<ReaperExtension> reaper;
    bool offered = true;
    int queries = 0;
};

}  // namespace pvbhost
