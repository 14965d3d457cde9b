/*
 * Checks the update checker's text formats, time rules and file access through its free functions.
 * Settings and cache text is parsed into structs and formatted back, and the same kinds of struct
 * then feed the decisions on whether to check and whether to offer a release. The time is passed
 * in as an argument, so the boundary cases rest on fixed numbers and not on the clock. Tables of
 * cases are walked by a loop, with SCOPED_TRACE naming the row that failed. The path and file
 * tests need their TempHome or NoHome object alive for as long as they use the paths.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "support/temp_home.h"
#include "update/update_checker.h"

namespace {

using namespace PellionVB;

// The two ends of int64_t serve as extreme times. Subtracting one from the other, as in kMax -
// kMin, does not fit in int64_t, so they show that ages and waiting times are not worked out by a
// plain signed subtraction.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
// A fixed time in seconds; the boundary cases below are offsets from it, such as kNow - 86400 for
// one day earlier.
constexpr int64_t kNow = 1'800'000'000;
// Three bytes in UTF-8, which are appended after the cut, so a clipped text is three bytes longer
// than its limit.
const std::string kEllipsis = "\xE2\x80\xA6";

// Uses EXPECT and not ASSERT, so that one bad row reports each wrong field. Failures point into
// this helper, so the caller's SCOPED_TRACE is what tells the rows apart.
void expectSettings(const UpdateSettings& s, bool check, const std::string& skip, int64_t remind) {
    EXPECT_EQ(s.check, check);
    EXPECT_EQ(s.skipVersion, skip);
    EXPECT_EQ(s.remindUntil, remind);
}

// A line is split at its first '=', so "a==b= c " gives the key "a" and the value "=b= c ". Spaces
// and case are kept on both sides, a line with no '=' or with an empty key is dropped, and a
// repeated key keeps its last value. There is no comment syntax: "# c=1" is an ordinary pair.
TEST(UpdateFiles, KeyValueLinesSplitAtLineFeedsWithOneCarriageReturnRemoved) {
    using Lines = std::map<std::string, std::string>;
    struct Case {
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a=1\nb=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"a=1\r\r\n", {{"a", "1\r"}}},
        {"a=1\n\n\r\n=x\nnoequals\n", {{"a", "1"}}},
        {"a=1\na=2", {{"a", "2"}}},
        {"a==b= c \n", {{"a", "=b= c "}}},
        {" a =1\nA=2", {{" a ", "1"}, {"A", "2"}}},
        {"# c=1", {{"# c", "1"}}},
        {"a=\n", {{"a", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseKeyValueLines(c.text), c.lines);
    }
}

// Each value is judged alone: a bad one takes its default and leaves the others as read.
TEST(UpdateFiles, SettingsFallBackToDefaultsValueByValue) {
    struct Case {
        std::string text;
        bool check;
        std::string skip;
        int64_t remind;
    };
    // Only the exact value "0" turns checks off, so "0 ", "00" and "false" leave them on. The
    // reminder takes plain digits: 9223372036854775807 is read, one more falls back to 0 instead
    // of wrapping, and so does a 20-digit number even when its value is 1. A skipped version must
    // be bare, without a leading "v", a trailing space or seven parts.
    const Case cases[] = {
        {"", true, "", 0},
        {"check=1\nskip=\nremind-until=0\n", true, "", 0},
        {"check=0\nskip=1.2\nremind-until=1800000000\n", false, "1.2", 1800000000},
        {"check=0\r\nskip=1.2\r\nremind-until=5\r\n", false, "1.2", 5},
        {"check=0 \n", true, "", 0},
        {"check= 0\n", true, "", 0},
        {"check=false\n", true, "", 0},
        {"check=00\n", true, "", 0},
        {"Check=0\n", true, "", 0},
        {"check=0\ncheck=1\n", true, "", 0},
        {"check=1\ncheck=0", false, "", 0},
        {"skip=1.2 \n", true, "", 0},
        {"skip=v1.2\n", true, "", 0},
        {"skip=1.2.3.4.5.6.7\n", true, "", 0},
        {"remind-until=9223372036854775807\n", true, "", kMax},
        {"remind-until=9223372036854775808\n", true, "", 0},
        {"remind-until=10000000000000000000\n", true, "", 0},
        {"remind-until=00000000000000000001\n", true, "", 0},  // 20 digits
        {"remind-until=-5\n", true, "", 0},
        {"remind-until=+5\n", true, "", 0},
        {"remind-until=5s\n", true, "", 0},
        {"remind-until=\n", true, "", 0},
        {"colour=blue\nskip=2.0\n", true, "2.0", 0},
        {"skip=" + std::string(100000, '1') + "\n", true, "", 0},
    };
    for (const Case& c : cases) {
        // The last row is over 100,000 characters long, so the trace shows just the start.
        SCOPED_TRACE(c.text.substr(0, 60));
        expectSettings(parseUpdateSettings(c.text), c.check, c.skip, c.remind);
    }
}

TEST(UpdateFiles, SettingsFileIsThreeLinesThatReadBack) {
    struct Case {
        bool check;
        const char* skip;
        int64_t remind;
        std::string text;
    };
    // The formatter cleans what it is given: the skip "1.2 " is written as empty, and the
    // reminders -7 and kMin as 0. The text therefore holds nothing that the parser would refuse.
    const Case cases[] = {
        {true, "", 0, "check=1\nskip=\nremind-until=0\n"},
        {false, "1.2.3", 1800000000, "check=0\nskip=1.2.3\nremind-until=1800000000\n"},
        {true, "1.2 ", -7, "check=1\nskip=\nremind-until=0\n"},
        {true, "", kMax, "check=1\nskip=\nremind-until=9223372036854775807\n"},
        {true, "", kMin, "check=1\nskip=\nremind-until=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatUpdateSettings({c.check, c.skip, c.remind}), c.text);
        // Compares text and not structs, because a cleaned value such as -7 cannot come back. What
        // must hold is that the text no longer changes after one write.
        EXPECT_EQ(formatUpdateSettings(parseUpdateSettings(c.text)), c.text);
    }
    EXPECT_EQ(formatUpdateSettings(UpdateSettings{}), "check=1\nskip=\nremind-until=0\n");
}

// An answer needs a checked-at above 0 and a status of exactly "none" or "release", and a release
// also needs a valid version. If one of these fails, the result is an empty cache and not a partly
// filled one. The link and the notes are optional and are repaired instead.
TEST(UpdateFiles, CacheReadsOnlyAWholeAnswer) {
    // Stands in for a stored link that is absent, not https, or holds characters such as '<' or a
    // stray byte.
    const std::string page = kProductPageUrl;
    const std::string kFffd = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        UpdateCache cache;
    };
    // Runs of blanks in the notes shrink to one space and the ends are trimmed. The limit of 300
    // counts bytes: 299 letters and a stray byte, which becomes the three bytes of U+FFFD, make
    // 302, so the replacement is dropped whole and the ellipsis follows the 299 letters. With
    // status none, a version in the text is ignored.
    const Case cases[] = {
        {"", {}},
        {"checked-at=1800000000\nstatus=none\n", {true, 1800000000, false, "", "", ""}},
        {"checked-at=1800000000\r\nstatus=none\r\n", {true, 1800000000, false, "", "", ""}},
        {"status=none\nchecked-at=1\nversion=1.2\n", {true, 1, false, "", "", ""}},
        {"checked-at=1800000000\nstatus=release\nversion=1.2\nurl=https://e.com/x\nnotes=New.\n",
         {true, 1800000000, true, "1.2", "https://e.com/x", "New."}},
        {"checked-at=1800000000\r\nstatus=release\r\nversion=1.2\r\nurl=https://e.com/x\r\nnotes=New.\r\n",
         {true, 1800000000, true, "1.2", "https://e.com/x", "New."}},
        {"checked-at=5\nstatus=release\nversion=1.2\n", {true, 5, true, "1.2", page, ""}},
        {"checked-at=5\nstatus=release\nversion=1.2\nurl=http://e.com/x\n", {true, 5, true, "1.2", page, ""}},
        {"checked-at=5\nstatus=release\nversion=1.2\nurl=https://e.com/<x>\n", {true, 5, true, "1.2", page, ""}},
        {"checked-at=5\nstatus=release\nversion=1.2\nnotes=  a \t b  \n", {true, 5, true, "1.2", page, "a b"}},
        {"checked-at=5\nstatus=release\nversion=1.2\nnotes=" + std::string(400, 'n') + "\n",
         {true, 5, true, "1.2", page, std::string(300, 'n') + kEllipsis}},
        // Text that is not UTF-8: the link is unsafe, each stray byte of the notes becomes U+FFFD.
        {"checked-at=5\nstatus=release\nversion=1.2\nurl=https://e.com/\xFF\nnotes=a\xC3(\xED\xA0\x80\n",
         {true, 5, true, "1.2", page, "a" + kFffd + "(" + kFffd}},
        {"checked-at=5\nstatus=release\nversion=1.2\nnotes=" + std::string(299, 'n') + "\xFF\n",
         {true, 5, true, "1.2", page, std::string(299, 'n') + kEllipsis}},
        {"checked-at=9223372036854775807\nstatus=none\n", {true, kMax, false, "", "", ""}},
        {"checked-at=0\nstatus=none\n", {}},
        {"checked-at=9223372036854775808\nstatus=none\n", {}},
        {"checked-at=-1\nstatus=none\n", {}},
        {"checked-at=\nstatus=none\n", {}},
        {"status=none\n", {}},
        {"checked-at=5\n", {}},
        {"checked-at=5\nstatus=None\n", {}},
        {"checked-at=5\nstatus=none \n", {}},
        {"checked-at=5\nstatus=release\n", {}},
        {"checked-at=5\nstatus=release\nversion=1.2 \n", {}},
        {"checked-at=5\nstatus=release\nversion=" + std::string(70000, '9') + "\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const UpdateCache got = parseUpdateCache(c.text);
        // Compared field by field, so that a failure names the field that differs.
        EXPECT_EQ(got.present, c.cache.present);
        EXPECT_EQ(got.checkedAt, c.cache.checkedAt);
        EXPECT_EQ(got.hasRelease, c.cache.hasRelease);
        EXPECT_EQ(got.version, c.cache.version);
        EXPECT_EQ(got.url, c.cache.url);
        EXPECT_EQ(got.notes, c.cache.notes);
    }
}

// An absent cache is written as empty text, an answer without a release as two lines, and a
// release as five.
TEST(UpdateFiles, CacheFileHasTwoOrFiveLinesThatReadBack) {
    // 2108 characters in all, which is past the 2048 that the formatter keeps of a link.
    const std::string longUrl = "https://" + std::string(2100, 'u');
    struct Case {
        UpdateCache cache;
        std::string text;
        // False where the parser does not take the written text as it stands, so a second write
        // would differ.
        bool readsBack;
    };
    // A line feed inside the notes is written as a space. Left in, it would end the notes line,
    // and the rest could be read as a line with a key of its own.
    const Case cases[] = {
        {{}, "", true},
        {{true, 1800000000, false, "", "", ""}, "checked-at=1800000000\nstatus=none\n", true},
        {{true, 1800000000, true, "1.2", "https://e.com/x", "New."},
         "checked-at=1800000000\nstatus=release\nversion=1.2\nurl=https://e.com/x\nnotes=New.\n", true},
        {{true, 7, true, "1.2", "https://e.com/x", "two\nlines"},
         "checked-at=7\nstatus=release\nversion=1.2\nurl=https://e.com/x\nnotes=two lines\n", true},
        {{true, 7, true, "1.2", longUrl, ""},
         "checked-at=7\nstatus=release\nversion=1.2\nurl=" + longUrl.substr(0, 2048) + kEllipsis + "\nnotes=\n", false},
        {{true, -3, false, "", "", ""}, "checked-at=0\nstatus=none\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        EXPECT_EQ(formatUpdateCache(c.cache), c.text);
        if (c.readsBack) {
            EXPECT_EQ(formatUpdateCache(parseUpdateCache(c.text)), c.text);
        }
    }
    // A link that was cut short would lead to the wrong place, so reading it back gives the
    // product page instead.
    const UpdateCache clipped = parseUpdateCache(formatUpdateCache({true, 7, true, "1.2", longUrl, ""}));
    EXPECT_EQ(clipped.url, kProductPageUrl);
    // The time -3 is written as 0, and a checked-at of 0 reads back as no cache.
    EXPECT_FALSE(parseUpdateCache(formatUpdateCache({true, -3, false, "", "", ""})).present);
}

TEST(UpdateFiles, TimeRulesAtTheirBoundaries) {
    struct Case {
        const char* name;
        int64_t checkedAt;
        bool fresh;
    };
    // Fresh means less than 86400 seconds old and at most 3600 seconds ahead of now. The allowance
    // ahead tolerates a clock that was set back a little, while a time far in the future cannot
    // hold off checks for good.
    const Case caches[] = {
        {"23 hours old", kNow - 23 * 3600, true},
        {"a second short of a day", kNow - 86399, true},
        {"a day old", kNow - 86400, false},
        {"checked this second", kNow, true},
        {"30 minutes ahead", kNow + 1800, true},
        {"an hour ahead", kNow + 3600, true},
        {"an hour and a second ahead", kNow + 3601, false},
        {"two hours ahead", kNow + 7200, false},
        {"far past", 1, false},
        {"far future", kMax, false},
    };
    for (const Case& c : caches) {
        SCOPED_TRACE(c.name);
        UpdateCache cache;
        cache.present = true;
        cache.checkedAt = c.checkedAt;
        EXPECT_EQ(isCacheFresh(cache, kNow), c.fresh);
        // With default settings a check is due exactly when the cache is not fresh; with checks
        // turned off it is not due even for a stale cache.
        EXPECT_EQ(isCheckDue(UpdateSettings{}, cache, kNow), !c.fresh);
        EXPECT_FALSE(isCheckDue(UpdateSettings{false, "", 0}, cache, kNow));
        // Without present, the time stored in checkedAt counts for nothing.
        cache.present = false;
        EXPECT_FALSE(isCacheFresh(cache, kNow));
    }
    // The true age kMax - kMin overflows int64_t. A wrapped result could land inside the fresh
    // window, so both directions are tried, along with an age of 0 at kMax.
    UpdateCache extreme;
    extreme.present = true;
    extreme.checkedAt = kMin;
    EXPECT_FALSE(isCacheFresh(extreme, kMax));
    extreme.checkedAt = kMax;
    EXPECT_TRUE(isCacheFresh(extreme, kMax));
    EXPECT_FALSE(isCacheFresh(extreme, kMin));

    struct Reminder {
        const char* name;
        int64_t remindUntil;
        bool active;
    };
    // A reminder holds while 1 to 172800 seconds are left. Anything later than 48 hours ahead is
    // ignored, so a damaged or far-off time cannot silence offers indefinitely.
    const Reminder reminders[] = {
        {"none", 0, false},
        {"ended", kNow - 1, false},
        {"ends now", kNow, false},
        {"a second left", kNow + 1, true},
        {"a day left", kNow + 86400, true},
        {"48 hours left", kNow + 172800, true},
        {"48 hours and a second left", kNow + 172801, false},
        {"far future", kMax, false},
    };
    for (const Reminder& r : reminders) {
        SCOPED_TRACE(r.name);
        const UpdateSettings settings{true, "", r.remindUntil};
        EXPECT_EQ(isReminderActive(settings, kNow), r.active);
        EXPECT_EQ(shouldOfferRelease(settings, "1.2", "1.1.0.0", kNow), !r.active);
    }
    EXPECT_FALSE(isReminderActive({true, "", kMax}, kMin));
}

TEST(UpdateFiles, OfferNeedsChecksOnANewerReleaseAndNoSkipOfIt) {
    struct Case {
        bool check;
        const char* skip;
        const char* version;
        bool offered;
    };
    const Case cases[] = {
        {true, "", "1.2", true},
        {true, "", "1.1", false},
        {true, "", "1.1.0.0", false},
        {true, "", "1.0", false},
        {false, "", "1.2", false},
        {true, "1.2", "1.2", false},
        {true, "1.2", "1.2.0", false},
        {true, "1.2", "1.3", true},
        {true, "1.3", "1.2", false},
        {true, "", "bad", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " skip " + c.skip);
        // The 0 means no reminder, which leaves the check flag, the skip and the two versions to
        // decide.
        EXPECT_EQ(shouldOfferRelease({c.check, c.skip, 0}, c.version, "1.1.0.0", kNow), c.offered);
    }
}

TEST(UpdateFiles, LiveInTheUserDataFolderOrNowhere) {
    {
        // The inner block ends this home before NoHome begins, so the two do not overlap.
        pvbtest::TempHome home;
        const std::filesystem::path folder = home.path() / "Documents" / "PellionVB";
        EXPECT_EQ(updateSettingsPath(), (folder / "update-settings.txt").string());
        EXPECT_EQ(updateCachePath(), (folder / "update-cache.txt").string());
    }
    // Without a home both paths are empty, and the file functions accept an empty path: a read
    // gives "" and a write does nothing.
    pvbtest::NoHome noHome;
    EXPECT_EQ(updateSettingsPath(), "");
    EXPECT_EQ(updateCachePath(), "");
}

TEST(UpdateFiles, ReadsAtMost65536BytesOfARegularFileAndWritesBytesAsGiven) {
    pvbtest::TempHome home;
    // Nothing in this test creates these folders, so the first write has to.
    const std::filesystem::path dir = home.path() / "a" / "b";
    const std::string file = (dir / "f.txt").string();

    // The carriage return must come back as written, which needs binary mode on Windows, where
    // text mode translates line ends.
    writeTextFile(file, "check=0\r\nx\n");
    EXPECT_EQ(readTextFile(file), "check=0\r\nx\n");
    // The shorter text shows that a write replaces the old content and leaves no tail of it.
    writeTextFile(file, "y");
    EXPECT_EQ(readTextFile(file), "y");

    // 14 characters and 70000 letters make 70014 bytes. The write stores them all, and the read
    // stops at 65536.
    const std::string huge = "check=0\nnotes=" + std::string(70000, 'n');
    writeTextFile(file, huge);
    EXPECT_EQ(std::filesystem::file_size(file), huge.size());
    const std::string read = readTextFile(file);
    EXPECT_EQ(read, huge.substr(0, 65536));
    // The setting sits before the cut, so a clipped read still yields it.
    EXPECT_FALSE(parseUpdateSettings(read).check);

    EXPECT_EQ(readTextFile(""), "");
    EXPECT_EQ(readTextFile((dir / "missing").string()), "");
    EXPECT_EQ(readTextFile(dir.string()), "");
#if defined(_WIN32)
    EXPECT_EQ(readTextFile("NUL"), "");  // a device, not a file
#else
    const std::string fifo = (dir / "fifo").string();
    // ASSERT, because without the fifo the lines below would try a path that does not exist and
    // prove nothing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readTextFile(fifo), "");  // would block forever if opened
    // Opening a fifo for writing can also block when nobody reads from it. The type check after
    // the write shows that it was not replaced by a regular file either.
    writeTextFile(fifo, "x");
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
#endif

    // Neither write may throw, since an exception would fail the test.
    writeTextFile("", "nothing");
    writeTextFile(dir.string(), "a folder is not overwritten");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

}
