// A loadable module holding the update checker, as the plug-in module does, with its requests sent to the
// test's local server instead of the version service.
#include "checker_module.h"

#include "editor/update_functions.h"
#include "platform/linux/https_client.h"
#include "support/recording_webview.h"

namespace {

PellionVB::HttpsTarget target;
std::string curlLibrary = PellionVB::kCurlLibrary;

void useServer(const char* host, uint16_t port, const char* caFile) { target = {host, port, caFile}; }

void useCurlLibrary(const char* soname) { curlLibrary = soname; }

std::string pageCall(const std::string& message) {
    // Freed when the module is unloaded.
    static pvbtest::RecordingWebview page;
    static const bool bound = (PellionVB::bindUpdateFunctions(&page), true);
    (void)bound;
    page.postPageMessage(message);
    const std::vector<std::string> scripts = page.takeEvaluatedScripts();
    return scripts.empty() ? std::string() : scripts.back();
}

}

namespace PellionVB {

HttpResult httpsGet(const std::string& path) { return httpsGetFrom(target, path, curlLibrary); }

}

extern "C" __attribute__((visibility("default"))) const CheckerModuleApi* pvbCheckerModuleApi() {
    using namespace PellionVB;
    static const CheckerModuleApi api{useServer,          useCurlLibrary,       configureUpdateCheck,
                                      startUpdateCheckIfDue, queryUpdateStatus, enableUpdateChecks,
                                      postponeUpdateNotice, skipReleaseVersion,  pageCall};
    return &api;
}
