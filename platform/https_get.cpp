/*
 * Defines the update host name from a macro the build supplies.
 */
#include "platform/https_get.h"

#ifndef PVB_UPDATE_SERVICE_HOST
#error "PVB_UPDATE_SERVICE_HOST must be set by the build"
#endif

namespace PellionVB {

const char kUpdateServiceHost[] = PVB_UPDATE_SERVICE_HOST;

}
