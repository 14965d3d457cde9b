#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "plugin/parameter_table.h"
#include "plugin/text_preset.h"

// Any bytes: the parser never fails hard, and every value it keeps is a known preset id in 0..1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    PellionVB::TextPreset p;
    if (PellionVB::parseTextPreset(in, p)) {
        for (const auto& e : p.values) {
            const auto* spec = PellionVB::findParameterSpec(e.id);
            if (!spec || !spec->inPreset || !(e.value >= 0.0 && e.value <= 1.0)) __builtin_trap();
        }
        if (p.impulse.path.size() > 4096) __builtin_trap();
    }
    return 0;
}
