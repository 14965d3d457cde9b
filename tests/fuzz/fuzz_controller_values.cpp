// Host parameter values and typed text through the controller: every value it keeps or converts typed text to
// is in 0..1, never NaN; texts are terminated; conversions of any double neither crash nor overflow.
#include <cmath>
#include <cstdlib>
#include <string>

#include "fuzz_bytes.h"
#include "plugin/parameter_table.h"
#include "shared_controller.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

// Each round takes an operation byte and a pick byte, then whatever the operation needs. A round
// uses up at least one byte, so the loop ends, and missing bytes read as zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& c = pvbfuzz::sharedController();
    pvbfuzz::FuzzBytes in(data, size);
    while (!in.empty()) {
        const uint8_t op = in.byte();
        const uint8_t pick = in.byte();
        // Picks 0 to 214 spread evenly over the 43 table entries, so 100 gives entry 14. Picks 215
        // to 255 take a raw id, which need not be in the table.
        const ParamID id = pick < 43 * 5 ? PellionVB::kParameterSpecs[pick % 43].id : in.u32();
        switch (op % 6) {
        case 0:
            c.setParamNormalized(id, in.f64());
            break;
        case 1: {
            String128 text;
            // Filled without a zero, so a terminator found later must have come from the call.
            for (auto& ch : text) ch = u'#';
            if (c.getParamStringByValue(id, in.f64(), text) == kResultTrue) {
                bool terminated = false;
                for (TChar ch : text) terminated = terminated || ch == 0;
                if (!terminated) std::abort();
            }
            break;
        }
        case 2: {
            std::u16string typed;
            const std::string bytes = in.text();
            // The bytes are used twice: first as low-high pairs that reach any UTF-16 unit, lone
            // surrogates included, then one per character so plain digits and letters occur too.
            // An odd last byte is left out of the pairs.
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                typed += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
            for (char ch : bytes) typed += static_cast<char16_t>(static_cast<unsigned char>(ch));
            ParamValue v = 0.5;
            if (c.getParamValueByString(id, const_cast<TChar*>(reinterpret_cast<const TChar*>(typed.c_str())), v) ==
                    kResultTrue &&
                !(v >= 0.0 && v <= 1.0))
                std::abort();
            break;
        }
        case 3:
            c.normalizedParamToPlain(id, in.f64());
            break;
        case 4:
            c.plainParamToNormalized(id, in.f64());
            break;
        default:
            // Maps the full 32-bit range onto 0..1 with both ends included, so ordinary values are
            // tried as well as the raw doubles of case 0.
            c.setParamNormalized(id, static_cast<double>(in.u32()) / 4294967295.0);
        }
        const ParamValue kept = c.getParamNormalized(id);
        // Written as a negation so that NaN, which fails both comparisons, aborts too.
        if (!(kept >= 0.0 && kept <= 1.0)) std::abort();
    }
    return 0;
}
