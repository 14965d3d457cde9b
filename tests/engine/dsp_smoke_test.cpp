/*
 * Compiles engine/dsp.h and checks that a 1000-sample delay rounds to 1024.
 */
#include <gtest/gtest.h>
#include "engine/dsp.h"
TEST(Smoke, Builds) { VbDsp::DelayLine d; d.resize(1000); EXPECT_EQ(d.capacity(), 1024u); }
