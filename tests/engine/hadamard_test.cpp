/*
 * Checks the in-place 16-point transform against a directly built matrix product on 100 random
 * vectors, with no rounding tolerance.
 */
#include <gtest/gtest.h>

#include <bit>

#include "engine/hadamard.h"
#include "engine/random.h"

using namespace VbDsp;

TEST(Hadamard16, MatchesTheSylvesterMatrixExactly) {
    XorShift32 rng;
    for (int trial = 0; trial < 100; ++trial) {
        double x[16], expected[16];
        for (double& v : x) v = rng.nextBipolar();
        for (int i = 0; i < 16; ++i) {
            // Natural order: entry (i, j) is (-1)^popcount(i & j); summing in the butterfly order keeps it exact.
            double pairs[16];
            // For i = 3, j = 1 shares one set bit and is negated, while j = 3 shares two and keeps
            // its sign.
            for (int j = 0; j < 16; ++j) pairs[j] = (std::popcount(static_cast<unsigned>(i & j)) & 1) ? -x[j] : x[j];
            for (int h = 1; h < 16; h <<= 1)
                for (int j = 0; j < 16; j += 2 * h) pairs[j] = pairs[j] + pairs[j + h];
            expected[i] = pairs[0];
        }
        hadamard16(x);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(x[i], expected[i]) << trial << " " << i;
    }
}
