#pragma once
#include <string>
#include <vector>

#include "webview/bindings.h"

namespace PellionVB {

class PellionVBController;

inline constexpr const char* kFactoryPresetMarkerName = ".factory-presets";

// The folder of the user's presets; empty when there is no user data folder.
std::string presetsFolder();

// A library name: '/'-separated segments, none empty or made only of dots and spaces, no '\', ':' or control byte.
bool isValidPresetName(const std::string& name);

// Writes the factory presets newer than the installed set version whose files are missing, then the marker.
void installFactoryPresets(const std::string& folder, int installed);

// The set version in the folder's marker; 0 when it is missing, unreadable or below 1.
int readFactoryPresetMarker(const std::string& folder);

struct PresetCategory {
    std::string name;
    std::vector<std::string> presets;
};

// The preset library of one controller and its five page functions.
class PresetBindings final : public webbridge::Bindings {
public:
    explicit PresetBindings(PellionVBController* controller) : controller(controller) {}

    void Bind(webbridge::Webview* webview) override;

    // Creates the folder when needed and installs factory presets when due; empty without a user data folder.
    std::string ensurePresetsFolder();
    // "Custom" (the folder's own presets) first when it has any, then the sub-folders in byte order.
    // Throws std::filesystem::filesystem_error when the folder cannot be walked.
    std::vector<PresetCategory> collectPresetCategories();
    bool loadPresetFromLibrary(const std::string& name);
    bool savePresetToLibrary(const std::string& name);
    bool deletePresetFromLibrary(const std::string& name);

private:
    // The file of a valid name in the library folder; empty for an invalid name or without a folder.
    std::string libraryFile(const std::string& name);

    bool factoryPresetsChecked = false;
    PellionVBController* controller;
};

}
