/*
 * Appends each call from a controller to a public list or counter in order of arrival and accepts
 * it, so a caller can check afterwards what was asked.
 */
#include "tools/host/component_handler.h"

namespace pvbhost {

tresult PLUGIN_API ComponentHandler::beginEdit(Vst::ParamID id) {
    // Begin and end carry no value, so 0 fills the field.
    edits.push_back({EditKind::Begin, id, 0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(Vst::ParamID id, Vst::ParamValue valueNormalized) {
    edits.push_back({EditKind::Perform, id, valueNormalized});
    // Optional and not owned: the changes object must live as long as it is set here.
    if (forward) forward->addChange(id, valueNormalized);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(Vst::ParamID id) {
    edits.push_back({EditKind::End, id, 0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags) {
    restartFlags.push_back(flags);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::setDirty(TBool state) {
    dirtyCalls.push_back(state != 0);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::requestOpenEditor(FIDString name) {
    // A null name is recorded as an empty string, since a std::string can't be built from null.
    editorRequests.emplace_back(name ? name : "");
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::startGroupEdit() {
    ++groupEditsStarted;
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::finishGroupEdit() {
    ++groupEditsFinished;
    return kResultOk;
}

}  // namespace pvbhost
