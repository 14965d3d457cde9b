/*
 * Checks that the user data folder follows the home directory and is empty without one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/user_data.h"
#include "support/temp_home.h"

namespace {

TEST(UserDataFolder, IsDocumentsPellionVBUnderHomeAndCreatesNothing) {
    pvbtest::TempHome home;
#if defined(_WIN32)
    EXPECT_EQ(PellionVB::userDataFolder(), home.path().string() + "\\Documents\\PellionVB");
#else
    EXPECT_EQ(PellionVB::userDataFolder(), home.path().string() + "/Documents/PellionVB");
#endif
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

TEST(UserDataFolder, IsEmptyWithoutHomeOrWithAnEmptyHome) {
    // Null stands for an unset home; the cast gives both list entries the same type.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(value ? "empty" : "unset");
        pvbtest::NoHome noHome(value);
        EXPECT_EQ(PellionVB::userDataFolder(), "");
    }
}

}
