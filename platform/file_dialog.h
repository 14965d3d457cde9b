#pragma once
#include <string>
#include <vector>

namespace PellionVB {

struct FileDialogFilter {
    std::string name;     // "WAV impulse responses (*.wav)"
    std::string pattern;  // "*.wav"
};

// What the impulse-response dialog shows; the same on every platform.
struct ImpulseFileDialogOptions {
    std::string title;
    std::string initialFolder;  // empty: the dialog picks its own
    std::vector<FileDialogFilter> filters;  // the first one is selected
};

// The user data folder's "impulses" folder; empty when there is no user data folder.
std::string impulseFolderPath();

// The title and filters, and the impulses folder as initial folder (created when missing, errors ignored;
// none when there is no user data folder).
ImpulseFileDialogOptions impulseFileDialogOptions();

// Shows the open-file dialog for a WAV impulse response, modal over the editor that holds the browser's
// window, and returns the chosen file's full path in UTF-8, or the empty text when cancelled or failed.
std::string showImpulseFileDialog(void* browserWindow);

}
