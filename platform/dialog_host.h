#pragma once
#include <functional>
#include <string>

#include "platform/file_dialog.h"

namespace PellionVB {

// Browser hosts whose window belongs to another process show the open-file dialog there: while such
// a browser lives it registers a runner under its native window.
using OpenFileDialogRunner = std::function<std::string(const ImpulseFileDialogOptions& options)>;
void registerDialogHost(void* browserWindow, OpenFileDialogRunner runner);
void unregisterDialogHost(void* browserWindow);
// The runner's answer, or empty when no runner is registered for the window.
std::string runDialogHost(void* browserWindow, const ImpulseFileDialogOptions& options);

}
