#include "platform/user_data.h"

#include <cstdlib>

namespace PellionVB {

std::string userDataFolder() {
    // The narrow environment, so the result is in the system code page.
    const char* profile = std::getenv("USERPROFILE");
    // An empty USERPROFILE would put the folder at the root of the current drive.
    if (profile == nullptr || *profile == '\0') return {};
    return std::string(profile) + "\\Documents\\PellionVB";
}

}
