// ui-size.txt lines: an accepted line always gives a normalised state that formats and parses back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugin/ui_size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace PellionVB;
    const std::string line(reinterpret_cast<const char*>(data), size);
    // Marker values that show whether a refused line wrote to any of the four fields.
    UiSizeState state{9, -1.0, -1, -1};
    if (!parseUiSizeText(line, state)) {
        if (state.mode != 9 || state.scale != -1.0 || state.width != -1 || state.height != -1) std::abort();
        return 0;
    }
    const UiSizeState n = normalizeUiSizeState(state);
    // Normalising an accepted state has to change nothing, so a limit added to
    // normalizeUiSizeState but not applied by the parser aborts here.
    if (n.mode != state.mode || n.scale != state.scale || n.width != state.width || n.height != state.height)
        std::abort();
    UiSizeState back;
    // Parsed into a fresh state, so nothing carries over from the first parse.
    if (!parseUiSizeText(formatUiSizeText(state), back)) std::abort();
    if (back.mode != state.mode || back.scale != state.scale || back.width != state.width || back.height != state.height)
        std::abort();
    return 0;
}
