#pragma once
#include <cstdint>
#include <string>

namespace PellionVB {

// Outcome of one HTTPS request.
struct HttpResult {
    bool ok = false;      // a status code arrived, whatever happened while the body was read
    uint32_t status = 0;  // the HTTP status code
    std::string body;     // as received, at most kHttpBodyCap bytes
};

inline constexpr std::size_t kHttpBodyCap = 65537;

// Host name of the maker's version service, fixed when the module is built.
extern const char kUpdateServiceHost[];

// One blocking GET of `path` (ASCII, starting with "/") on port 443 of kUpdateServiceHost over TLS, with the
// system's trusted certificates and proxy settings. Network faults give ok false; never throws for them.
HttpResult httpsGet(const std::string& path);

}
