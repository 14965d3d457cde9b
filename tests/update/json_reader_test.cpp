/*
 * Checks the release parser from the bottom up with tables of inputs: hex digits and single
 * strings, then flat JSON objects, then whole version responses. The object reader keeps string
 * members only, but it must still check and step over every other value, so many cases hide an
 * error inside a value that is thrown away. The limits on size and nesting are tested on both
 * sides of the border. The last test joins status, JSON and field clean-up in
 * parseVersionResponse.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/hex_digits.h"
#include "update/release_check.h"

namespace {

using namespace PellionVB;
using Members = std::map<std::string, std::string>;

// Here nested(2, "1") gives [[1]]. With an empty innermost text the last pair of brackets is an
// empty array.
std::string nested(int levels, const std::string& innermost) {
    return std::string(levels, '[') + innermost + std::string(levels, ']');
}

// An object of exactly `size` bytes with one string member.
std::string objectOfSize(std::size_t size) {
    // Head and tail take 26 + 2 = 28 bytes, the smallest size that can be asked for; below it the
    // unsigned subtraction would wrap around.
    const std::string head = "{\"version\":\"1.2\",\"notes\":\"";
    const std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// Of two string members with the same name the later one wins. Numbers, literals, arrays and
// objects leave no entry, yet an error inside them, such as [1,], refuses the whole text. Brackets
// within a skipped string, as in {"k":"]}"}, must not close anything.
TEST(FlatJsonReader, ReadsStringMembersAndRefusesEveryMalformedObject) {
    struct Case {
        std::string text;
        bool ok;
        Members members;
    };
    const Case cases[] = {
        {"{}", true, {}},
        {" \t\r\n{ \n}\r\n ", true, {}},
        {R"({"a":"b","c":"d"})", true, {{"a", "b"}, {"c", "d"}}},
        {R"({ "a" : "b" , "c" : "d" })", true, {{"a", "b"}, {"c", "d"}}},
        {R"({"version":"2.0","version":"2.1"})", true, {{"version", "2.1"}}},
        {R"({"a":"x","a":1})", true, {{"a", "x"}}},  // a later non-string member changes nothing
        {R"({"n":1.5e+3,"t":true,"f":false,"z":null,"o":{"k":"]}"},"l":[1,"2",[]],"s":"v"})", true, {{"s", "v"}}},
        {R"({"":"empty name"})", true, {{"", "empty name"}}},
        {"", false, {}},
        {"   ", false, {}},
        {"\xEF\xBB\xBF{}", false, {}},  // byte-order mark
        {"{} x", false, {}},
        {"{}}", false, {}},
        {"{}{}", false, {}},
        {"[]", false, {}},
        {R"("a")", false, {}},
        {"{", false, {}},
        {R"({"a":"b")", false, {}},
        {R"({"a":"b",})", false, {}},
        {R"({,"a":"b"})", false, {}},
        {R"({"a" "b"})", false, {}},
        {R"({"a":})", false, {}},
        {R"({"a":@})", false, {}},
        {R"({a:"b"})", false, {}},
        {R"({'a':"b"})", false, {}},
        {R"({"a":"b";"c":"d"})", false, {}},
        {R"({"a":[1,]})", false, {}},
        {R"({"a":[1 2]})", false, {}},
        {R"({"a":{"k"}})", false, {}},
        {R"({"a":{"k":1,}})", false, {}},
        {R"({"a":[})", false, {}},
        {"{\"a\":\"b\"}\v", false, {}},  // only four whitespace bytes count
        {"\f{}", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The old entry must be gone after a successful parse, so the reader has to replace the
        // map's contents and not add to them.
        Members members{{"stale", "entry"}};
        EXPECT_EQ(parseFlatJsonObject(c.text, members), c.ok);
        // After a refusal the map's contents are left open; callers must not rely on them.
        if (c.ok) {
            EXPECT_EQ(members, c.members);
        }
    }
}

// Escapes become UTF-8: one byte up to U+007F, two up to U+07FF, three up to U+FFFF and four for a
// surrogate pair. The pair d83d de00 is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, stored as F0 9F
// 98 80. Half a pair on its own, or two halves that do not fit, is refused.
TEST(FlatJsonReader, DecodesEscapesAndSurrogatePairsAndRefusesBadStrings) {
    struct Case {
        std::string literal;  // the member value as written in JSON
        bool ok;
        std::string value;
    };
    // Raw literals leave the backslashes for the parser to decode. The plain literals put the
    // bytes themselves into the text, which is how unescaped control characters are tested: those
    // below 0x20 are refused, 0x7F is accepted.
    const Case cases[] = {
        {R"("\" \\ \/ \b \f \n \r \t")", true, "\" \\ / \b \f \n \r \t"},
        {R"("\u0041\u00e9\u20AC")", true, "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\u007F\u0080\u07FF\u0800\uFFFF")", true, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {R"("\ud83d\ude00")", true, "\xF0\x9F\x98\x80"},
        {R"("\uD800\uDC00\uDBFF\uDFFF")", true, "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {R"("\u0000")", true, std::string(1, '\0')},
        {"\"\x7F\xC3\xA9\xFF\xFE\"", true, "\x7F\xC3\xA9\xFF\xFE"},  // copied, not validated
        {R"("")", true, ""},
        {R"("\ud83d")", false, ""},
        {R"("\ude00")", false, ""},
        {R"("\ud83dx")", false, ""},
        {R"("\ud83d\u0041")", false, ""},
        {R"("\ud83d\ud83d")", false, ""},
        {R"("\ud83d\")", false, ""},
        {R"("\u12")", false, ""},
        {R"("\u12G4")", false, ""},
        {R"("\U0041")", false, ""},
        {R"("\x41")", false, ""},
        {R"("\'")", false, ""},
        {R"("\a")", false, ""},
        {"\"line\nfeed\"", false, ""},
        {"\"tab\there\"", false, ""},
        {"\"\x1F\"", false, ""},
        {"\"\0\"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        const std::string text = "{\"k\":" + c.literal + "}";
        Members members;
        EXPECT_EQ(parseFlatJsonObject(text, members), c.ok);
        if (c.ok) {
            EXPECT_EQ(members["k"], c.value);
        }
        // The same literal as a member name.
        EXPECT_EQ(parseFlatJsonObject("{" + c.literal + ":1}", members), c.ok);
    }
}

// The position must be on the opening quote. On success it moves just past the closing one: in
// x"ab"y, starting at 1, the closing quote is at 4 and the end is 5. On failure it stays where it
// was, even when it started beyond the text.
TEST(FlatJsonReader, StringReaderStopsAtTheEndOfTheText) {
    struct Case {
        std::string text;
        std::size_t pos;
        bool ok;
        std::size_t end;
    };
    const Case cases[] = {
        {R"(x"ab"y)", 1, true, 5},
        {R"("ab")", 4, false, 4},
        {R"("ab")", 9, false, 9},
        {R"(x"ab")", 0, false, 0},
        {R"("ab)", 0, false, 0},
        {R"("ab\)", 0, false, 0},
        {R"("\u00)", 0, false, 0},
        {R"("\ud83d\u)", 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t pos = c.pos;
        std::string out;
        EXPECT_EQ(parseJsonString(c.text, pos, out), c.ok);
        EXPECT_EQ(pos, c.end);
    }
    int value = -1;
    EXPECT_TRUE(pvb::parseHex4("00fF", 0, value));
    EXPECT_EQ(value, 255);
    // The offset 2 steps over the backslash and the u, as it would within an escape.
    EXPECT_TRUE(pvb::parseHex4("\\uDBff", 2, value));
    EXPECT_EQ(value, 0xDBFF);
    // Each failure leaves the value as it was.
    EXPECT_FALSE(pvb::parseHex4("00f", 0, value));
    // Only three characters are left from offset 2.
    EXPECT_FALSE(pvb::parseHex4("x00ff", 2, value));
    // The offset lies past the end, where a plain size minus offset would wrap to a huge count.
    EXPECT_FALSE(pvb::parseHex4("ab", 5, value));
    EXPECT_FALSE(pvb::parseHex4("00g0", 0, value));
    // The colon comes right after '9' in ASCII, so a digit range that is one too wide would let it
    // in. The space is refused too, though the strto functions skip it at the start.
    EXPECT_FALSE(pvb::parseHex4("0 :0", 0, value));
    // Still the value from the last successful call.
    EXPECT_EQ(value, 0xDBFF);
}

// Counts levels inside the member's value; the outer object is not one of them. A value may sit at
// level 33 at most, so a 33rd container is accepted only while it is empty: 32 brackets around 1
// pass, 33 around 1 do not, and 33 around nothing pass. Objects and arrays count alike: {"a": 30
// brackets around {"k":[]}} makes 1 + 30 + 1 + 1 = 33.
TEST(FlatJsonReader, SkipsAMemberValueOf33NestedContainersAtMost) {
    struct Case {
        std::string value;
        bool ok;
    };
    const Case cases[] = {
        {nested(32, "1"), true},
        {nested(32, "{}"), true},
        {nested(31, R"({"k":[]})"), true},
        {nested(32, R"({"k":[]})"), false},
        {nested(33, ""), true},
        {nested(33, "1"), false},
        {nested(33, "[]"), false},
        {nested(34, ""), false},
        {nested(32, R"({"k":1})"), false},
        {"{\"a\":" + nested(30, R"({"k":[]})") + "}", true},
        {"{\"a\":" + nested(30, R"({"k":[1]})") + "}", false},
        {nested(2000, ""), false},  // deep nesting ends at the limit, not in the stack
    };
    for (const Case& c : cases) {
        // Cut to 80 characters, as the deepest case is 4000 long.
        SCOPED_TRACE(c.value.substr(0, 80));
        Members members;
        // The member after the deep one shows that skipping ends exactly behind the value;
        // otherwise the rest would not parse.
        EXPECT_EQ(parseFlatJsonObject("{\"deep\":" + c.value + ",\"s\":\"v\"}", members), c.ok);
    }
}

TEST(FlatJsonReader, AcceptsTextsUpTo65536Bytes) {
    Members members;
    const std::string largest = objectOfSize(65536);
    ASSERT_EQ(largest.size(), 65536u);
    EXPECT_TRUE(parseFlatJsonObject(largest, members));
    // The 28 bytes are the fixed part of the object, so nothing of the longest accepted text is
    // lost.
    EXPECT_EQ(members["notes"].size(), 65536u - 28u);
    EXPECT_FALSE(parseFlatJsonObject(objectOfSize(65537), members));
    // Leading spaces count towards the limit: this is a valid object, but 65538 bytes long.
    EXPECT_FALSE(parseFlatJsonObject(std::string(65536, ' ') + "{}", members));
}

// A 404 means no release whatever the body says, 200 to 299 have the body parsed, and other
// statuses fail. Only the version is required. An unusable link is replaced by the product page,
// and notes are cleaned and shortened instead of refused.
TEST(VersionResponse, MapsStatusAndBodyToNoReleaseReleaseOrFailure) {
    const std::string page = kProductPageUrl;
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string ellipsis = "\xE2\x80\xA6";
    // Together 8 + 2041 = 2049 bytes, one over the longest link accepted. The case that cuts it to
    // 2048 keeps its link.
    const std::string longUrl = "https://" + std::string(2041, 'a');
    struct Case {
        uint32_t status;
        std::string body;
        ReleaseCheckResult result;
        ReleaseInfo release;
    };
    const std::string good = R"({"version":"1.2.0","url":"https://example.com/get","notes":"Faster."})";
    // The notes limit is 300 bytes before the ellipsis, and a character is not split: 299 letters
    // and a three-byte euro sign make 302, so the sign goes and 299 letters stay. With " x" after
    // 299 letters, the cut at 300 would end in a space, which is dropped as well. Runs of white
    // space and control characters shrink to one space, and those at the ends vanish.
    const Case cases[] = {
        {404, "not json at all", ReleaseCheckResult::NoRelease, {}},
        {404, good, ReleaseCheckResult::NoRelease, {}},
        {200, good, ReleaseCheckResult::Found, {"1.2.0", "https://example.com/get", "Faster."}},
        {204, good, ReleaseCheckResult::Found, {"1.2.0", "https://example.com/get", "Faster."}},
        {299, good, ReleaseCheckResult::Found, {"1.2.0", "https://example.com/get", "Faster."}},
        {199, good, ReleaseCheckResult::Failed, {}},
        {300, good, ReleaseCheckResult::Failed, {}},
        {301, good, ReleaseCheckResult::Failed, {}},
        {403, good, ReleaseCheckResult::Failed, {}},
        {500, good, ReleaseCheckResult::Failed, {}},
        {0, good, ReleaseCheckResult::Failed, {}},
        {200, R"({"version":"1.2.0"})", ReleaseCheckResult::Found, {"1.2.0", page, ""}},
        {200, R"({"version":" 1.2.0 \n"})", ReleaseCheckResult::Found, {"1.2.0", page, ""}},
        {200, R"({"version":"2.0","version":"2.1"})", ReleaseCheckResult::Found, {"2.1", page, ""}},
        {200, R"({"version":1.2})", ReleaseCheckResult::Failed, {}},
        {200, R"({"version":"v1.2"})", ReleaseCheckResult::Failed, {}},
        {200, R"({"version":"1.2 beta"})", ReleaseCheckResult::Failed, {}},
        {200, R"({"url":"https://example.com"})", ReleaseCheckResult::Failed, {}},
        {200, R"({"version":""})", ReleaseCheckResult::Failed, {}},
        {200, "", ReleaseCheckResult::Failed, {}},
        {200, "\xEF\xBB\xBF" + good, ReleaseCheckResult::Failed, {}},
        {200, good + "x", ReleaseCheckResult::Failed, {}},
        {200, good + " \r\n", ReleaseCheckResult::Found, {"1.2.0", "https://example.com/get", "Faster."}},
        {200, R"({"version":"1.2","url":"http://example.com"})", ReleaseCheckResult::Found, {"1.2", page, ""}},
        {200, R"({"version":"1.2","url":"https://exa mple.com"})", ReleaseCheckResult::Found, {"1.2", page, ""}},
        {200, R"({"version":"1.2","url":" https://example.com"})", ReleaseCheckResult::Found, {"1.2", page, ""}},
        {200, R"({"version":"1.2","url":")" + longUrl + "\"}", ReleaseCheckResult::Found, {"1.2", page, ""}},
        {200, R"({"version":"1.2","url":")" + longUrl.substr(0, 2048) + "\"}", ReleaseCheckResult::Found,
         {"1.2", "https://" + std::string(2040, 'a'), ""}},
        {200, R"({"version":"1.2","url":"https://e.com/a%20b?c=d&e"})", ReleaseCheckResult::Found,
         {"1.2", "https://e.com/a%20b?c=d&e", ""}},
        {200, R"({"version":"1.2","url":["https://e.com"]})", ReleaseCheckResult::Found, {"1.2", page, ""}},
        {200, R"({"version":"1.2","notes":"  Two\n\tlines\u0000 "})", ReleaseCheckResult::Found,
         {"1.2", page, "Two lines"}},
        {200, R"({"version":"1.2","notes":")" + std::string(400, 'n') + "\"}", ReleaseCheckResult::Found,
         {"1.2", page, std::string(300, 'n') + ellipsis}},
        {200, R"({"version":"1.2","notes":")" + std::string(299, 'n') + R"(\u20ac"})", ReleaseCheckResult::Found,
         {"1.2", page, std::string(299, 'n') + ellipsis}},
        {200, R"({"version":"1.2","notes":")" + std::string(299, 'n') + R"( x"})", ReleaseCheckResult::Found,
         {"1.2", page, std::string(299, 'n') + ellipsis}},
        // The issue's answer: stray bytes in the notes become U+FFFD, a link that is not UTF-8 is replaced.
        {200, "{\"version\":\"1.2.0\",\"url\":\"https://www.example.org/ok\",\"notes\":\"bad \xff\xfe\xc3 bytes\"}",
         ReleaseCheckResult::Found, {"1.2.0", "https://www.example.org/ok", "bad " + fffd + fffd + fffd + " bytes"}},
        {200, "{\"version\":\"1.2\",\"url\":\"https://e.org/\xc3\xa9\xc3\"}", ReleaseCheckResult::Found,
         {"1.2", page, ""}},
        {200, "{\"version\":\"1.2\",\"url\":\"https://e.org/\xc3\xa9\"}", ReleaseCheckResult::Found,
         {"1.2", "https://e.org/\xc3\xa9", ""}},
        {200, "{\"version\":\"1.2\xff\"}", ReleaseCheckResult::Failed, {}},
        {200, objectOfSize(65536), ReleaseCheckResult::Found, {"1.2", page, std::string(300, 'x') + ellipsis}},
        {200, objectOfSize(65537), ReleaseCheckResult::Failed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 80));
        // Filled beforehand to show that the output is written only when a release is found; after
        // NoRelease or Failed all three fields must be as they were.
        ReleaseInfo release{"untouched", "untouched", "untouched"};
        EXPECT_EQ(parseVersionResponse(c.status, c.body, release), c.result);
        const ReleaseInfo expected =
            c.result == ReleaseCheckResult::Found ? c.release : ReleaseInfo{"untouched", "untouched", "untouched"};
        EXPECT_EQ(release.version, expected.version);
        EXPECT_EQ(release.url, expected.url);
        EXPECT_EQ(release.notes, expected.notes);
    }
}

}
