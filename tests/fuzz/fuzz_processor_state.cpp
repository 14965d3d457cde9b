#include <cmath>
#include <cstdlib>

#include "plugin/settings_mapping.h"
#include "plugin/state_format.h"

using namespace PellionVB;

// Any bytes: refused with nothing changed, or accepted with all 43 values in 0..1; an accepted
// state written back and read again gives the same values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParameterValues values;
    values.fill(-1.0f);
    VbDsp::ImpulseSelection selection{5, 5, "untouched"};
    if (!readProcessorState(data, size, values, &selection)) {
        for (float v : values)
            if (v != -1.0f) std::abort();
        if (selection.kind != 5 || selection.path != "untouched") std::abort();
        return 0;
    }
    for (float v : values)
        if (!(v >= 0.0f && v <= 1.0f)) std::abort();
    if (selection.kind < 0 || selection.kind > 2 || selection.path.size() > VbDsp::ImpulseSelection::kMaxPathBytes)
        std::abort();

    Bytes again = writeProcessorState(values, &selection);
    ParameterValues back;
    VbDsp::ImpulseSelection backSelection;
    if (!readProcessorState(again.data(), again.size(), back, &backSelection)) std::abort();
    if (back != values) std::abort();
    if (selection.kind != 0 && !(backSelection == selection)) std::abort();
    return 0;
}
