#pragma once
#include <iosfwd>
#include <string>

#include "engine/impulse_records.h"

namespace PellionVB {

class PellionVBController;

// The controller's stored normalized values, in the text preset layout.
void writeTextPreset(std::ostream& out, PellionVBController& controller, const VbDsp::ImpulseSelection* selection);

// Applies the preset file to the controller (selection first, then the values in file order, each also
// reported to the host's component handler). False, with nothing changed, when the file cannot be opened
// or holds no preset.
bool loadPresetFile(PellionVBController& controller, const std::string& path);

// Writes the controller's values and impulse selection; false when the file cannot be created or a write failed.
bool savePresetFile(PellionVBController& controller, const std::string& path);

}
