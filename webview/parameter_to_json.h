#pragma once
#include <nlohmann/json.hpp>

#include "public.sdk/source/vst/vstparameters.h"

namespace webbridge {

// The page's description of one parameter: its info, current normalized value, precision, unit and,
// for range parameters, the plain range.
nlohmann::json ParameterToJson(Steinberg::Vst::Parameter* parameter);

}
