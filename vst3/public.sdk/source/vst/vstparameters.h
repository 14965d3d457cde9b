/*
 * Models the parameters a controller shows to the host. Each Parameter holds a normalized value,
 * and its virtual conversions define what that value means as a number or as text, so a new kind
 * of parameter should keep toPlain, toNormalized, toString and fromString consistent. The
 * conversions leave the stored value alone; after construction setNormalized is the method that
 * changes it. ParameterContainer holds counted references and hands out borrowed pointers, by
 * position for enumeration and by tag for direct lookup.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace Steinberg {
namespace Vst {

// A host parameter: its info and its normalized value. Changing the value notifies the dependents.
class Parameter : public FObject {
public:
    Parameter();
    explicit Parameter(const ParameterInfo& info);
    Parameter(const TChar* title, ParamID tag, const TChar* units = nullptr, ParamValue defaultValueNormalized = 0.,
              int32 stepCount = 0, int32 flags = ParameterInfo::kCanAutomate, UnitID unitID = kRootUnitId,
              const TChar* shortTitle = nullptr);
    ~Parameter() override = default;

    virtual const ParameterInfo& getInfo() const { return info; }
    // Gives write access. The container indexes a parameter by the id it has when added, so
    // changing info.id afterwards leaves getParameter looking under the old tag until a removal
    // rebuilds the index.
    virtual ParameterInfo& getInfo() { return info; }

    virtual void setUnitID(UnitID id) { info.unitId = id; }
    virtual UnitID getUnitID() { return info.unitId; }

    virtual ParamValue getNormalized() const { return valueNormalized; }
    // Clamps to [0, 1]; true and a change notification when the value changed.
    virtual bool setNormalized(ParamValue v);

    // Formats the value passed in, not the stored one, so text can be had for any position without
    // moving the parameter.
    virtual void toString(ParamValue valueNormalized, String128 string) const;
    virtual bool fromString(const TChar* string, ParamValue& valueNormalized) const;
    virtual ParamValue toPlain(ParamValue valueNormalized) const { return valueNormalized; }
    virtual ParamValue toNormalized(ParamValue plainValue) const { return plainValue; }

    virtual int32 getPrecision() const { return precision; }
    // Sets the digits after the decimal point when toString prints a float; On/Off, whole-step and
    // list texts ignore it.
    virtual void setPrecision(int32 val) { precision = val; }

    OBJ_METHODS(Parameter, FObject)

protected:
    ParameterInfo info;
    ParamValue valueNormalized = 0.;
    int32 precision = 4;
};

// A parameter with a plain range; with stepCount > 1 the plain values are whole steps from min.
class RangeParameter : public Parameter {
public:
    RangeParameter(const ParameterInfo& paramInfo, ParamValue min, ParamValue max);
    RangeParameter(const TChar* title, ParamID tag, const TChar* units = nullptr, ParamValue minPlain = 0.,
                   ParamValue maxPlain = 1., ParamValue defaultValuePlain = 0., int32 stepCount = 0,
                   int32 flags = ParameterInfo::kCanAutomate, UnitID unitID = kRootUnitId,
                   const TChar* shortTitle = nullptr);

    virtual ParamValue getMin() const { return minPlain; }
    // Moving an end of the range keeps the stored normalized value, so its plain meaning shifts.
    // In a stepless range of 0 to 10 at 0.5, setMax(20) turns plain 5 into 10.
    virtual void setMin(ParamValue value) { minPlain = value; }
    virtual ParamValue getMax() const { return maxPlain; }
    virtual void setMax(ParamValue value) { maxPlain = value; }

    void toString(ParamValue valueNormalized, String128 string) const override;
    bool fromString(const TChar* string, ParamValue& valueNormalized) const override;
    ParamValue toPlain(ParamValue valueNormalized) const override;
    ParamValue toNormalized(ParamValue plainValue) const override;

    OBJ_METHODS(RangeParameter, Parameter)

protected:
    ParamValue minPlain;
    // With stepCount above 1 this only limits parsed text; the conversions use minPlain and
    // stepCount, and the top step is minPlain + stepCount.
    ParamValue maxPlain;
};

// A list parameter: N strings split [0, 1] into N equal slices.
class StringListParameter : public Parameter {
public:
    // Takes stepCount as given, and appendString adds one for each string, so paramInfo has to
    // carry -1 for the slices to match the list.
    StringListParameter(const ParameterInfo& paramInfo);
    StringListParameter(const TChar* title, ParamID tag, const TChar* units = nullptr,
                        int32 flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList,
                        UnitID unitID = kRootUnitId, const TChar* shortTitle = nullptr);

    virtual void appendString(const TChar* string);
    // Changes the text only; stepCount and the stored value stay as they are.
    virtual bool replaceString(int32 index, const TChar* string);

    void toString(ParamValue valueNormalized, String128 string) const override;
    bool fromString(const TChar* string, ParamValue& valueNormalized) const override;
    ParamValue toPlain(ParamValue valueNormalized) const override;
    ParamValue toNormalized(ParamValue plainValue) const override;

    OBJ_METHODS(StringListParameter, Parameter)

protected:
    std::vector<std::u16string> strings;
};

// Owns the parameters of a controller, in registration order.
class ParameterContainer {
public:
    ParameterContainer() = default;
    ParameterContainer(const ParameterContainer&) = delete;
    ParameterContainer& operator=(const ParameterContainer&) = delete;

    // Only reserves capacity; adding parameters works without it.
    void init(int32 initialSize = 10) { params.reserve(size_t(initialSize)); }

    // Takes over the caller's reference.
    Parameter* addParameter(Parameter* p);
    Parameter* addParameter(const ParameterInfo& info);
    // The tag must be zero or more; a negative one, the default included, adds nothing and returns
    // null.
    Parameter* addParameter(const TChar* title, const TChar* units = nullptr, int32 stepCount = 0,
                            ParamValue defaultValueNormalized = 0., int32 flags = ParameterInfo::kCanAutomate,
                            int32 tag = -1, UnitID unitID = kRootUnitId, const TChar* shortTitle = nullptr);

    int32 getParameterCount() const { return static_cast<int32>(params.size()); }
    Parameter* getParameterByIndex(int32 index) const {
        return index >= 0 && index < getParameterCount() ? params[size_t(index)].get() : nullptr;
    }
    Parameter* getParameter(ParamID tag) const;
    bool removeParameter(ParamID tag);
    void removeAll() {
        params.clear();
        id2index.clear();
    }

private:
    std::vector<IPtr<Parameter>> params;
    // Maps a tag to its position in params, so it has to be updated whenever positions change.
    std::map<ParamID, size_t> id2index;
};

}  // namespace Vst
}  // namespace Steinberg
