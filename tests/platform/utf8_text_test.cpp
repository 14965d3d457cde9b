/*
 * Runs one table of byte strings through isValidUtf8 and replaceInvalidUtf8 and checks that the
 * two agree. Each row holds a text and its expected repair, and validity is not stored separately:
 * a text counts as valid exactly when its repair equals it. The repaired text is then fed back to
 * the validator.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/utf8_text.h"

namespace {

using PellionVB::isValidUtf8;
using PellionVB::replaceInvalidUtf8;

const std::string kFffd = "\xEF\xBF\xBD";

// The strict rules of the JSON serialiser the page's answers go through: any text it refuses is invalid here.
TEST(Utf8Text, AcceptsWellFormedSequencesOnlyAndReplacesEachIllFormedPart) {
    struct Case {
        const char* name;
        std::string text;
        std::string repaired;  // what replaceInvalidUtf8 gives; equal to text when it is valid
    };
    // The number of replacements follows how far a sequence could still have become valid. E2 82
    // is a good start of a three-byte form, so the cut pair gives one. After F4 the byte 90 is out
    // of range, so F4 is replaced alone and the three continuation bytes one by one, four in all.
    // A complete surrogate counts as one, but its cut form ED A0 as two. Literals such as "a\x80"
    // "b" are split because the hex escape would otherwise take in the b.
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII with NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"two bytes", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"three bytes, lowest and highest", "\xE0\xA0\x80\xEF\xBF\xBF", "\xE0\xA0\x80\xEF\xBF\xBF"},
        {"four bytes up to U+10FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"lone continuation byte", "a\x80" "b", "a" + kFffd + "b"},
        {"bytes FE and FF", "\xFE\xFF", kFffd + kFffd},
        {"overlong two-byte form", "\xC0\xAF", kFffd + kFffd},
        {"overlong C1", "\xC1\xBF", kFffd + kFffd},
        {"overlong three-byte form", "\xE0\x9F\xBF", kFffd + kFffd + kFffd},  // E0 9F starts no sequence
        {"overlong four-byte form", "\xF0\x8F\xBF\xBF", kFffd + kFffd + kFffd + kFffd},
        {"a surrogate as three bytes is one", "a\xED\xA0\x80" "b\xED\xBF\xBF", "a" + kFffd + "b" + kFffd},
        {"a cut surrogate", "\xED\xA0", kFffd + kFffd},
        {"last code point before the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"lead byte F5", "\xF5\x80\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"cut at the end is one", "ab\xE2\x82", "ab" + kFffd},
        {"cut before ASCII", "\xC3(", kFffd + "("},
        {"cut four-byte forms", "\xF0\x9F\x98" "a\xF4\x8F", kFffd + "a" + kFffd},
        {"cut before a lead byte", "\xE2\x82\xC3\xA9", kFffd + "\xC3\xA9"},
        {"the replacement character itself", kFffd, kFffd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidUtf8(c.text), c.repaired == c.text);
        const std::string repaired = replaceInvalidUtf8(c.text);
        EXPECT_EQ(repaired, c.repaired);
        // A repair must leave nothing to repair, whatever bytes surrounded the bad part.
        EXPECT_TRUE(isValidUtf8(repaired));
    }
    // Fails the build if isValidUtf8 stops being usable in constant expressions.
    static_assert(isValidUtf8("https://example.com/caf\xC3\xA9") && !isValidUtf8("\xFF"));
}

}
