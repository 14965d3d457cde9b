#pragma once
#include "plugin/controller.h"

namespace PellionVB {

// The editor as the module hands it to each controller it makes: the product page functions (VbBindings), the
// preset page functions (PresetBindings) and the editor view.
EditorParts editorParts();

}
