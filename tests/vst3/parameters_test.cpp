/*
 * Tests how parameters map between normalized values, plain values and text, first on the
 * parameter classes alone and then through an EditController that looks them up by id. Tables of
 * cases probe the edges of steps and list slices, where truncation decides the result. The
 * recurring rules are that stored values stay within 0 to 1, that setNormalized returns true only
 * for a real change, and that text which cannot be parsed is refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "public.sdk/source/vst/utility/stringconvert.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "public.sdk/source/vst/vstparameters.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Fills the buffer with '#' first, so a toString that forgot its terminator would show up as
// trailing junk in the comparison.
std::string text(const Parameter& p, ParamValue norm) {
    String128 s;
    std::fill(std::begin(s), std::end(s), u'#');
    p.toString(norm, s);
    return StringConvert::convert(s);
}

TEST(RangeParameter, PlainValuesTextAndParsingFollowTheStepCount) {
    struct Case {
        const char* name;
        double min, max, defaultPlain;
        int32 steps;
        double norm;
        double plain;
        const char* text;
    };
    // Stepped plain values are min plus the truncated norm * (steps + 1), capped at the step
    // count: 10 + int(0.5 * 5) = 12, and 0.99 * 5 = 4.95 gives 4. At 1.0 the product is 5, so the
    // cap is what keeps it at 4. A step count of 1 scales like a continuous range and differs only
    // in its text.
    const Case cases[] = {
        {"continuous mid", 0, 100, 50, 0, 0.5, 50, "50.0000"},
        {"continuous low end", -60, 6, 0, 0, 0.0, -60, "-60.0000"},
        {"stepped truncates", 0, 4, 0, 4, 0.39, 1, "1"},  // int32(0.39*5) = 1
        {"stepped top slice", 0, 4, 0, 4, 0.99, 4, "4"},
        {"stepped one maps to last", 0, 4, 0, 4, 1.0, 4, "4"},
        {"stepped with offset", 10, 14, 10, 4, 0.5, 12, "12"},
        {"toggle off", 0, 1, 0, 1, 0.5, 0.5, "Off"},  // plain 0.5 is not above 0.5
        {"toggle on", 0, 1, 0, 1, 0.75, 0.75, "On"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RangeParameter p(u"P", 1, u"u", c.min, c.max, c.defaultPlain, c.steps);
        EXPECT_DOUBLE_EQ(p.toPlain(c.norm), c.plain);
        EXPECT_EQ(text(p, c.norm), c.text);
        // The constructor takes the default as a plain value, but the info stores it normalized:
        // 50 in 0 to 100 becomes 0.5.
        EXPECT_DOUBLE_EQ(p.getInfo().defaultNormalizedValue, p.toNormalized(c.defaultPlain));
    }
}

TEST(RangeParameter, TextRoundTripsAndClampsContinuousInput) {
    RangeParameter cont(u"Mix", 1, u"%", 0, 200, 100);
    struct Case {
        const char16_t* input;
        bool ok;
        double norm;
    };
    // On a range of 0 to 200, 50 gives 0.25. Leading blanks and a trailing unit are ignored,
    // numbers beyond the range clamp to its ends, and text without a number fails.
    const Case cases[] = {
        {u"50", true, 0.25}, {u"  150.5 %", true, 150.5 / 200}, {u"500", true, 1.0}, {u"-3", true, 0.0},
        {u"abc", false, 0}, {u"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StringConvert::convert(c.input));
        ParamValue v = -1;
        EXPECT_EQ(cont.fromString(c.input, v), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.norm);
        }
    }
    ParamValue v = -1;
    String128 s;
    // 0.3 of 200 prints as 60.00 with two decimals, which loses nothing, so parsing leads back to
    // 0.3.
    cont.setPrecision(2);
    cont.toString(0.3, s);
    EXPECT_EQ(StringConvert::convert(s), "60.00");
    ASSERT_TRUE(cont.fromString(s, v));
    EXPECT_NEAR(v, 0.3, 1e-12);

    RangeParameter stepped(u"Steps", 2, nullptr, 0, 8, 0, 8);
    ASSERT_TRUE(stepped.fromString(u"3", v));
    // Parsing divides by 8 while toPlain multiplies by 9, yet the step survives: 0.375 * 9 =
    // 3.375, which truncates to 3.
    EXPECT_DOUBLE_EQ(v, 3.0 / 8);
    stepped.toString(v, s);
    EXPECT_EQ(StringConvert::convert(s), "3");
    ASSERT_TRUE(stepped.fromString(u"99", v));  // out-of-range steps clamp like continuous input
    EXPECT_DOUBLE_EQ(v, 1.0);
    ASSERT_TRUE(stepped.fromString(u"-4", v));
    EXPECT_DOUBLE_EQ(v, 0.0);
}

TEST(StringListParameter, SlicesTruncateAndTextMatchesExactly) {
    StringListParameter p(u"Algorithm", 100);
    // The step count is the number of strings minus one, so an empty list has -1 and three strings
    // give 2.
    EXPECT_EQ(p.getInfo().stepCount, -1);
    EXPECT_EQ(p.getInfo().flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList);
    for (const char16_t* s : {u"Plate", u"Room", u"Hall"}) p.appendString(s);
    EXPECT_EQ(p.getInfo().stepCount, 2);

    struct Case {
        double norm;
        int index;
        const char* text;
    };
    // Three strings make three equal slices: 0.3333 * 3 is just under 1 and stays on index 0,
    // while a hair above one third reaches index 1. At 1.0 the index is capped at 2.
    const Case cases[] = {{0.0, 0, "Plate"},     {0.3333, 0, "Plate"}, {1.0 / 3 + 1e-9, 1, "Room"},
                          {0.6666, 1, "Room"},   {0.67, 2, "Hall"},    {1.0, 2, "Hall"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.norm);
        EXPECT_DOUBLE_EQ(p.toPlain(c.norm), c.index);
        EXPECT_EQ(text(p, c.norm), c.text);
    }
    // Index 1 of 0 to 2 gives 0.5, which lies in the middle slice and so maps back to index 1.
    EXPECT_DOUBLE_EQ(p.toNormalized(1), 0.5);
    ParamValue v = -1;
    ASSERT_TRUE(p.fromString(u"Hall", v));
    EXPECT_DOUBLE_EQ(v, 1.0);
    EXPECT_FALSE(p.fromString(u"hall", v));
    EXPECT_FALSE(p.fromString(u"Hal", v));
}

TEST(StringListParameter, OneOrNoStringsMapEverythingToZero) {
    StringListParameter none(u"L", 1);
    StringListParameter one(u"L", 2);
    one.appendString(u"Only");
    // The step counts here are -1 and 0. Dividing by them would give a negative or infinite value,
    // so both conversions must return 0 instead.
    for (StringListParameter* p : {&none, &one}) {
        EXPECT_EQ(p->toPlain(0.9), 0);
        EXPECT_EQ(p->toNormalized(3), 0);
    }
    EXPECT_EQ(text(one, 0.9), "Only");
    EXPECT_EQ(text(none, 0.9), "");
}

TEST(Parameter, ToggleTextAndClampedValue) {
    Parameter p(u"Bypass", 1, nullptr, 0.0, 1, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
    EXPECT_EQ(text(p, 1.0), "On");
    EXPECT_EQ(text(p, 0.5), "Off");
    EXPECT_TRUE(p.setNormalized(7.0));
    EXPECT_EQ(p.getNormalized(), 1.0);
    EXPECT_FALSE(p.setNormalized(1.5));  // clamps to the same value: no change
    EXPECT_TRUE(p.setNormalized(-1.0));
    EXPECT_EQ(p.getNormalized(), 0.0);
}

TEST(Parameter, TitlesAreCutAt127Units) {
    const std::u16string longTitle(200, u'x');
    Parameter p(longTitle.c_str(), 5);
    // A String128 has 128 units, and the last is kept for the terminator.
    EXPECT_EQ(std::u16string(p.getInfo().title).size(), 127u);
}

class TestController : public EditController {
public:
    TestController() {
        // Ids 10 and 11 differ from the indexes 0 and 1, so a mix-up between the two would fail
        // the test below.
        parameters.addParameter(new RangeParameter(u"Gain", 10, u"dB", -60, 6, 0));
        parameters.addParameter(u"Freeze", nullptr, 1, 0.0, ParameterInfo::kCanAutomate, 11);
    }
};

TEST(EditController, ParameterQueriesAnswerUnknownIdsLikeTheSdk) {
    auto* c = new TestController;
    ParameterInfo info{};
    EXPECT_EQ(c->getParameterCount(), 2);
    EXPECT_EQ(c->getParameterInfo(1, info), kResultTrue);
    EXPECT_EQ(info.id, 11u);
    EXPECT_EQ(c->getParameterInfo(2, info), kResultFalse);
    EXPECT_EQ(c->getParameterInfo(-1, info), kResultFalse);

    String128 s;
    EXPECT_EQ(c->getParamStringByValue(99, 0.5, s), kResultFalse);
    ParamValue v = 0;
    EXPECT_EQ(c->getParamValueByString(99, const_cast<TChar*>(u"1"), v), kResultFalse);
    EXPECT_EQ(c->setParamNormalized(99, 0.5), kResultFalse);
    // With no parameter to define a range, both conversions hand the value back as it came; even
    // 42.0 is not clamped.
    EXPECT_EQ(c->normalizedParamToPlain(99, 0.25), 0.25);
    EXPECT_EQ(c->plainParamToNormalized(99, 42.0), 42.0);
    EXPECT_EQ(c->getParamNormalized(99), 0.0);

    EXPECT_EQ(c->setParamNormalized(10, 1.5), kResultTrue);
    EXPECT_EQ(c->getParamNormalized(10), 1.0);
    // -60 + 0.5 * 66 = -27.
    EXPECT_DOUBLE_EQ(c->normalizedParamToPlain(10, 0.5), -27.0);
    // The interface takes a non-const string pointer, hence the cast on the literal.
    EXPECT_EQ(c->getParamValueByString(10, const_cast<TChar*>(u"-60"), v), kResultTrue);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(c->getParamValueByString(10, const_cast<TChar*>(u"loud"), v), kResultFalse);
    EXPECT_EQ(c->release(), 0u);
}

}  // namespace

// Values a host or a user may send that are no normalized value: NaN changes nothing, huge values clamp
// before any conversion to an index, and typed "nan" is refused.
TEST(Parameter, HostileValuesNeverEscapeTheUnitRange) {
    // Comparisons with NaN are false, so a clamp built on less-than and greater-than alone could
    // let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Parameter toggle(u"Freeze", 1, nullptr, 0.25, 1);
    RangeParameter stepped(u"Steps", 2, nullptr, 0, 10, 3, 10);
    StringListParameter list(u"Algorithm", 3);
    for (const char16_t* s : {u"Plate", u"Room", u"Hall"}) list.appendString(s);
    // A non-zero starting value, as the other two have from their defaults, shows that NaN is
    // ignored and not stored as 0.
    list.setNormalized(0.5);

    // The casts give the braced list a single element type, which the loop needs.
    for (Parameter* p : {static_cast<Parameter*>(&toggle), static_cast<Parameter*>(&stepped),
                         static_cast<Parameter*>(&list)}) {
        SCOPED_TRACE(p->getInfo().id);
        const double before = p->getNormalized();
        EXPECT_FALSE(p->setNormalized(nan));
        EXPECT_EQ(p->getNormalized(), before);
        ParamValue v = 0.5;
        EXPECT_FALSE(p->fromString(u"nan", v));
        EXPECT_EQ(v, 0.5);
    }

    struct Case {
        double norm;
        double steppedPlain;
        int listIndex;
    };
    // Converting a double that does not fit into an int is undefined, so the clamp must come
    // first: 3.36512e+60 becomes 1.0 and then step 10 or index 2. NaN, which setNormalized
    // rejects, counts as 0 in these conversions.
    const Case cases[] = {{3.36512e+60, 10, 2}, {-3.36512e+60, 0, 0}, {inf, 10, 2}, {-inf, 0, 0}, {nan, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.norm);
        EXPECT_EQ(stepped.toPlain(c.norm), c.steppedPlain);
        EXPECT_EQ(list.toPlain(c.norm), c.listIndex);
        EXPECT_EQ(text(list, c.norm), c.listIndex == 2 ? "Hall" : "Plate");
    }
}
