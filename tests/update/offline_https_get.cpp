// Stands in for the module's httpsGet, so nothing in this test program can reach the maker's host.
#include "platform/https_get.h"

namespace PellionVB {

HttpResult httpsGet(const std::string&) { return {}; }

}
