/*
 * Holds the text rules of the update check to tables of inputs and expected results: parsing and
 * comparing versions, shortening text to one line, and accepting links. Each test walks its table
 * and calls the function directly, without files, network or state shared between cases, so rows
 * can be added in any order. SCOPED_TRACE puts the input into a failure message, which tells the
 * rows of one loop apart.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "update/release_check.h"

namespace {

using namespace PellionVB;

TEST(VersionRules, ParsesOneToSixPartsOfOneToNineDigits) {
    struct Case {
        const char* text;
        bool valid;
        std::vector<int> parts;
    };
    // Leading zeros count as digits but not in the value: 007.01 gives {7, 1}, while the ten zeros
    // in 1.0000000000 are refused. Nine digits keep a part at 999999999 or below, which fits a
    // 32-bit int.
    const Case cases[] = {
        {"1", true, {1}},
        {"1.1.0.0", true, {1, 1, 0, 0}},
        {"1.2.3.4.5.6", true, {1, 2, 3, 4, 5, 6}},
        {"999999999", true, {999999999}},
        {"007.01", true, {7, 1}},
        {"1.2.3.4.5.6.7", false, {}},
        {"1234567890", false, {}},
        {"1.0000000000", false, {}},
        {"", false, {}},
        {".", false, {}},
        {"1.", false, {}},
        {".1", false, {}},
        {"1..2", false, {}},
        {"1.2a", false, {}},
        {"v1.2", false, {}},
        {"+1", false, {}},
        {"-1", false, {}},
        {" 1", false, {}},
        {"1 ", false, {}},
        {"1. 2", false, {}},
        {"1,2", false, {}},
        {"\xEF\xBC\x91", false, {}},  // a full-width digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The 42 proves that a valid parse replaces the old contents; appending would give {42, 1}
        // for "1". What a refused text leaves behind is not checked.
        std::vector<int> parts{42};
        EXPECT_EQ(parseVersion(c.text, parts), c.valid);
        EXPECT_EQ(isValidVersion(c.text), c.valid);
        if (c.valid) {
            EXPECT_EQ(parts, c.parts);
        }
    }
}

TEST(VersionRules, NewerComparesPartByPartWithMissingPartsAsZero) {
    struct Case {
        const char* candidate;
        const char* reference;
        bool newer;
    };
    // Parts compare as numbers, so 1.10 is newer than 1.9 and 1.01 equals 1.1. If either side is
    // not a valid version the answer is false, as for "1.2 " against 1.1.
    const Case cases[] = {
        {"1.2", "1.1.0.0", true},
        {"1.1", "1.1.0.0", false},
        {"1.1.0.0", "1.1", false},
        {"1.1.0.1", "1.1", true},
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"1.01", "1.1", false},
        {"2", "1.999999999", true},
        {"1.1.0.0", "1.1.0.0", false},
        {"1.0.0.0.0.1", "1", true},
        {"999999999", "999999998.999999999", true},
        {"1.2 ", "1.1", false},
        {"1.2", "x", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.candidate) + " vs " + c.reference);
        EXPECT_EQ(isNewerVersion(c.candidate, c.reference), c.newer);
    }
}

TEST(TextRules, CollapseAndClipMakesOneTrimmedLineCutAtACodePointBoundary) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    // The limit is in bytes and applies after blanks and control bytes have been collapsed to
    // single spaces and trimmed from the ends.
    const Case cases[] = {
        {"", 10, ""},
        {" \t\r\n", 10, ""},
        {"  a \t\n b\x7F\x01 c  ", 10, "a b c"},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc" + ellipsis},
        {"ab cd", 3, "ab" + ellipsis},  // the space before the cut goes
        {"a" + euro + "b", 5, "a" + euro + "b"},
        {"a" + euro + "b", 4, "a" + euro + ellipsis},
        {"a" + euro + "b", 3, "a" + ellipsis},  // cut inside the euro sign moves back to its lead byte
        {"a" + euro + "b", 2, "a" + ellipsis},
        {"a" + euro + "b", 1, "a" + ellipsis},
        {euro + euro, 3, euro + ellipsis},
        {euro, 2, ellipsis},
        {"abc", 0, ellipsis},
        {"\xC3\xA9\xFF", 10, "\xC3\xA9\xFF"},  // bytes above 0x7F are kept as they are
        {std::string(400, 'n'), 300, std::string(300, 'n') + ellipsis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + " / " + std::to_string(c.limit));
        const std::string out = collapseAndClip(c.text, c.limit);
        EXPECT_EQ(out, c.expected);
        // The ellipsis is three bytes long and comes on top of the limit: "abcd" at 3 gives 3 + 3
        // = 6 bytes.
        EXPECT_LE(out.size(), c.limit + 3);
    }
}

TEST(TextRules, SafeHttpsUrlIsNineTo2048BytesOfHttpsWithoutMarkupOrBlanks) {
    const std::string head = "https://";
    struct Case {
        std::string text;
        bool safe;
    };
    // The scheme takes 8 bytes, so 2040 letters reach 2048 exactly and one more is too many. The
    // text with a zero byte passes its length, 19 + 2 = 21, because a plain literal would end at
    // the zero. ED A0 80 encodes a surrogate, which UTF-8 forbids.
    const Case cases[] = {
        {"https://a", true},
        {"https://", false},
        {"https://example.com/release?v=1.2&x=%20#notes", true},
        {"https://example.com/caf\xC3\xA9", true},
        {"https://example.com/caf\xE9", false},  // not UTF-8
        {"https://example.com/\xC3", false},
        {"https://example.com/\xED\xA0\x80", false},
        {head + std::string(2048 - head.size(), 'a'), true},
        {head + std::string(2049 - head.size(), 'a'), false},
        {"http://example.com", false},
        {"HTTPS://example.com", false},
        {" https://example.com", false},
        {"https://exa mple.com", false},
        {"https://example.com\n", false},
        {"https://example.com\t", false},
        {std::string("https://example.com\0x", 21), false},
        {"https://example.com\x7F", false},
        {"https://example.com/\"", false},
        {"https://example.com/<script>", false},
        {"https://example.com\\evil", false},
        {"javascript:alert(1)//https://", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(isSafeHttpsUrl(c.text), c.safe);
    }
    // This link replaces one that is refused, so it has to pass the same rule.
    EXPECT_TRUE(isSafeHttpsUrl(kProductPageUrl));
}

}
