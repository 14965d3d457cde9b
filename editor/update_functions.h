#pragma once
#include "webview/webview.h"

namespace PellionVB {

// Configures the update checker for this product and version, and starts a check when one is due.
void configureAndStartUpdateCheck();

// Binds "getUpdateStatus", "setUpdateCheckEnabled", "remindUpdateLater" and "skipUpdateVersion".
void bindUpdateFunctions(webbridge::Webview* webview);

}
