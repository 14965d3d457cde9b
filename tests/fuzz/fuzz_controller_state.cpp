/*
 * Reads the UI size and the preset from arbitrary bytes, checks their limits, then writes them out
 * and reads them back. The same input then goes through the shared controller, whose saved bytes
 * must equal a state built from what the free functions read.
 */
#include <cmath>
#include <cstdlib>

#include "plugin/controller.h"
#include "plugin/controller_state.h"
#include "shared_controller.h"
#include "tools/host/memory_stream.h"

using namespace PellionVB;
using namespace Steinberg;

// Any bytes: the size is either untouched or a normalised state; the preset holds only preset
// parameters with values in 0..1; what was read survives a write and a second read. The controller
// takes any bytes and then saves exactly what it read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // These values are themselves normalised, so the check below holds whether or not a size was
    // read, and a size left alone can be told from one that was changed.
    const UiSizeState untouched{1, 1.5, 2000, 1000};
    UiSizeState uiSize = untouched;
    const bool sizeRead =
        readUiSizeFromState(data, size, kControllerStateMagic, kChunkContainerMagic, kUiszChunkId, uiSize);
    if (!sizeRead && (uiSize.mode != 1 || uiSize.scale != 1.5 || uiSize.width != 2000 || uiSize.height != 1000))
        std::abort();
    // Normalising a second time must change nothing.
    const UiSizeState n = normalizeUiSizeState(uiSize);
    if (n.mode != uiSize.mode || n.scale != uiSize.scale || n.width != uiSize.width || n.height != uiSize.height)
        std::abort();

    PresetSnapshot preset = readPresetSnapshotFromState(data, size);
    if (preset.name.size() > kMaxPresetNameBytes || preset.values.size() > kMaxPresetEntries) std::abort();
    // Values without a preset name are not allowed, although a name without values is.
    if (preset.name.empty() && !preset.values.empty()) std::abort();
    for (const PresetSnapshot::Entry& e : preset.values) {
        const ParameterSpec* spec = findParameterSpec(e.id);
        if (!spec || !spec->inPreset || !(e.value >= 0.0 && e.value <= 1.0)) std::abort();
    }

    Bytes again = writeControllerState(uiSize, preset);
    UiSizeState backSize;
    if (!readUiSizeFromState(again.data(), again.size(), kControllerStateMagic, kChunkContainerMagic, kUiszChunkId,
                             backSize))
        std::abort();
    // The scale may differ by up to 1e-9 after the round trip; mode, width, height and the preset
    // values must come back exactly.
    if (backSize.mode != uiSize.mode || std::fabs(backSize.scale - uiSize.scale) > 1e-9 ||
        backSize.width != uiSize.width || backSize.height != uiSize.height)
        std::abort();
    PresetSnapshot back = readPresetSnapshotFromState(again.data(), again.size());
    if (back.name != preset.name || back.values.size() != preset.values.size()) std::abort();
    for (std::size_t i = 0; i < back.values.size(); ++i)
        if (back.values[i].id != preset.values[i].id || back.values[i].value != preset.values[i].value) std::abort();

    PellionVBController& c = pvbfuzz::sharedController();
    // Copied before setState, because the controller still holds the size from earlier inputs and
    // must keep it when this input has none.
    const UiSizeState sizeBefore = getUiSizeState(&c);
    auto in = owned(new pvbhost::MemoryStream(std::vector<uint8>(data, data + size)));
    if (c.setState(in) != kResultOk) std::abort();
    auto out = owned(new pvbhost::MemoryStream);
    if (c.getState(out) != kResultOk) std::abort();
    // Only the size falls back to the earlier one. The preset is always the one just read, so an
    // input without a preset clears the old one.
    if (out->bytes() != writeControllerState(sizeRead ? uiSize : sizeBefore, preset)) std::abort();
    return 0;
}
