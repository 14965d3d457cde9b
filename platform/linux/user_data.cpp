#include "platform/user_data.h"

#include <cstdlib>

namespace PellionVB {

std::string userDataFolder() {
    const char* home = std::getenv("HOME");
    // An empty HOME would put the folder at the root.
    if (home == nullptr || *home == '\0') return {};
    return std::string(home) + "/Documents/PellionVB";
}

}
