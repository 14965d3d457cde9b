#include "platform/dialog_host.h"
#include "platform/file_dialog.h"

namespace PellionVB {

// The browser helper process shows the dialog over the editor; without a live helper it is cancelled.
std::string showImpulseFileDialog(void* browserWindow) {
    return runDialogHost(browserWindow, impulseFileDialogOptions());
}

}
