#include "editor/editor_parts.h"

#include "editor/editor_view.h"
#include "editor/preset_library.h"
#include "editor/vb_bindings.h"

namespace PellionVB {
namespace {

// Made for one controller and deleted through their own type: Bindings has no virtual destructor.
template <class Functions>
BindingsFactory bindingsFactory() {
    return {
        [](PellionVBController& controller) -> webbridge::Bindings* { return new Functions(&controller); },
        [](webbridge::Bindings* bindings) { delete static_cast<Functions*>(bindings); },
    };
}

}

EditorParts editorParts() {
    return {bindingsFactory<VbBindings>(), bindingsFactory<PresetBindings>(), createEditorView};
}

}
