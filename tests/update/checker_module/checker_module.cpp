// A loadable module holding the update checker, as the plug-in module does, with its requests sent to the
// test's local server instead of the version service.
#include "checker_module.h"

#include "platform/linux/https_client.h"

namespace {

PellionVB::HttpsTarget target;

void useServer(const char* host, uint16_t port, const char* caFile) { target = {host, port, caFile}; }

}

namespace PellionVB {

HttpResult httpsGet(const std::string& path) { return httpsGetFrom(target, path); }

}

extern "C" __attribute__((visibility("default"))) const CheckerModuleApi* pvbCheckerModuleApi() {
    using namespace PellionVB;
    static const CheckerModuleApi api{useServer,          configureUpdateCheck, startUpdateCheckIfDue,
                                      queryUpdateStatus,  enableUpdateChecks,   postponeUpdateNotice,
                                      skipReleaseVersion};
    return &api;
}
