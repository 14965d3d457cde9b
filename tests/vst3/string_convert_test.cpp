/*
 * Checks conversion between UTF-8 and UTF-16 in both directions: well-formed text must survive the
 * round trip, malformed text must turn into U+FFFD, and the fixed String128 buffer must cut long
 * text on a character boundary.
 */
#include <gtest/gtest.h>

#include <string>

#include "public.sdk/source/vst/utility/stringconvert.h"

using namespace Steinberg::Vst;

namespace {

TEST(StringConvert, Utf8AndUtf16RoundTrip) {
    struct Case {
        const char* utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"", u""},
        {"PellionVB", u"PellionVB"},
        {"H\xC3\xA4ll", u"H\u00E4ll"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x8E\xB9", u"\U0001F3B9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(StringConvert::convert(std::string(c.utf8)), c.utf16);
        EXPECT_EQ(StringConvert::convert(c.utf16), c.utf8);
    }
}

TEST(StringConvert, InvalidInputBecomesReplacementCharacters) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"truncated sequence", "a\xE2\x82", u"a\uFFFD"},
        {"overlong", "\xC0\xAF", u"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StringConvert::convert(c.utf8), c.utf16);
    }
    // The array ends in 0 because no length goes with it.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    // The literal is split since b is a hex digit and would otherwise be read as part of \xBD.
    EXPECT_EQ(StringConvert::convert(lone), "a\xEF\xBF\xBD" "b");
}

TEST(StringConvert, String128IsCutAt127UnitsWithoutSplittingAPair) {
    String128 s;
    EXPECT_TRUE(StringConvert::convert(std::string(300, 'x'), s));
    EXPECT_EQ(std::u16string(s).size(), 127u);

    // 126 units plus a surrogate pair make 128, one more than fits beside the terminator, so the
    // whole pair is dropped and 126 remain.
    std::string text(126, 'x');
    text += "\xF0\x9F\x8E\xB9";  // a pair would need units 127 and 128
    StringConvert::convert(text, s);
    EXPECT_EQ(std::u16string(s), std::u16string(126, u'x'));
}

}  // namespace
