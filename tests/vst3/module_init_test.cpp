/*
 * Checks that module entry and exit run the registered functions in ascending priority, with each
 * run logged to one string.
 */
#include <gtest/gtest.h>

#include <string>

#include "public.sdk/source/main/moduleinit.h"

using namespace Steinberg;

namespace {

std::string ran;

// Registered out of order, as statics of several files would be.
const ModuleInitializer initLate([] { ran += "i200 "; }, 200);
// With no priority given it counts as 100, tying with termDefaultToo; registration order then puts
// this one first.
const ModuleTerminator termDefault([] { ran += "t100a "; });
const ModuleInitializer initEarly([] { ran += "i10 "; }, 10);
const ModuleTerminator termLate([] { ran += "t900 "; }, 900);
const ModuleTerminator termDefaultToo([] { ran += "t100b "; }, 100);

TEST(ModuleInit, EntryAndExitEachRunTheirOwnFunctionsByPriorityThenRegistration) {
    ran.clear();
    EXPECT_TRUE(InitModule());
    EXPECT_EQ(ran, "i10 i200 ");
    ran.clear();
    EXPECT_TRUE(DeinitModule());
    EXPECT_EQ(ran, "t100a t100b t900 ");
}

}  // namespace
