#pragma once

#include <string>
#include <vector>

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tools/host/parameter_changes.h"

namespace pvbhost {

using namespace Steinberg;

// Records what a controller asks of its host: edits, restarts, dirty marks, editor requests.
class ComponentHandler
    : public U::Implements<U::Directly<Vst::IComponentHandler, Vst::IComponentHandler2>> {
public:
    enum class EditKind { Begin, Perform, End };
    struct Edit {
        EditKind kind;
        Vst::ParamID id;
        Vst::ParamValue value;
    };

    tresult PLUGIN_API beginEdit(Vst::ParamID id) override;
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue valueNormalized) override;
    tresult PLUGIN_API endEdit(Vst::ParamID id) override;
    tresult PLUGIN_API restartComponent(int32 flags) override;
    tresult PLUGIN_API setDirty(TBool state) override;
    tresult PLUGIN_API requestOpenEditor(FIDString name) override;
    tresult PLUGIN_API startGroupEdit() override;
    tresult PLUGIN_API finishGroupEdit() override;

    // Performed edits are also added to these changes, as a host passes them to the processor.
    void forwardEditsTo(ParameterChanges* changes) { forward = changes; }

    std::vector<Edit> edits;
    std::vector<int32> restartFlags;
    std::vector<bool> dirtyCalls;
    std::vector<std::string> editorRequests;
    int groupEditsStarted = 0;
    int groupEditsFinished = 0;

private:
    ParameterChanges* forward = nullptr;
};

}  // namespace pvbhost
