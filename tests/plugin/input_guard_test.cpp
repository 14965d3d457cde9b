/*
 * Runs a table of boundary values through inputNeedsGuard, which only reports, and guardInput,
 * which writes a cleaned copy into a second buffer. Values beyond the limit come back as the limit
 * with their sign kept, and NaN comes back as zero. Cleaned samples are compared by bits, not by
 * value.
 */
#include "plugin/input_guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace PellionVB;

namespace {

// Compares bit patterns because == treats 0.0f and -0.0f as equal and a NaN as unequal to itself.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}

// Each sample alone and in the middle of a clean block: what is flagged, and what the clean copy holds.
TEST(InputGuard, FlagsAndCleansOnlySamplesBeyondTheLimit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The next representable float above the limit; together with the row at the limit itself it
    // pins the comparison as strictly greater.
    const float above = std::nextafter(kMaxInputMagnitude, inf);
    struct Case {
        const char* name;
        float in;
        bool flagged;
        float out;
    };
    const Case cases[] = {
        {"zero", 0.0f, false, 0.0f},
        {"negative zero", -0.0f, false, -0.0f},
        {"denormal", 1e-40f, false, 1e-40f},
        {"full scale", -1.0f, false, -1.0f},
        {"at the limit", kMaxInputMagnitude, false, kMaxInputMagnitude},
        {"at the negative limit", -kMaxInputMagnitude, false, -kMaxInputMagnitude},
        {"just above the limit", above, true, kMaxInputMagnitude},
        {"just below the negative limit", -above, true, -kMaxInputMagnitude},
        {"largest float", 3.4e38f, true, kMaxInputMagnitude},
        {"infinity", inf, true, kMaxInputMagnitude},
        {"negative infinity", -inf, true, -kMaxInputMagnitude},
        {"NaN", nan, true, 0.0f},
        {"negative NaN", -nan, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float block[5] = {0.5f, -0.25f, c.in, 0.125f, -1.0f};
        EXPECT_EQ(inputNeedsGuard(&c.in, 1), c.flagged);
        EXPECT_EQ(inputNeedsGuard(block, 5), c.flagged);
        float clean[5];
        guardInput(block, clean, 5);
        EXPECT_TRUE(sameBits(clean[2], c.out)) << clean[2];
        for (int i : {0, 1, 3, 4}) EXPECT_TRUE(sameBits(clean[i], block[i])) << i;
    }
    // An empty block is legal even with a null pointer and needs no guarding.
    EXPECT_FALSE(inputNeedsGuard(nullptr, 0));
}
