/*
 * Lets a caller pass a view its content scale as a float factor, through an interface with its own
 * ID.
 */
#pragma once

#include "../base/funknown.h"

namespace Steinberg {

class IPlugViewContentScaleSupport : public FUnknown {
public:
    using ScaleFactor = float;

    virtual tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IPlugViewContentScaleSupport, 0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F)

}  // namespace Steinberg
