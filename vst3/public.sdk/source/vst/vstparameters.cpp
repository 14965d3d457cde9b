/*
 * Converts parameter values between the host's 0 to 1 scale, plain values and text, and keeps
 * parameters findable by position and by tag. Only the normalized value is stored; plain values
 * and strings are computed on demand. Range parameters with more than one step and string lists
 * cut the unit range into stepCount + 1 equal slices when reading and return step / stepCount when
 * writing, so a step survives the round trip. The container pairs a vector for order with a map
 * from tag to vector index, and changes must keep the two in step.
 */
#include "public.sdk/source/vst/vstparameters.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "public.sdk/source/vst/utility/stringconvert.h"

namespace Steinberg {
namespace Vst {

namespace {

// Into 0..1; NaN gives 0.
ParamValue clampUnit(ParamValue v) { return v > 1.0 ? 1.0 : (v >= 0.0 ? v : 0.0); }

void assign128(String128 dst, const TChar* src) {
    std::memset(dst, 0, sizeof(String128));
    if (!src) return;
    for (int i = 0; i < 127 && src[i]; ++i) dst[i] = src[i];
}

void asciiTo128(String128 dst, const char* text) {
    std::memset(dst, 0, sizeof(String128));
    // Going through unsigned char keeps a byte above 127 from being sign-extended into a different
    // character.
    for (int i = 0; i < 127 && text[i]; ++i) dst[i] = static_cast<TChar>(static_cast<unsigned char>(text[i]));
}

void printFloat(String128 dst, double value, int32 precision) {
    char text[128];
    // Very large values can need more digits than the buffer holds; snprintf then cuts the text
    // and still terminates it. A negative result means failure and gives an empty string.
    if (std::snprintf(text, sizeof text, "%.*lf", static_cast<int>(precision), value) < 0) text[0] = 0;
    asciiTo128(dst, text);
}

bool scanFloat(const TChar* string, double& value) {
    if (!string) return false;
    const std::string text = StringConvert::convert(string);
    // Reads a leading number and ignores what follows, so "3.5 dB" gives 3.5, while text that
    // starts with a word such as "loud" fails.
    return std::sscanf(text.c_str(), "%lf", &value) == 1;
}

bool scanInt(const TChar* string, int64& value) {
    if (!string) return false;
    const std::string text = StringConvert::convert(string);
    // The %lld format demands a long long, which int64 need not be. Input such as 7.9 stops at the
    // point and gives 7.
    long long v = 0;
    if (std::sscanf(text.c_str(), "%lld", &v) != 1) return false;
    value = v;
    return true;
}

}  // namespace

Parameter::Parameter() { std::memset(&info, 0, sizeof(info)); }

Parameter::Parameter(const ParameterInfo& paramInfo) : info(paramInfo), valueNormalized(paramInfo.defaultNormalizedValue) {}

Parameter::Parameter(const TChar* title, ParamID tag, const TChar* units, ParamValue defaultValueNormalized,
                     int32 stepCount, int32 flags, UnitID unitID, const TChar* shortTitle) {
    std::memset(&info, 0, sizeof(info));
    assign128(info.title, title);
    assign128(info.units, units);
    assign128(info.shortTitle, shortTitle);
    info.stepCount = stepCount;
    info.defaultNormalizedValue = valueNormalized = defaultValueNormalized;
    info.flags = flags;
    info.id = tag;
    info.unitId = unitID;
}

bool Parameter::setNormalized(ParamValue v) {
    // Rejected before the clamp, which would turn NaN into 0 and so reset the parameter.
    if (std::isnan(v)) return false;
    v = clampUnit(v);
    if (v != valueNormalized) {
        // Stored before changed(), so dependents that read the value back get the new one. At 1.0,
        // a request for 1.5 clamps to 1.0, matches, and notifies nobody.
        valueNormalized = v;
        changed();
        return true;
    }
    return false;
}

void Parameter::toString(ParamValue normValue, String128 string) const {
    if (info.stepCount == 1)
        asciiTo128(string, normValue > 0.5 ? "On" : "Off");
    else
        printFloat(string, normValue, precision);
}

bool Parameter::fromString(const TChar* string, ParamValue& normValue) const {
    double v;
    if (!scanFloat(string, v) || std::isnan(v)) return false;
    normValue = clampUnit(v);
    return true;
}

RangeParameter::RangeParameter(const ParameterInfo& paramInfo, ParamValue min, ParamValue max)
    : Parameter(paramInfo), minPlain(min), maxPlain(max) {}

RangeParameter::RangeParameter(const TChar* title, ParamID tag, const TChar* units, ParamValue min, ParamValue max,
                               ParamValue defaultValuePlain, int32 stepCount, int32 flags, UnitID unitID,
                               const TChar* shortTitle)
    : Parameter(title, tag, units, 0., stepCount, flags, unitID, shortTitle), minPlain(min), maxPlain(max) {
    // Set here and not through the base constructor because the conversion needs minPlain and
    // maxPlain, which are initialized after the base. For a stepless range of 20 to 120, a default
    // of 45 becomes 25 / 100 = 0.25.
    info.defaultNormalizedValue = valueNormalized = RangeParameter::toNormalized(defaultValuePlain);
}

ParamValue RangeParameter::toPlain(ParamValue normValue) const {
    // With minPlain 10 and stepCount 10, 0.25 * 11 = 2.75 is cut to 2 and gives 12. At 1.0 the
    // product is 11, one past the last step, so Min brings it back to 10 and the result is 20.
    if (info.stepCount > 1)
        return minPlain + Min(info.stepCount, static_cast<int32>(clampUnit(normValue) * (info.stepCount + 1)));
    return minPlain + normValue * (maxPlain - minPlain);
}

ParamValue RangeParameter::toNormalized(ParamValue plainValue) const {
    // Steps are one plain unit apart, so the divisor is stepCount: with minPlain 10 and stepCount
    // 10, plain 12 gives 0.2.
    if (info.stepCount > 1) return (plainValue - minPlain) / info.stepCount;
    return (plainValue - minPlain) / (maxPlain - minPlain);
}

void RangeParameter::toString(ParamValue normValue, String128 string) const {
    const ParamValue plain = toPlain(normValue);
    if (info.stepCount > 1) {
        char text[32];
        std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64>(plain));
        asciiTo128(string, text);
    } else if (info.stepCount == 1) {
        asciiTo128(string, plain > 0.5 ? "On" : "Off");
    } else {
        printFloat(string, plain, precision);
    }
}

bool RangeParameter::fromString(const TChar* string, ParamValue& normValue) const {
    double plain;
    if (info.stepCount > 1) {
        int64 whole;
        if (!scanInt(string, whole)) return false;
        plain = static_cast<ParamValue>(whole);
    } else if (!scanFloat(string, plain) || std::isnan(plain)) {
        return false;
    }
    // Numbers outside the range land on the nearest end instead of failing.
    if (plain > maxPlain) plain = maxPlain;
    if (plain < minPlain) plain = minPlain;
    normValue = toNormalized(plain);
    return true;
}

StringListParameter::StringListParameter(const ParameterInfo& paramInfo) : Parameter(paramInfo) {}

// stepCount starts at -1, so that after N calls to appendString it is N - 1, the index of the last
// string.
StringListParameter::StringListParameter(const TChar* title, ParamID tag, const TChar* units, int32 flags,
                                         UnitID unitID, const TChar* shortTitle)
    : Parameter(title, tag, units, 0., -1, flags, unitID, shortTitle) {}

void StringListParameter::appendString(const TChar* string) {
    strings.emplace_back(string ? string : u"");
    info.stepCount++;
}

bool StringListParameter::replaceString(int32 index, const TChar* string) {
    if (index < 0 || index >= static_cast<int32>(strings.size())) return false;
    strings[size_t(index)] = string ? string : u"";
    return true;
}

ParamValue StringListParameter::toPlain(ParamValue normValue) const {
    if (info.stepCount <= 0) return 0;
    // Three strings give stepCount 2: 0.5 * 3 = 1.5 selects index 1, and 1.0 * 3 = 3 is held at
    // index 2.
    return Min(info.stepCount, static_cast<int32>(clampUnit(normValue) * (info.stepCount + 1)));
}

ParamValue StringListParameter::toNormalized(ParamValue plainValue) const {
    if (info.stepCount <= 0) return 0;
    return plainValue / static_cast<ParamValue>(info.stepCount);
}

void StringListParameter::toString(ParamValue normValue, String128 string) const {
    const int32 index = static_cast<int32>(toPlain(normValue));
    // An empty list still yields index 0, and a stepCount taken from a caller's ParameterInfo can
    // exceed the list, so the index is checked before use.
    if (index >= 0 && index < static_cast<int32>(strings.size()))
        assign128(string, strings[size_t(index)].c_str());
    else
        string[0] = 0;
}

bool StringListParameter::fromString(const TChar* string, ParamValue& normValue) const {
    if (!string) return false;
    for (size_t i = 0; i < strings.size(); ++i) {
        // The comparison is exact, and with duplicate strings the first one wins.
        if (strings[i] == string) {
            normValue = toNormalized(static_cast<ParamValue>(i));
            return true;
        }
    }
    return false;
}

Parameter* ParameterContainer::addParameter(Parameter* p) {
    if (!p) return nullptr;
    // The size before the push is the index the new entry will get. A repeated tag redirects
    // lookup to the newcomer, while the older parameter stays reachable by index.
    id2index[p->getInfo().id] = params.size();
    params.push_back(IPtr<Parameter>(p, false));
    return p;
}

Parameter* ParameterContainer::addParameter(const ParameterInfo& info) { return addParameter(new Parameter(info)); }

Parameter* ParameterContainer::addParameter(const TChar* title, const TChar* units, int32 stepCount,
                                            ParamValue defaultValueNormalized, int32 flags, int32 tag, UnitID unitID,
                                            const TChar* shortTitle) {
    if (tag < 0) return nullptr;
    return addParameter(new Parameter(title, static_cast<ParamID>(tag), units, defaultValueNormalized, stepCount,
                                      flags, unitID, shortTitle));
}

Parameter* ParameterContainer::getParameter(ParamID tag) const {
    auto it = id2index.find(tag);
    return it == id2index.end() ? nullptr : params[it->second].get();
}

bool ParameterContainer::removeParameter(ParamID tag) {
    auto it = id2index.find(tag);
    if (it == id2index.end()) return false;
    params.erase(params.begin() + static_cast<std::ptrdiff_t>(it->second));
    id2index.clear();
    // Erasing shifts later parameters down by one, so the indices are rebuilt: after removing
    // index 1 of 3, the old index 2 is now 1.
    for (size_t i = 0; i < params.size(); ++i) id2index[params[i]->getInfo().id] = i;
    return true;
}

}  // namespace Vst
}  // namespace Steinberg
