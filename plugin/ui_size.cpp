/*
 * Remembers the editor size and the open editor view of each controller in a process-wide map
 * guarded by one mutex, and keeps a size in a one-line text file. A controller starts with the
 * size from the file when it registers; views and new sizes are accepted only while it is
 * registered. Storing a size changes the map alone, and writing the file is a separate call. Sizes
 * are normalized on their way into the map and on both ways through the file.
 */
#include "plugin/ui_size.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "common/process_record.h"
#include "platform/user_data.h"

namespace PellionVB {
namespace {

constexpr int32_t kMinWidth = 960;
constexpr int32_t kMaxWidth = 3840;
constexpr int32_t kMinHeight = 560;
constexpr int32_t kMaxHeight = 2400;

// Rounds to whole percents, then limits to 0.75..maxScale: 1.237 gives 1.24 and 0.5 gives 0.75.
// Zero, negative, NaN and infinite scales give 1.0.
double normalizeScale(double scale, double maxScale) {
    if (!std::isfinite(scale) || !(scale > 0.0)) return 1.0;
    return std::clamp(std::round(scale * 100.0) * 0.01, 0.75, maxScale);
}

struct Entry {
    UiSizeState sizeState;
    // Not owned; dropping the entry leaves the view alone.
    VbEditorView* openView = nullptr;
};

struct UiSizeRegistry {
    std::mutex lock;
    std::map<PellionVBController*, Entry> entries;
    bool released = false;  // the module's statics are gone: keep nothing new
};

// Afterwards lookups find no entry, so getUiSizeState falls back to the file, and the store,
// forget and view calls do nothing.
void releaseRegistry(UiSizeRegistry& registry) {
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.entries.clear();
    registry.released = true;
}

// A process record: a host may end the process with exit() while controllers live and terminate them from its
// own static destructors, after this one's would have run.
UiSizeRegistry& registry() { return pvb::processRecord<UiSizeRegistry, releaseRegistry>(); }

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSeparator(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !isSeparator(line[i])) ++i;
        // No empty token is ever added, which readField relies on when it looks at the first
        // character.
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// A decimal integer with an optional sign and nothing else, in 1..100000.
bool readField(const std::string& token, long& value) {
    const char first = token[0];
    // strtol would skip leading white space by itself, including kinds that isSeparator does not
    // split on, so the first character is checked here.
    if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '+' || first == '-')) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise look like a failure.
    errno = 0;
    char* end = nullptr;
    value = std::strtol(token.c_str(), &end, 10);
    if (errno != 0 || end != token.c_str() + token.size()) return false;
    return value >= 1 && value <= 100000;
}

}

double normalizeAutoScale(double scale) { return normalizeScale(scale, 4.0); }

double normalizeFixedScale(double scale) { return normalizeScale(scale, 2.0); }

UiSizeState normalizeUiSizeState(const UiSizeState& state) {
    UiSizeState out;
    // Any mode other than fixed counts as auto. The mode is settled first because it picks the
    // upper scale limit, 2.0 for fixed and 4.0 for auto.
    out.mode = state.mode == kUiSizeFixed ? kUiSizeFixed : kUiSizeAuto;
    out.scale = out.mode == kUiSizeFixed ? normalizeFixedScale(state.scale) : normalizeAutoScale(state.scale);
    out.width = std::clamp(state.width, kMinWidth, kMaxWidth);
    out.height = std::clamp(state.height, kMinHeight, kMaxHeight);
    return out;
}

void registerControllerUiSize(PellionVBController* controller) {
    // Read before taking the lock, so other threads do not wait on the disk.
    const UiSizeState fromFile = loadUiSizeFile();
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // An entry that already exists is kept, with its size and open view.
    if (!r.released) r.entries.try_emplace(controller, Entry{fromFile, nullptr});
}

UiSizeState getUiSizeState(PellionVBController* controller) {
    {
        auto& r = registry();
        std::lock_guard guard(r.lock);
        const auto it = r.entries.find(controller);
        if (it != r.entries.end()) return it->second.sizeState;
    }
    // The inner block has released the lock by now, so the file is read without holding it.
    return loadUiSizeFile();
}

void storeUiSizeState(PellionVBController* controller, const UiSizeState& state) {
    const UiSizeState normalised = normalizeUiSizeState(state);
    auto& r = registry();
    std::lock_guard guard(r.lock);
    const auto it = r.entries.find(controller);
    if (it != r.entries.end()) it->second.sizeState = normalised;
}

void forgetControllerUiSize(PellionVBController* controller) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.entries.erase(controller);
}

void registerEditorView(PellionVBController* controller, VbEditorView* view) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    const auto it = r.entries.find(controller);
    if (it != r.entries.end()) it->second.openView = view;
}

void unregisterEditorView(PellionVBController* controller, VbEditorView* view) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    const auto it = r.entries.find(controller);
    // Cleared only if this view is still the registered one; a newer view that has taken its place
    // stays.
    if (it != r.entries.end() && it->second.openView == view) it->second.openView = nullptr;
}

VbEditorView* findOpenEditorView(PellionVBController* controller) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    const auto it = r.entries.find(controller);
    return it != r.entries.end() ? it->second.openView : nullptr;
}

std::string uiSizeFilePath() {
    const std::string folder = userDataFolder();
    if (folder.empty()) return {};
    return folder + kPathSeparator + "ui-size.txt";
}

UiSizeState loadUiSizeFile() {
    const UiSizeState defaults;
    const std::string path = uiSizeFilePath();
    if (path.empty()) return defaults;
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return defaults;
    UiSizeState state;
    return parseUiSizeText(line, state) ? state : defaults;
}

void saveUiSizeFile(const UiSizeState& state) {
    const std::string path = uiSizeFilePath();
    if (path.empty()) return;
    // With an error code the call does not throw on a file system error. If the folder cannot be
    // made, opening the file fails and nothing is saved.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (out) out << formatUiSizeText(state);
}

bool parseUiSizeText(const std::string& line, UiSizeState& state) {
    const std::vector<std::string> t = tokens(line);
    // Tokens after the fourth are ignored. state is written only once all four are valid.
    if (t.size() < 4) return false;
    int32_t mode;
    if (t[0] == "auto")
        mode = kUiSizeAuto;
    else if (t[0] == "fixed")
        mode = kUiSizeFixed;
    else
        return false;
    // The line "fixed 150 500 800" gives scale 1.5 and height 800, with the width raised to 960.
    long percent, width, height;
    if (!readField(t[1], percent) || !readField(t[2], width) || !readField(t[3], height)) return false;
    // The fields are at most 100000, so they fit the state's 32-bit sizes.
    state = normalizeUiSizeState(
        {mode, static_cast<double>(percent) * 0.01, static_cast<int32_t>(width), static_cast<int32_t>(height)});
    return true;
}

std::string formatUiSizeText(const UiSizeState& state) {
    const UiSizeState s = normalizeUiSizeState(state);
    // Rounded rather than truncated, because a product just below 115 must still be written as
    // 115.
    return std::string(s.mode == kUiSizeFixed ? "fixed" : "auto") + ' ' +
           std::to_string(std::lround(s.scale * 100.0)) + ' ' + std::to_string(s.width) + ' ' +
           std::to_string(s.height) + '\n';
}

}
