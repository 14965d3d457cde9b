/*
 * Collects parameter automation as one queue per parameter ID, each a sorted list of offset and
 * value pairs. addChange goes through the same two interface methods a plug-in would call, so both
 * routes keep the same order and uniqueness.
 */
#include "tools/host/parameter_changes.h"

#include <algorithm>

namespace pvbhost {

tresult PLUGIN_API ParameterValueQueue::getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value) {
    if (index < 0 || index >= getPointCount()) return kResultFalse;
    sampleOffset = points[size_t(index)].first;
    value = points[size_t(index)].second;
    return kResultTrue;
}

// The binary search finds the first point not before the offset. With points at 0 and 64, adding
// 32 inserts at index 1, while adding 64 overwrites index 1.
tresult PLUGIN_API ParameterValueQueue::addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index) {
    auto it = std::lower_bound(points.begin(), points.end(), sampleOffset,
                               [](const auto& p, int32 offset) { return p.first < offset; });
    if (it != points.end() && it->first == sampleOffset)
        it->second = value;
    else
        it = points.insert(it, {sampleOffset, value});
    index = static_cast<int32>(it - points.begin());
    return kResultTrue;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= getParameterCount()) return nullptr;
    return queues[size_t(index)];
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const Vst::ParamID& id, int32& index) {
    for (size_t i = 0; i < queues.size(); ++i) {
        if (queues[i]->getParameterId() == id) {
            index = static_cast<int32>(i);
            return queues[i];
        }
    }
    // owned takes over the new object's first reference. Growing the vector moves the smart
    // pointers and not the queues, so pointers returned earlier stay valid until clear.
    queues.push_back(owned(new ParameterValueQueue(id)));
    index = static_cast<int32>(queues.size() - 1);
    return queues.back();
}

void ParameterChanges::addChange(Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset) {
    int32 index = 0;
    int32 pointIndex = 0;
    addParameterData(id, index)->addPoint(sampleOffset, value, pointIndex);
}

// The last value is the one at the highest offset, not the one added most recently.
bool ParameterChanges::lastValue(Vst::ParamID id, Vst::ParamValue& value) const {
    for (const auto& q : queues) {
        if (q->getParameterId() != id || q->getPointCount() == 0) continue;
        int32 offset = 0;
        return q->getPoint(q->getPointCount() - 1, offset, value) == kResultTrue;
    }
    return false;
}

}  // namespace pvbhost
