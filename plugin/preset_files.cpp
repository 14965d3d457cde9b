#include "plugin/preset_files.h"

#include <fstream>

#include "plugin/controller.h"
#include "plugin/text_preset.h"

namespace PellionVB {

void writeTextPreset(std::ostream& out, PellionVBController& controller, const VbDsp::ImpulseSelection* selection) {
    writeTextPreset(out, [&controller](uint32_t id) { return controller.getParamNormalized(id); }, selection);
}

bool loadPresetFile(PellionVBController& controller, const std::string& path) {
    std::ifstream in(path);
    if (!in.is_open()) return false;
    TextPreset preset;
    if (!parseTextPreset(in, preset)) return false;
    // The selection goes first, so that setting Algorithm to Convolution finds it in place.
    if (preset.hasImpulse) controller.setImpulseSelection(preset.impulse);
    const bool hasHandler = controller.getComponentHandler() != nullptr;
    for (const TextPresetValue& entry : preset.values) {
        controller.setParamNormalized(entry.id, entry.value);
        if (hasHandler) {
            controller.beginEdit(entry.id);
            controller.performEdit(entry.id, entry.value);
            controller.endEdit(entry.id);
        }
    }
    return true;
}

bool savePresetFile(PellionVBController& controller, const std::string& path) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out.is_open()) return false;
    const VbDsp::ImpulseSelection selection = controller.getImpulseSelection();
    writeTextPreset(out, controller, &selection);
    // A preset fits in the stream's buffer: without the flush a full disk would only show at closing.
    out.flush();
    return out.good();
}

}
