#pragma once
#include <cstdint>
#include <string>

#include "platform/https_get.h"

namespace PellionVB {

// Where httpsGet connects and whom it trusts: the version service with the system's certificates in the module;
// a local server and its own authority in tests.
struct HttpsTarget {
    std::string host;
    uint16_t port = 443;
    std::string caFile;  // empty: the system's trusted certificates
};

// libcurl is never linked: the first request loads it by this name, so the module maps it only when a check is
// due. A system without it fails every request.
inline constexpr const char* kCurlLibrary = "libcurl.so.4";

HttpResult httpsGetFrom(const HttpsTarget& target, const std::string& path,
                        const std::string& curlLibrary = kCurlLibrary);

}
