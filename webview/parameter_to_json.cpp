/*
 * Builds the JSON object that describes one parameter to the page, converting SDK values to plain
 * numbers and UTF-8 strings. The parameter must not be null, and nothing in it is changed.
 */
#include "webview/parameter_to_json.h"

#include "public.sdk/source/vst/utility/stringconvert.h"

namespace webbridge {

using nlohmann::json;
using namespace Steinberg;
using namespace Steinberg::Vst;

json ParameterToJson(Parameter* parameter) {
    const ParameterInfo& info = parameter->getInfo();
    // Holds one number per element of the fixed array, without stopping at a terminator: "dB"
    // starts with 100, 66, 0.
    json units = json::array();
    // The units field as stored, zeros and all.
    for (TChar unit : info.units) units.push_back(static_cast<uint16>(unit));
    json object = {
        {"info",
         {{"defaultNormalizedValue", static_cast<double>(info.defaultNormalizedValue)},
          {"flags", static_cast<int32>(info.flags)},
          {"id", static_cast<uint32>(info.id)},
          {"shortTitle", StringConvert::convert(info.shortTitle, 128)},
          {"stepCount", static_cast<int32>(info.stepCount)},
          {"title", StringConvert::convert(info.title, 128)},
          {"units", std::move(units)}}},
        {"normalized", static_cast<double>(parameter->getNormalized())},
        {"precision", static_cast<int32>(parameter->getPrecision())},
        {"unitID", static_cast<int32>(parameter->getUnitID())},
    };
    // The second argument includes base classes, so classes derived from RangeParameter count too.
    // This check is what makes the static_cast below valid; other parameters get no min or max.
    const bool isRange = parameter->isTypeOf(RangeParameter::getFClassID(), true);
    object["isRangeParameter"] = isRange;
    if (isRange) {
        auto* range = static_cast<RangeParameter*>(parameter);
        object["min"] = static_cast<double>(range->getMin());
        object["max"] = static_cast<double>(range->getMax());
    }
    return object;
}

}
