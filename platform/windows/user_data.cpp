#include "platform/user_data.h"

#include <cstdlib>

namespace PellionVB {

std::string userDataFolder() {
    // The narrow environment, so the result is in the system code page.
    const char* profile = std::getenv("USERPROFILE");
    if (profile == nullptr) return {};
    return std::string(profile) + "\\Documents\\PellionVB";
}

}
