#include <cstdlib>

#include "plugin/parameter_table.h"
#include "plugin/state_format.h"

using namespace PellionVB;

// The controller's reading of a processor state: refused with no value handed over, or all 43
// values handed over once each, in table order, within 0..1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::size_t calls = 0;
    bool ordered = true;
    VbDsp::ImpulseSelection selection{5, 5, "untouched"};
    const bool accepted = decodeProcessorState(
        data, size,
        [&](uint32_t id, double value) {
            if (calls >= kParameterCount || kParameterSpecs[calls].id != id || !(value >= 0.0 && value <= 1.0))
                ordered = false;
            ++calls;
        },
        &selection);
    if (!ordered) std::abort();
    if (!accepted) {
        if (calls != 0 || selection.kind != 5 || selection.path != "untouched") std::abort();
        return 0;
    }
    if (calls != kParameterCount) std::abort();
    if (selection.kind < 0 || selection.kind > 2 || selection.path.size() > VbDsp::ImpulseSelection::kMaxPathBytes)
        std::abort();
    return 0;
}
