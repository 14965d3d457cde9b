/*
 * Builds the options for the impulse-file dialog and creates its starting folder under the user
 * data folder.
 */
#include "platform/file_dialog.h"

#include <filesystem>
#include <system_error>

#include "platform/user_data.h"

namespace PellionVB {

std::string impulseFolderPath() {
    const std::string folder = userDataFolder();
    if (folder.empty()) return {};
    return (std::filesystem::path(folder) / "impulses").string();
}

ImpulseFileDialogOptions impulseFileDialogOptions() {
    ImpulseFileDialogOptions options;
    options.title = "Load an impulse response (PellionVB Convolution)";
    options.filters = {{"WAV impulse responses (*.wav)", "*.wav"}, {"All files (*.*)", "*.*"}};
    options.initialFolder = impulseFolderPath();
    if (!options.initialFolder.empty()) {
        // The error_code overload reports a failed creation here instead of throwing, and the
        // options still carry the folder's path.
        std::error_code ignored;
        std::filesystem::create_directories(options.initialFolder, ignored);
    }
    return options;
}

}
