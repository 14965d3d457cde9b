/*
 * Checks the editor's size setting at each stage: normalising the values, writing and parsing them
 * as one line of text, keeping that line in a file under the user's home folder, and holding one
 * entry per controller in a registry. Tables of inputs and expected results cover the value and
 * text rules, while fixtures with a temporary home folder cover the file and the registry.
 * Registration fills an entry from the file, later reads come from the entry, and the file changes
 * only through an explicit save. The registry outlives a single test, so tests that add entries
 * also forget them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin/ui_size.h"
#include "support/files.h"
#include "support/line_ends.h"
#include "support/temp_home.h"

namespace PellionVB {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares field by field with non-fatal checks, so one failure lists all the fields that differ.
// The scale is allowed the few units of rounding error that EXPECT_DOUBLE_EQ permits.
void expectState(const UiSizeState& actual, const UiSizeState& expected) {
    EXPECT_EQ(actual.mode, expected.mode);
    EXPECT_DOUBLE_EQ(actual.scale, expected.scale);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
}

// Asks for the path on each call instead of keeping it, because it follows the home folder, which
// changes from fixture to fixture.
std::filesystem::path filePath() { return uiSizeFilePath(); }

// Puts raw bytes in place without going through saveUiSizeFile, so tests can plant lines the save
// would not produce.
void writeFile(const std::string& bytes) { pvbtest::writeFile(filePath(), bytes); }

std::string readFile() { return pvbtest::readFile(filePath()); }

// Stand-ins for controllers and views: only their addresses are used.
alignas(16) unsigned char gObjects[64][16];

// Controllers use slots 0 to 31 and views 32 to 63, so a controller and a view never share an
// address as long as i stays below 32.
PellionVBController* controller(int i) { return reinterpret_cast<PellionVBController*>(gObjects[i]); }
VbEditorView* view(int i) { return reinterpret_cast<VbEditorView*>(gObjects[32 + i]); }

// Zero, negative and non-finite scales become 1.0, while a tiny positive one such as 1e-300 is
// raised to the lower limit of 0.75. The upper limit depends on the mode: 2.5 stays 2.5 in
// automatic mode and becomes 2.0 in fixed mode. 1e308 would overflow to infinity if multiplied by
// 100 for the rounding, and must still end at the upper limit.
TEST(UiSizeNormalisation, ScalesRoundToHundredthsAndClampPerMode) {
    struct Case {
        double x;
        double automatic;
        double fixed;
    };
    const Case cases[] = {
        {kNaN, 1.0, 1.0},   {kInf, 1.0, 1.0},   {-kInf, 1.0, 1.0}, {0.0, 1.0, 1.0},     {-0.0, 1.0, 1.0},
        {-1.5, 1.0, 1.0},   {1e-300, 0.75, 0.75}, {0.5, 0.75, 0.75}, {0.745, 0.75, 0.75}, {1.0, 1.0, 1.0},
        {1.234, 1.23, 1.23}, {1.5, 1.5, 1.5},   {1.999, 2.0, 2.0}, {2.5, 2.5, 2.0},     {3.0, 3.0, 2.0},
        {4.0, 4.0, 2.0},    {9.0, 4.0, 2.0},    {1e308, 4.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(normalizeAutoScale(c.x), c.automatic);
        EXPECT_DOUBLE_EQ(normalizeFixedScale(c.x), c.fixed);
    }
}

// The mode is settled first and then picks the scale rule: mode 7 with scale 9.0 becomes mode 0,
// so the scale ends at 4.0 and not at the fixed limit of 2.0. Width and height are clamped
// separately, to 960 to 3840 and 560 to 2400.
TEST(UiSizeNormalisation, StateGetsAValidModeItsScaleRuleAndClampedSize) {
    struct Case {
        UiSizeState in;
        UiSizeState out;
    };
    const Case cases[] = {
        {{0, 1.0, 1240, 660}, {0, 1.0, 1240, 660}},
        {{7, 9.0, 1240, 660}, {0, 4.0, 1240, 660}},
        {{-1, 3.0, 1240, 660}, {0, 3.0, 1240, 660}},
        {{1, kNaN, 1240, 660}, {1, 1.0, 1240, 660}},
        {{1, 3.0, 1240, 660}, {1, 2.0, 1240, 660}},
        {{1, 0.1, 959, 559}, {1, 0.75, 960, 560}},
        {{0, 1.25, 3841, 2401}, {0, 1.25, 3840, 2400}},
        {{0, 1.0, -5, 0}, {0, 1.0, 960, 560}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.mode << ' ' << c.in.scale << ' ' << c.in.width << 'x' << c.in.height);
        expectState(normalizeUiSizeState(c.in), c.out);
    }
}

TEST(UiSizeText, ParsesWellFormedLinesAndRejectsTheRest) {
    // Mode 5 and a width of 5 cannot come out of a successful parse, so any write to the target by
    // a rejected line is visible.
    const UiSizeState sentinel{5, 5.0, 5, 5};
    struct Case {
        std::string line;
        std::optional<UiSizeState> state;  // nullopt: rejected, target untouched
    };
    // Numbers from 1 to 100000 are accepted and then clamped, so a percentage of 1 gives 0.75,
    // while 0 and 100001 reject the whole line. Leading zeros stay decimal: 0100 is 100. Space,
    // tab, CR and LF separate the tokens but a vertical tab does not, and tokens after the fourth
    // are ignored.
    const Case cases[] = {
        {"auto 125 1300 700", UiSizeState{0, 1.25, 1300, 700}},
        {"auto 125 1300 700\n", UiSizeState{0, 1.25, 1300, 700}},
        {"auto 125 1300 700\r\n", UiSizeState{0, 1.25, 1300, 700}},
        {"auto 100 1240 660", UiSizeState{0, 1.0, 1240, 660}},
        {"fixed 100 1240 660", UiSizeState{1, 1.0, 1240, 660}},
        {"fixed 250 1240 660", UiSizeState{1, 2.0, 1240, 660}},
        {"auto 450 1240 660", UiSizeState{0, 4.0, 1240, 660}},
        {"auto 50 1240 660", UiSizeState{0, 0.75, 1240, 660}},
        {"auto 1 1240 660", UiSizeState{0, 0.75, 1240, 660}},
        {"fixed 500 100 99999", UiSizeState{1, 2.0, 960, 2400}},
        {"auto 100000 100000 1", UiSizeState{0, 4.0, 3840, 560}},
        {"auto +100 1240 660 extra tokens", UiSizeState{0, 1.0, 1240, 660}},
        {"auto\t100\t1240\t660", UiSizeState{0, 1.0, 1240, 660}},
        {"  \t auto  100 \r 1240\n660  ", UiSizeState{0, 1.0, 1240, 660}},
        {"auto 0100 01240 0660", UiSizeState{0, 1.0, 1240, 660}},
        {"Auto 100 1240 660", std::nullopt},
        {"AUTO 100 1240 660", std::nullopt},
        {"automatic 100 1240 660", std::nullopt},
        {"auto 100 1240", std::nullopt},
        {"auto 100 0 660", std::nullopt},
        {"auto 0 1240 660", std::nullopt},
        {"auto -100 1240 660", std::nullopt},
        {"auto 100 1240 660x", std::nullopt},
        {"auto 100 1240 100001", std::nullopt},
        {"auto 100 1240 99999999999999999999999", std::nullopt},
        {"auto 1.5 1240 660", std::nullopt},
        {"auto 0x64 1240 660", std::nullopt},
        {"auto + 1240 660", std::nullopt},
        {"auto \v100 1240 660", std::nullopt},
        {"auto 100 1240 660\x01", std::nullopt},
        {"\xEF\xBB\xBF" "auto 100 1240 660", std::nullopt},
        {"", std::nullopt},
        {" \t\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        UiSizeState state = sentinel;
        EXPECT_EQ(parseUiSizeText(c.line, state), c.state.has_value());
        expectState(state, c.state.value_or(sentinel));
    }
}

// The formatter normalises before it writes, so reading the line back gives the normalised state
// and not the one passed in: scale 2.345 is written as 235 and returns as 2.35. The first case
// also pins the default state to auto, 100 % and 1240 x 660, the fallback that later tests compare
// with.
TEST(UiSizeText, FormatsTheNormalisedStateAndReadsBack) {
    struct Case {
        UiSizeState state;
        std::string line;
    };
    const Case cases[] = {
        {UiSizeState{}, "auto 100 1240 660\n"},
        {{1, 1.25, 1300, 700}, "fixed 125 1300 700\n"},
        {{0, 2.345, 1300, 700}, "auto 235 1300 700\n"},
        {{1, 1.999, 1300, 700}, "fixed 200 1300 700\n"},
        {{7, 9.0, 100, 99999}, "auto 400 960 2400\n"},
        {{1, kNaN, 3840, 560}, "fixed 100 3840 560\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(formatUiSizeText(c.state), c.line);
        UiSizeState back;
        ASSERT_TRUE(parseUiSizeText(c.line, back));
        expectState(back, normalizeUiSizeState(c.state));
    }
}

class UiSizeFile : public testing::Test {
protected:
    // Googletest builds a new fixture for each test, so each one starts with its own temporary
    // home folder and without a size file from the test before.
    pvbtest::TempHome home;
};

TEST_F(UiSizeFile, LivesInTheUserDataFolder) {
    EXPECT_EQ(uiSizeFilePath(), (home.path() / "Documents" / "PellionVB" / "ui-size.txt").string());
    // While this object lives there is no home folder, despite the fixture's temporary one, and
    // the path is then an empty string.
    pvbtest::NoHome noHome;
    EXPECT_EQ(uiSizeFilePath(), "");
}

// The first line alone decides. If it is empty or malformed the result is the defaults, even when
// a valid line follows.
TEST_F(UiSizeFile, LoadReadsOnlyTheFirstLineAndFallsBackToDefaults) {
    const UiSizeState defaults;
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // nullopt: no file
        UiSizeState state;
    };
    // The junk case passes its length of 8 explicitly because its first byte is NUL; built from
    // the bare literal, the string would be empty and repeat the empty file case.
    const Case cases[] = {
        {"no file", std::nullopt, defaults},
        {"empty file", "", defaults},
        {"without a line end", "auto 125 1300 700", {0, 1.25, 1300, 700}},
        {"LF", "auto 125 1300 700\n", {0, 1.25, 1300, 700}},
        {"CR LF", "auto 125 1300 700\r\n", {0, 1.25, 1300, 700}},
        {"first line only", "fixed 150 1000 600\nauto 200 2000 1000\n", {1, 1.5, 1000, 600}},
        {"empty first line", "\nauto 125 1300 700\n", defaults},
        {"byte-order mark", "\xEF\xBB\xBF" "auto 125 1300 700\n", defaults},
        {"malformed", "auto 100 1240\n", defaults},
        {"clamped", "fixed 500 100 99999\n", {1, 2.0, 960, 2400}},
        {"binary junk", std::string("\0\xFF\x01 auto", 8), defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the previous case. Removing a file that does not exist is not an
        // error, so this also works on the first pass.
        std::filesystem::remove(filePath());
        if (c.bytes) writeFile(*c.bytes);
        expectState(loadUiSizeFile(), c.state);
    }
}

TEST_F(UiSizeFile, SaveCreatesTheFolderAndReplacesTheLine) {
    // Confirms that the folder is missing at first, so that the save has to create it.
    ASSERT_FALSE(std::filesystem::exists(filePath().parent_path()));
    saveUiSizeFile({1, 1.25, 1300, 700});
    EXPECT_EQ(readFile(), pvbtest::withPlatformLineEnds("fixed 125 1300 700\n"));

    // The old content is longer than the new line and has a second line, so a save that overwrote
    // the start without truncating would leave a visible rest.
    writeFile("auto 100 1240 660 and a much longer line than the next one\nsecond line\n");
    saveUiSizeFile({7, 9.0, 100, 99999});
    EXPECT_EQ(readFile(), pvbtest::withPlatformLineEnds("auto 400 960 2400\n"));
    expectState(loadUiSizeFile(), {0, 4.0, 960, 2400});
}

TEST_F(UiSizeFile, SaveFailuresAreSilent) {
    // A plain file where the folder should be: neither the folder nor the file can be made.
    std::filesystem::create_directories(home.path() / "Documents");
    // The temporary stream is closed at the end of this statement, so the blocking file is
    // complete before the save runs.
    std::ofstream(home.path() / "Documents" / "PellionVB") << "x";
    EXPECT_NO_THROW(saveUiSizeFile({1, 1.5, 1000, 600}));
    EXPECT_TRUE(std::filesystem::is_regular_file(home.path() / "Documents" / "PellionVB"));
    expectState(loadUiSizeFile(), UiSizeState{});
}

// Without a home folder the registry still works: the entry starts from the defaults. This test
// has no fixture to clean up after it, so it forgets its controller itself.
TEST(UiSizeFileWithoutHome, NothingIsReadOrWritten) {
    pvbtest::NoHome noHome;
    EXPECT_NO_THROW(saveUiSizeFile({1, 1.5, 1000, 600}));
    expectState(loadUiSizeFile(), UiSizeState{});
    registerControllerUiSize(controller(0));
    expectState(getUiSizeState(controller(0)), UiSizeState{});
    forgetControllerUiSize(controller(0));
}

class UiSizeRegistryTest : public testing::Test {
protected:
    // Clears all 32 controller slots, including those the test did not use, which relies on
    // forgetting an unknown controller being harmless. It runs before the temporary home folder is
    // destroyed.
    void TearDown() override {
        for (int i = 0; i < 32; ++i) forgetControllerUiSize(controller(i));
    }
    pvbtest::TempHome home;
};

// The file changes between the two registrations, so an entry that was loaded again would show
// 2000 x 1000 instead of 1000 x 600.
TEST_F(UiSizeRegistryTest, EntryStartsFromTheFileAndSurvivesASecondRegistration) {
    writeFile("fixed 150 1000 600\n");
    registerControllerUiSize(controller(1));
    writeFile("auto 200 2000 1000\n");
    registerControllerUiSize(controller(1));
    // The entry, not the file, answers from now on.
    expectState(getUiSizeState(controller(1)), {1, 1.5, 1000, 600});
}

TEST_F(UiSizeRegistryTest, WithoutAnEntryReadsFallBackToTheFileEachTimeAndWritesDoNothing) {
    writeFile("fixed 150 1000 600\n");
    expectState(getUiSizeState(controller(2)), {1, 1.5, 1000, 600});
    writeFile("auto 200 2000 1000\n");
    expectState(getUiSizeState(controller(2)), {0, 2.0, 2000, 1000});

    // Neither call creates an entry: no view is found afterwards, and the size read next is still
    // the one in the file, not 1300 x 700.
    storeUiSizeState(controller(2), {1, 1.25, 1300, 700});
    registerEditorView(controller(2), view(0));
    EXPECT_EQ(findOpenEditorView(controller(2)), nullptr);
    expectState(getUiSizeState(controller(2)), {0, 2.0, 2000, 1000});
    std::filesystem::remove(filePath());
    expectState(getUiSizeState(controller(2)), UiSizeState{});
}

// A store replaces the size alone: the view registered before the loop is still found after each
// case. It does not write the file either, which the last check confirms.
TEST_F(UiSizeRegistryTest, StoreNormalisesAndKeepsTheView) {
    struct Case {
        UiSizeState stored;
        UiSizeState expected;
    };
    const Case cases[] = {
        {{7, 9.0, 1240, 660}, {0, 4.0, 1240, 660}},
        {{1, kNaN, 1240, 660}, {1, 1.0, 1240, 660}},
        {{1, 1.25, 5000, 100}, {1, 1.25, 3840, 560}},
    };
    registerControllerUiSize(controller(3));
    registerEditorView(controller(3), view(3));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.mode << ' ' << c.stored.scale);
        storeUiSizeState(controller(3), c.stored);
        expectState(getUiSizeState(controller(3)), c.expected);
        EXPECT_EQ(findOpenEditorView(controller(3)), view(3));
    }
    EXPECT_FALSE(std::filesystem::exists(filePath()));
}

TEST_F(UiSizeRegistryTest, ForgetRemovesTheEntryOnly) {
    registerControllerUiSize(controller(4));
    registerControllerUiSize(controller(5));
    storeUiSizeState(controller(4), {1, 1.5, 1000, 600});
    storeUiSizeState(controller(5), {1, 1.75, 1100, 700});
    registerEditorView(controller(4), view(4));
    // The second call finds nothing left to remove and must do nothing. Controller 5 stands beside
    // it to show that only the named entry goes.
    forgetControllerUiSize(controller(4));
    forgetControllerUiSize(controller(4));
    EXPECT_EQ(findOpenEditorView(controller(4)), nullptr);
    expectState(getUiSizeState(controller(4)), UiSizeState{});  // from the (missing) file
    // A view outliving the entry changes nothing.
    storeUiSizeState(controller(4), {1, 2.0, 2000, 1000});
    unregisterEditorView(controller(4), view(4));
    expectState(getUiSizeState(controller(4)), UiSizeState{});
    expectState(getUiSizeState(controller(5)), {1, 1.75, 1100, 700});
}

TEST_F(UiSizeRegistryTest, TwoControllersKeepTheirOwnSizesAndTheLastClosedEditorWinsTheFile) {
    registerControllerUiSize(controller(6));
    registerControllerUiSize(controller(7));
    registerEditorView(controller(6), view(6));
    registerEditorView(controller(7), view(7));
    storeUiSizeState(controller(6), {1, 1.5, 1000, 600});
    storeUiSizeState(controller(7), {0, 2.0, 2000, 1000});
    EXPECT_EQ(findOpenEditorView(controller(6)), view(6));
    EXPECT_EQ(findOpenEditorView(controller(7)), view(7));

    // Each editor closes as a view does: store, write the file, leave the registry.
    for (int i : {7, 6}) {
        const UiSizeState state = getUiSizeState(controller(i));
        storeUiSizeState(controller(i), state);
        // Controller 7 closes first and controller 6 second, so the second save replaces the first
        // and the file ends with 150 % and 1000 x 600.
        saveUiSizeFile(state);
        unregisterEditorView(controller(i), view(i));
    }
    EXPECT_EQ(findOpenEditorView(controller(6)), nullptr);
    EXPECT_EQ(findOpenEditorView(controller(7)), nullptr);
    EXPECT_EQ(readFile(), pvbtest::withPlatformLineEnds("fixed 150 1000 600\n"));
    // Closing an editor removes the view but keeps the entry, so controller 7 still has its own
    // size although the file now holds the other one.
    expectState(getUiSizeState(controller(6)), {1, 1.5, 1000, 600});
    expectState(getUiSizeState(controller(7)), {0, 2.0, 2000, 1000});

    // A controller registered later starts from whatever was saved last, here the size of
    // controller 6.
    registerControllerUiSize(controller(8));
    expectState(getUiSizeState(controller(8)), {1, 1.5, 1000, 600});
}

// The view registered last is the open one, and unregistering any other view has no effect. An old
// view that closes after its replacement has attached must therefore not clear the new one.
TEST_F(UiSizeRegistryTest, ViewsRegisterAndUnregisterInEitherOrder) {
    enum Op { RegisterOld, RegisterNew, UnregisterOld, UnregisterNew };
    struct Case {
        const char* name;
        std::vector<Op> ops;
        int open;  // -1: none, 0: old, 1: new
    };
    // In the last case the old view registers again after the new one and becomes the open view,
    // so unregistering the new one changes nothing and the result is 0.
    const Case cases[] = {
        {"old closes after new attached", {RegisterOld, RegisterNew, UnregisterOld}, 1},
        {"old closes before new attaches", {RegisterOld, UnregisterOld, RegisterNew}, 1},
        {"new closes, then old", {RegisterOld, RegisterNew, UnregisterNew, UnregisterOld}, -1},
        {"old, then new closes", {RegisterOld, RegisterNew, UnregisterOld, UnregisterNew}, -1},
        {"unregister without a view", {UnregisterOld}, -1},
        {"unregister twice", {RegisterOld, UnregisterOld, UnregisterOld}, -1},
        {"same view again", {RegisterOld, RegisterOld}, 0},
        {"old re-attaches after new", {RegisterOld, RegisterNew, RegisterOld, UnregisterNew}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registerControllerUiSize(controller(9));
        for (Op op : c.ops) {
            switch (op) {
            case RegisterOld: registerEditorView(controller(9), view(0)); break;
            case RegisterNew: registerEditorView(controller(9), view(1)); break;
            case UnregisterOld: unregisterEditorView(controller(9), view(0)); break;
            case UnregisterNew: unregisterEditorView(controller(9), view(1)); break;
            }
        }
        EXPECT_EQ(findOpenEditorView(controller(9)), c.open < 0 ? nullptr : view(c.open));
        // Drops the entry together with its view, so the next case starts with none open.
        forgetControllerUiSize(controller(9));
    }
}

TEST_F(UiSizeRegistryTest, ControllersOnSeveralThreadsStayApart) {
    // Written before the threads start. A registration without an entry reads this file, and
    // nothing writes it while they run.
    writeFile("auto 100 1240 660\n");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            // Each thread has a controller and a view of its own, so the registry itself is the
            // only thing they share and any mix-up between entries shows as a wrong view or size.
            PellionVBController* c = controller(10 + t);
            for (int i = 0; i < 200; ++i) {
                registerControllerUiSize(c);
                registerEditorView(c, view(t));
                storeUiSizeState(c, {1, 1.0 + 0.1 * t, 1000 + i, 600 + t});
                if (findOpenEditorView(c) != view(t)) ADD_FAILURE();
                unregisterEditorView(c, view(t));
                // The last round keeps its entry so that the checks after the join have something
                // to read: thread 3 leaves scale 1.3 and 1199 x 603.
                if (i + 1 < 200) forgetControllerUiSize(c);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) {
        SCOPED_TRACE(t);
        // The expected scale goes through the same normalisation as the stored one, since 1.0 +
        // 0.1 * t need not be exactly the double nearest to the hundredth.
        expectState(getUiSizeState(controller(10 + t)), {1, normalizeFixedScale(1.0 + 0.1 * t), 1199, 600 + t});
        EXPECT_EQ(findOpenEditorView(controller(10 + t)), nullptr);
    }
}

}
}
