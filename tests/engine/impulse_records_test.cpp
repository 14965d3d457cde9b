/*
 * Pins the default values of the impulse records and the equality of selections. Kind, index and
 * path all take part in the comparison, whichever kind is selected.
 */
#include "engine/impulse_records.h"

#include <gtest/gtest.h>

using VbDsp::ImpulseSelection;

TEST(ImpulseRecords, DefaultsAreEmpty) {
    ImpulseSelection selection;
    EXPECT_EQ(selection.kind, 0);
    EXPECT_EQ(selection.builtinIndex, 0);
    EXPECT_TRUE(selection.path.empty());

    VbDsp::ImpulseStatus status;
    EXPECT_EQ(status.status, 0);
    EXPECT_TRUE(status.name.empty());
    EXPECT_TRUE(status.error.empty());
    EXPECT_EQ(status.seconds, 0.0);
    EXPECT_EQ(status.channels, 0);
    EXPECT_EQ(status.fileRate, 0.0);

    VbDsp::ImpulseResponse response;
    EXPECT_EQ(response.sampleRate, 48000.0);
    EXPECT_TRUE(response.channels.empty());
}

TEST(ImpulseRecords, SelectionsCompareKindIndexAndPathBytes) {
    struct Case {
        const char* name;
        ImpulseSelection a, b;
        bool equal;
    };
    // A differing index makes two file selections unequal even when their paths match. The
    // explicit length 3 keeps the bytes after the embedded zero; without it both strings would
    // stop at "a" and compare equal.
    const Case cases[] = {
        {"defaults", {}, {}, true},
        {"same file", {2, 0, "/a/b.wav"}, {2, 0, "/a/b.wav"}, true},
        {"file, index differs", {2, 1, "/a/b.wav"}, {2, 4, "/a/b.wav"}, false},
        {"kind differs", {1, 0, ""}, {2, 0, ""}, false},
        {"built-in index differs", {1, 2, ""}, {1, 3, ""}, false},
        {"path differs in case", {2, 0, "/a/B.wav"}, {2, 0, "/a/b.wav"}, false},
        {"path differs after a zero byte", {2, 0, std::string("a\0b", 3)}, {2, 0, std::string("a\0c", 3)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // The swapped operands check that equality is symmetric.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}
