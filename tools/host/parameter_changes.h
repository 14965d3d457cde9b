#pragma once

#include <utility>
#include <vector>

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace pvbhost {

using namespace Steinberg;

// The points of one parameter within a block, kept in sample-offset order.
class ParameterValueQueue : public U::Implements<U::Directly<Vst::IParamValueQueue>> {
public:
    explicit ParameterValueQueue(Vst::ParamID id) : paramId(id) {}

    Vst::ParamID PLUGIN_API getParameterId() override { return paramId; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value) override;
    // A point at an offset already present replaces its value.
    tresult PLUGIN_API addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index) override;

    void clear() { points.clear(); }

private:
    Vst::ParamID paramId;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

// The parameter changes of one process call; queues are owned here and returned borrowed.
class ParameterChanges : public U::Implements<U::Directly<Vst::IParameterChanges>> {
public:
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID& id, int32& index) override;

    // Adds one point, making the queue when needed.
    void addChange(Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset = 0);
    // The last value given for id, if any.
    bool lastValue(Vst::ParamID id, Vst::ParamValue& value) const;
    void clear() { queues.clear(); }

private:
    std::vector<IPtr<ParameterValueQueue>> queues;
};

}  // namespace pvbhost
