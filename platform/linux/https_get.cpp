/*
 * Aims the general HTTPS fetch at the update service, on port 443 with the system's certificates.
 */
#include "platform/https_get.h"

#include "platform/linux/https_client.h"

namespace PellionVB {

HttpResult httpsGet(const std::string& path) { return httpsGetFrom({kUpdateServiceHost, 443, {}}, path); }

}
