#pragma once
#include "plugin/parameter_table.h"
#include "public.sdk/source/vst/vstparameters.h"

namespace PellionVB {

// A range parameter whose plain values follow its table row's mapping instead of a straight line.
class MappedRangeParameter : public Steinberg::Vst::RangeParameter {
public:
    MappedRangeParameter(const ParameterSpec& spec, Steinberg::int32 flags);
    ~MappedRangeParameter() override;

    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue valueNormalized) const override;
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plainValue) const override;

private:
    ParameterMapping mapToPlain;
    ParameterMapping mapToNormalized;
};

// Adds the host parameters in table order.
void registerParameters(Steinberg::Vst::ParameterContainer& parameters);

}
