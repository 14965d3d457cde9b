/*
 * Registers the parameter table in a VST 3 ParameterContainer and checks what a host would read
 * back from it. Each test fills a container of its own, so no state passes between them. The first
 * walks the container by index beside kParameterSpecs and compares ids, texts, flags, steps and
 * defaults. The second looks parameters up by id and follows the text both ways, from normalized
 * value to display and from typed text back to normalized.
 */
#include "plugin/parameter_registration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "public.sdk/source/vst/utility/stringconvert.h"

using namespace PellionVB;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Formats the value passed in, not the one the parameter holds, so a single container serves all
// the cases.
std::string text(const Parameter& p, ParamValue normalized) {
    String128 s{};
    p.toString(normalized, s);
    return StringConvert::convert(s);
}

std::string ascii(const TChar* s) { return StringConvert::convert(s); }

}

TEST(ParameterRegistration, RegistersEveryRowInTableOrder) {
    ParameterContainer parameters;
    registerParameters(parameters);
    ASSERT_EQ(parameters.getParameterCount(), static_cast<int32>(kParameterCount));
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const ParameterSpec& spec = kParameterSpecs[i];
        SCOPED_TRACE(spec.title);
        Parameter* p = parameters.getParameterByIndex(static_cast<int32>(i));
        ASSERT_NE(p, nullptr);
        const ParameterInfo& info = p->getInfo();
        EXPECT_EQ(info.id, spec.id);
        EXPECT_EQ(ascii(info.title), spec.title);
        EXPECT_EQ(ascii(info.units), spec.kind == ParameterKind::Range ? spec.units : "");
        EXPECT_EQ(ascii(info.shortTitle), "");
        EXPECT_EQ(info.unitId, kRootUnitId);
        EXPECT_EQ((info.flags & ParameterInfo::kCanAutomate) != 0, spec.canAutomate);
        EXPECT_EQ((info.flags & ParameterInfo::kIsBypass) != 0, spec.isBypass);
        EXPECT_EQ((info.flags & ParameterInfo::kIsList) != 0, spec.kind == ParameterKind::List);
        // VST 3 counts steps between values, with 0 for a continuous parameter. A toggle has one
        // step, and a list one fewer than its items, so eight algorithms give 7.
        int32 steps = spec.kind == ParameterKind::Range ? 0
                      : spec.kind == ParameterKind::Toggle ? 1
                                                          : static_cast<int32>(spec.itemCount) - 1;
        EXPECT_EQ(info.stepCount, steps);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, defaultNormalized(spec));
        // The current value must start at the default too, not only the default announced in the
        // info.
        EXPECT_DOUBLE_EQ(p->getNormalized(), defaultNormalized(spec));
    }
}

TEST(ParameterRegistration, HostTextFollowsTheMappedPlainValues) {
    ParameterContainer parameters;
    registerParameters(parameters);
    struct Case {
        uint32_t id;
        double normalized;
        const char* shown;
    };
    // The inputs are the mappings solved by hand. Decay runs from 0.1 to 20 s, so 1.8 s sits at
    // log(1.8 / 0.1) / log(20 / 0.1). Predelay squares its input, so sqrt(0.036) gives 0.036 * 500
    // = 18 ms. Output spans 36 dB from -24, so 2/3 lands on 0 dB. Shimmer Pitch 0.6 is step 3 of
    // 5.
    const Case cases[] = {
        {ParamId::kDecay, std::log(18.0) / std::log(200.0), "1.80"},
        {ParamId::kDecay, 1.0, "20.00"},
        {ParamId::kPredelay, std::sqrt(0.036), "18.0"},
        {ParamId::kMix, 0.4, "40"},
        {ParamId::kOutput, 2.0 / 3.0, "0.0"},
        {ParamId::kGateShape, 24.0 / 42.0, "0.0"},
        {ParamId::kLowFreq, 0.0, "50"},
        {ParamId::kAlgorithm, 2.0 / 7.0, "Hall"},
        {ParamId::kAlgorithm, 1.0, "Convolution"},
        {ParamId::kWallMaterial, 2.0 / 7.0, "Plaster"},
        {ParamId::kShimmerPitch, 0.6, "+12"},
        {ParamId::kFreeze, 1.0, "On"},
        {ParamId::kBypass, 0.0, "Off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Parameter* p = parameters.getParameter(c.id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(text(*p, c.normalized), c.shown);
    }

    // Typed text goes through the same mapping back to a normalized value.
    struct Typed {
        uint32_t id;
        const char16_t* typed;
        double normalized;
    };
    // 50 s lies above the 20 s top and clamps to 1. For Predelay, 125 ms is a quarter of 500 and
    // the square root makes it 0.5. Room is item 1 of 7 steps.
    const Typed typed[] = {
        {ParamId::kDecay, u"1.8", std::log(18.0) / std::log(200.0)},
        {ParamId::kDecay, u"50", 1.0},
        {ParamId::kPredelay, u"125", 0.5},
        {ParamId::kDuckRelease, u"150", std::log(15.0) / std::log(200.0)},
        {ParamId::kAlgorithm, u"Room", 1.0 / 7.0},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(StringConvert::convert(t.typed));
        // Starts outside the normalized range, so a conversion that reports success without
        // writing a value still fails the comparison.
        ParamValue v = -1;
        ASSERT_TRUE(parameters.getParameter(t.id)->fromString(reinterpret_cast<const TChar*>(t.typed), v));
        EXPECT_NEAR(v, t.normalized, 1e-12);
    }
}
