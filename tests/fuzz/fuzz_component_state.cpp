/*
 * Feeds the same bytes to the state decoder directly and then, as a stream, to the shared
 * controller. Both must agree on whether the bytes are accepted, and after an accepted state the
 * controller's parameters must match those of readProcessorState. The controller lives on between
 * inputs, so its selection is noted before each load.
 */
#include <cstdlib>

#include "plugin/controller.h"
#include "plugin/parameter_table.h"
#include "plugin/state_format.h"
#include "shared_controller.h"
#include "tools/host/memory_stream.h"

using namespace PellionVB;
using namespace Steinberg;

// The controller's reading of a processor state: the decoder hands over all 43 values once each in
// table order, or none for refused bytes; the controller then holds what the processor would.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::size_t calls = 0;
    bool ordered = true;
    // Kind 5 lies outside the 0 to 2 a controller may hold, so any write to a refused selection
    // shows up.
    VbDsp::ImpulseSelection selection{5, 5, "untouched"};
    const bool accepted = decodeProcessorState(
        data, size,
        [&](uint32_t id, double value) {
            // The count is tested first to keep the table index in range, and the negated
            // comparison also catches NaN.
            if (calls >= kParameterCount || kParameterSpecs[calls].id != id || !(value >= 0.0 && value <= 1.0))
                ordered = false;
            ++calls;
        },
        &selection);
    if (!ordered) std::abort();
    if (!accepted && (calls != 0 || selection.kind != 5 || selection.path != "untouched")) std::abort();
    if (accepted && calls != kParameterCount) std::abort();

    PellionVBController& c = pvbfuzz::sharedController();
    const VbDsp::ImpulseSelection before = c.getImpulseSelection();
    auto stream = owned(new pvbhost::MemoryStream(std::vector<uint8>(data, data + size)));
    const tresult result = c.setComponentState(stream);
    if ((result == kResultOk) != accepted) std::abort();
    if (!accepted) {
        if (!(c.getImpulseSelection() == before)) std::abort();
        return 0;
    }
    ParameterValues expected{};
    readProcessorState(data, size, expected, nullptr);
    // Compared as floats, the precision in which the expected values are kept.
    for (std::size_t i = 0; i < kParameterCount; ++i)
        if (static_cast<float>(c.getParamNormalized(kParameterSpecs[i].id)) != expected[i]) std::abort();
    const VbDsp::ImpulseSelection now = c.getImpulseSelection();
    if (now.kind < 0 || now.kind > 2 || now.path.size() > VbDsp::ImpulseSelection::kMaxPathBytes) std::abort();
    return 0;
}
