/*
 * Builds one VST 3 parameter for each row of kParameterSpecs and adds it to the container. Range
 * rows get a MappedRangeParameter that converts with the row's own mapping functions, while
 * toggles and lists use the library's types. Normalized defaults come from defaultNormalized for
 * each kind.
 */
#include "plugin/parameter_registration.h"

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace PellionVB {
namespace {

// ASCII into a 128-unit string, cut at 127 characters.
struct Text128 {
    // Zero-filled, so a text cut at 127 characters still ends in a terminator and a null pointer
    // gives an empty string.
    String128 text{};
    explicit Text128(const char* ascii) {
        // The step through unsigned char avoids sign extension: byte 0xE9 becomes 0x00E9, not
        // 0xFFE9.
        for (int i = 0; i < 127 && ascii && ascii[i]; ++i) text[i] = static_cast<TChar>(static_cast<unsigned char>(ascii[i]));
    }
};

}

MappedRangeParameter::MappedRangeParameter(const ParameterSpec& spec, int32 flags)
    : RangeParameter(Text128(spec.title).text, spec.id, Text128(spec.units).text, spec.min, spec.max,
                     spec.defaultValue, 0, flags, kRootUnitId, nullptr),
      mapToPlain(spec.toPlain),
      mapToNormalized(spec.toNormalized) {}

MappedRangeParameter::~MappedRangeParameter() = default;

ParamValue MappedRangeParameter::toPlain(ParamValue valueNormalized) const { return mapToPlain(valueNormalized); }

ParamValue MappedRangeParameter::toNormalized(ParamValue plainValue) const { return mapToNormalized(plainValue); }

void registerParameters(ParameterContainer& parameters) {
    for (const ParameterSpec& spec : kParameterSpecs) {
        int32 flags = spec.canAutomate ? ParameterInfo::kCanAutomate : 0;
        if (spec.isBypass) flags |= ParameterInfo::kIsBypass;
        const double normalized = defaultNormalized(spec);
        switch (spec.kind) {
        case ParameterKind::Range: {
            auto* p = new MappedRangeParameter(spec, flags);
            // Virtual calls made in the base constructor do not reach the overrides, so its
            // default follows a straight line. Decay's 1.8 s would sit near 0.085 instead of
            // 0.545, hence default and current value are both set again here.
            p->getInfo().defaultNormalizedValue = normalized;
            p->setNormalized(normalized);
            p->setPrecision(static_cast<int32>(spec.precision));
            // The container takes ownership of the new parameter.
            parameters.addParameter(p);
            break;
        }
        case ParameterKind::Toggle:
            // A step count of 1 makes this a two-state switch.
            parameters.addParameter(Text128(spec.title).text, nullptr, 1, normalized, flags,
                                    static_cast<int32>(spec.id), kRootUnitId, nullptr);
            break;
        case ParameterKind::List: {
            auto* p = new StringListParameter(Text128(spec.title).text, spec.id, nullptr,
                                              flags | ParameterInfo::kIsList, kRootUnitId, nullptr);
            // Each appended string raises the step count, so six items end at 5 steps, matching
            // the index / (count - 1) scale of defaultNormalized.
            for (uint32_t i = 0; i < spec.itemCount; ++i) p->appendString(Text128(spec.items[i]).text);
            p->getInfo().defaultNormalizedValue = normalized;
            p->setNormalized(normalized);
            parameters.addParameter(p);
            break;
        }
        }
    }
}

}
