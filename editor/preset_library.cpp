/*
 * Stores presets as files below the user's presets folder, where files in the folder itself form
 * the "Custom" category and each sub-folder with presets forms another. The page functions that
 * take a name go through nameArgument to a PresetBindings action, which gets its path from
 * libraryFile and then updates the controller's preset snapshot. Listing and libraryFile both call
 * ensurePresetsFolder, so whichever comes first creates the folder and installs factory presets.
 * Most file operations report failure through an error code and end in false or an empty result,
 * but an error in the middle of a folder walk throws.
 */
#include "editor/preset_library.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/user_data.h"
#include "platform/utf8_text.h"
#include "plugin/controller.h"
#include "plugin/factory_presets.h"
#include "plugin/preset_files.h"
#include "plugin/text_preset.h"
#include "webview/webview.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace PellionVB {
namespace {

// The name may hold '/', so "Pads/Warm" leads to the file Warm in the sub-folder Pads. Nothing is
// checked here; libraryFile validates page names before it calls this.
std::string presetFile(const std::string& folder, const std::string& name) {
    return folder + kPathSeparator + name + kPresetExtension;
}

// A path whose status cannot be read counts as missing instead of throwing.
bool pathExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::path(path), ec);
}

// The comparison is case-sensitive. The factory marker is not taken for a preset: its only dot is
// the leading one, so its extension is empty.
bool isPresetFile(const fs::path& path) { return path.extension() == kPresetExtension; }

// An entry's type; an entry that vanished while walking counts as neither file nor folder.
fs::file_type entryType(const fs::directory_entry& entry) {
    // The status follows symbolic links, so a link to a preset file counts as a regular file and a
    // dangling link as not found.
    std::error_code ec;
    const fs::file_status status = entry.status(ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("cannot read the entry's status", entry.path(), ec);
    return status.type();
}

// An iterator over the folder's entries; none when it cannot be opened.
fs::directory_iterator openFolder(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // The default iterator equals the end, so a caller's loop runs zero times and the folder looks
    // empty.
    if (ec) return fs::directory_iterator();
    return it;
}

// Every step of the walk either advances or throws.
void advance(fs::directory_iterator& it) {
    std::error_code ec;
    it.increment(ec);
    // Without the throw, a listing cut short by an error could pass for a complete one.
    if (ec) throw fs::filesystem_error("cannot list the presets folder", ec);
}

// A name the page can show and send back: another program may have named a file with bytes that are not
// UTF-8, and such a name could neither reach the page nor come back from it.
bool isPageName(const std::string& name) { return isValidUtf8(name); }

// Looks at direct entries only and sorts by byte value, which puts "Zeta" before "alpha".
std::vector<std::string> presetNamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (fs::directory_iterator it = openFolder(folder); it != fs::directory_iterator(); advance(it)) {
        if (entryType(*it) != fs::file_type::regular || !isPresetFile(it->path())) continue;
        // stem() removes only the last extension, so a preset named "Pad.v2" keeps its dot and
        // presetFile rebuilds the same path from it.
        std::string name = it->path().stem().string();
        if (isPageName(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The name argument of a page call; false for a call that names nothing. Throws for arguments
// that are neither empty nor an array, which leaves the call unanswered.
bool nameArgument(const json& params, std::string& name) {
    // True for null as well as for an empty array or object, and it ensures that params[0] below
    // exists.
    if (params.empty()) return false;
    if (!params.is_array()) throw std::invalid_argument("arguments are not an array");
    if (!params[0].is_string()) return false;
    name = params[0].get<std::string>();
    return true;
}

}

std::string presetsFolder() {
    const std::string root = userDataFolder();
    if (root.empty()) return {};
    return root + kPathSeparator + "presets";
}

// A valid name becomes a relative path below the library folder, so the rules rule out whatever
// would lead elsewhere. "Pads/Warm Pad" passes, "../x" fails on its first segment, and "..a"
// passes because it has a character besides dots.
bool isValidPresetName(const std::string& name) {
    if (name.empty()) return false;
    if (name.front() == '/' || name.back() == '/') return false;
    if (name.find("//") != std::string::npos) return false;
    // On Windows '\' separates folders and ':' marks a drive or an alternate stream.
    if (name.find_first_of("\\:") != std::string::npos) return false;
    // The OS would cut the path at a NUL; no control byte belongs in a file name.
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return false;
    size_t start = 0;
    // A '/' between segments moves start just past it; the last segment sets start to size + 1,
    // which ends the loop. "a/b" is checked as 0..1 and 2..3, then start is 4.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        bool meaningful = false;
        for (size_t i = start; i < end; ++i) meaningful = meaningful || (name[i] != '.' && name[i] != ' ');
        if (!meaningful) return false;
        start = end + 1;
    }
    return true;
}

void installFactoryPresets(const std::string& folder, int installed) {
    for (const FactoryPreset& preset : factoryPresets()) {
        // Only presets newer than the installed set are considered. With set 2 installed, a preset
        // from set 1 that the user deleted does not come back.
        if (preset.sinceVersion <= installed) continue;
        const std::string categoryFolder = folder + kPathSeparator + preset.category;
        std::error_code ec;
        fs::create_directories(fs::path(categoryFolder), ec);
        if (ec) continue;
        // Only missing files are written: the user's edits stay.
        const std::string file = presetFile(categoryFolder, preset.name);
        if (pathExists(file)) continue;
        std::ofstream out(file, std::ios::out | std::ios::trunc);
        if (!out.is_open()) continue;
        const VbDsp::ImpulseSelection selection{VbDsp::kImpulseKindBuiltin, preset.builtinIr, {}};
        // A negative builtinIr means the preset names no built-in impulse, so no selection is
        // written.
        writeTextPreset(out, preset.settings, preset.builtinIr >= 0 ? &selection : nullptr);
    }
    // Written after the loop, so a run that ends early keeps the old version and the next check
    // goes through the presets again.
    std::ofstream marker(folder + kPathSeparator + kFactoryPresetMarkerName, std::ios::out | std::ios::trunc);
    if (marker.is_open()) marker << kFactoryPresetSetVersion << "\n";
}

int readFactoryPresetMarker(const std::string& folder) {
    std::ifstream in(folder + kPathSeparator + kFactoryPresetMarkerName);
    if (!in.is_open()) return 0;
    int version = 0;
    // Text that is not a number counts as version 0, which makes installFactoryPresets consider
    // presets of every set from 1 up.
    if (!(in >> version)) return 0;
    return version < 1 ? 0 : version;
}

// The bound functions keep a pointer to this object, so it must outlive their use by the web view.
void PresetBindings::Bind(webbridge::Webview* webview) {
    webview->BindFunction("listPresetsByCategory", [this](webbridge::Webview*, int32_t, const std::string&,
                                                          const json&) {
        json list = json::array();
        for (const PresetCategory& category : collectPresetCategories())
            list.push_back(json{{"category", category.name}, {"presets", category.presets}});
        return list;
    });
    // The three name functions differ only in what they do with a valid argument.
    const auto bindNameFunction = [this, webview](const char* function,
                                                  bool (PresetBindings::*action)(const std::string&)) {
        webview->BindFunction(function,
                              [this, action](webbridge::Webview*, int32_t, const std::string&, const json& params) {
                                  std::string name;
                                  // The action runs only when a name was given; otherwise the page
                                  // gets false.
                                  return json(nameArgument(params, name) && (this->*action)(name));
                              });
    };
    bindNameFunction("loadPresetByName", &PresetBindings::loadPresetFromLibrary);
    bindNameFunction("savePresetByName", &PresetBindings::savePresetToLibrary);
    bindNameFunction("deletePresetByName", &PresetBindings::deletePresetFromLibrary);
    webview->BindFunction("getLoadedPreset", [this](webbridge::Webview*, int32_t, const std::string&, const json&) {
        const PresetSnapshot snapshot = controller->getPresetSnapshot();
        // The page gets null when no preset is loaded.
        if (snapshot.name.empty()) return json();
        json values = json::object();
        // JSON object keys are strings, so the parameter ids are sent in decimal text.
        for (const PresetSnapshot::Entry& entry : snapshot.values) values[std::to_string(entry.id)] = entry.value;
        // A name restored from a host's state may hold any bytes.
        return json{{"name", replaceInvalidUtf8(snapshot.name)}, {"values", values}};
    });
}

std::string PresetBindings::ensurePresetsFolder() {
    const std::string folder = presetsFolder();
    if (folder.empty()) return {};
    // Must be read before create_directories, after which an old and a new folder look alike.
    const bool existed = pathExists(folder);
    std::error_code ec;
    fs::create_directories(fs::path(folder), ec);
    // The path is returned even though the folder could not be made, and callers then find no
    // folder or file there. The checked flag stays as it was, so a later call tries again.
    if (ec) return folder;
    if (!existed) {
        factoryPresetsChecked = true;
        // A new folder gets the full set even if the check was already done, for instance when the
        // folder was deleted while this object lived.
        installFactoryPresets(folder, 0);
    } else if (!factoryPresetsChecked) {
        factoryPresetsChecked = true;
        // The marker of an existing folder is read once per object; later calls skip it.
        const int installed = readFactoryPresetMarker(folder);
        if (installed < kFactoryPresetSetVersion) installFactoryPresets(folder, installed);
    }
    return folder;
}

std::vector<PresetCategory> PresetBindings::collectPresetCategories() {
    std::vector<PresetCategory> categories;
    const std::string folder = ensurePresetsFolder();
    if (folder.empty()) return categories;
    std::error_code ec;
    // Covers a folder that could not be created as well as a plain file in its place.
    if (!fs::is_directory(fs::path(folder), ec)) return categories;
    std::vector<std::string> root;
    for (fs::directory_iterator it = openFolder(folder); it != fs::directory_iterator(); advance(it)) {
        const fs::file_type type = entryType(*it);
        if (type == fs::file_type::regular && isPresetFile(it->path())) {
            std::string name = it->path().stem().string();
            if (isPageName(name)) root.push_back(std::move(name));
        } else if (type == fs::file_type::directory) {
            std::string category = it->path().filename().string();
            if (!isPageName(category)) continue;
            std::vector<std::string> names = presetNamesIn(it->path());
            // A sub-folder without presets is left out of the list.
            if (!names.empty()) categories.push_back({std::move(category), std::move(names)});
        }
    }
    std::sort(root.begin(), root.end());
    std::sort(categories.begin(), categories.end(),
              [](const PresetCategory& a, const PresetCategory& b) { return a.name < b.name; });
    // Inserted after the sort so that it stays first: sub-folders "Ambient" and "Pads" give
    // Custom, Ambient, Pads.
    if (!root.empty()) categories.insert(categories.begin(), PresetCategory{"Custom", std::move(root)});
    return categories;
}

std::string PresetBindings::libraryFile(const std::string& name) {
    // Checked before the folder is touched, so an invalid name creates and installs nothing.
    if (!isValidPresetName(name)) return {};
    const std::string folder = ensurePresetsFolder();
    if (folder.empty()) return {};
    return presetFile(folder, name);
}

bool PresetBindings::loadPresetFromLibrary(const std::string& name) {
    const std::string file = libraryFile(name);
    if (file.empty() || !pathExists(file)) return false;
    const bool ok = loadPresetFile(*controller, file);
    // The name is recorded only after a successful load; on failure this function leaves the
    // snapshot alone.
    if (ok) controller->setPresetSnapshot(name);
    return ok;
}

bool PresetBindings::savePresetToLibrary(const std::string& name) {
    const std::string file = libraryFile(name);
    if (file.empty()) return false;
    std::error_code ec;
    // Makes the category's folder for a name such as "Pads/New". The error code is not consulted;
    // the answer rests on savePresetFile.
    fs::create_directories(fs::path(file).parent_path(), ec);
    const bool ok = savePresetFile(*controller, file);
    if (ok) controller->setPresetSnapshot(name);
    return ok;
}

bool PresetBindings::deletePresetFromLibrary(const std::string& name) {
    const std::string file = libraryFile(name);
    if (file.empty() || !pathExists(file)) return false;
    std::error_code ec;
    // remove also returns false without an error when the file has vanished since the check above.
    if (!fs::remove(fs::path(file), ec)) return false;
    // Deleting some other preset leaves the loaded one's snapshot in place.
    controller->clearPresetSnapshotIfNamed(name);
    return true;
}

}
