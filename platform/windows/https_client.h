#pragma once
#include <cstdint>
#include <string>

#include "platform/https_get.h"

namespace PellionVB {

// Where httpsGet connects: the version service in the module, a local server in tests.
struct HttpsTarget {
    std::wstring host;
    uint16_t port = 443;
};

HttpResult httpsGetFrom(const HttpsTarget& target, const std::string& path);

}
