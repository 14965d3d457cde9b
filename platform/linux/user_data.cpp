#include "platform/user_data.h"

#include <cstdlib>

namespace PellionVB {

std::string userDataFolder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return {};
    return std::string(home) + "/Documents/PellionVB";
}

}
