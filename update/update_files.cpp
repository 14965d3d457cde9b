/*
 * Stores the update check's settings and its cached answer as key=value text, and decides from
 * both whether a check is due and whether a release may be offered. Text from readTextFile is
 * split by parseKeyValueLines and judged again field by field in the two parse functions, so a
 * damaged or hand-edited file ends in defaults or an absent cache. The decision functions receive
 * the time as an argument and touch neither clock nor disk.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "platform/file_open.h"
#include "platform/user_data.h"
#include "update/update_checker.h"

namespace PellionVB {

namespace {

// Differences of two Unix times without overflow, whatever a file held.
using Wide = __int128;

// 1 to 19 ASCII digits whose value fits a signed 64-bit integer.
bool parseUnixSeconds(std::string_view text, int64_t& value) {
    // Nineteen digits reach at most 9999999999999999999, which still fits uint64_t, so the loop
    // cannot wrap and one range check after it is enough. On failure value is left untouched.
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    value = static_cast<int64_t>(v);
    return true;
}

std::string lookup(const std::map<std::string, std::string>& lines, const char* key) {
    const auto it = lines.find(key);
    return it == lines.end() ? std::string() : it->second;
}

std::string pathInUserData(const char* name) {
    const std::string folder = userDataFolder();
    // An empty path is passed on because readTextFile and writeTextFile both take it as nothing to
    // do.
    if (folder.empty()) return {};
    return folder + kPathSeparator + name;
}

}

// With now = 100000, a checkedAt from 13601 to 103600 counts as fresh. The upper bound tolerates
// small clock differences; without it, a time stored while the clock ran far ahead would suppress
// checks until that time had passed.
bool isCacheFresh(const UpdateCache& cache, int64_t now) {
    return cache.present && Wide(cache.checkedAt) <= Wide(now) + kCacheFutureSlack &&
           Wide(now) - cache.checkedAt < kCacheLifetime;
}

// With now = 1000, a remindUntil from 1001 to 173800 holds the notice back. A time further ahead
// than kLongestReminder is ignored, so a wrong clock or an edited file cannot silence notices for
// years.
bool isReminderActive(const UpdateSettings& settings, int64_t now) {
    return now < settings.remindUntil && Wide(settings.remindUntil) - now <= kLongestReminder;
}

bool shouldOfferRelease(const UpdateSettings& settings, std::string_view version, std::string_view currentVersion,
                        int64_t now) {
    // A skipped version also hides everything that is not newer than it; a later release is
    // offered again.
    return settings.check && isNewerVersion(version, currentVersion) &&
           (settings.skipVersion.empty() || isNewerVersion(version, settings.skipVersion)) &&
           !isReminderActive(settings, now);
}

bool isCheckDue(const UpdateSettings& settings, const UpdateCache& cache, int64_t now) {
    return settings.check && !isCacheFresh(cache, now);
}

std::map<std::string, std::string> parseKeyValueLines(std::string_view text) {
    std::map<std::string, std::string> lines;
    std::size_t start = 0;
    // The bound includes text.size(), so the last pass may see an empty line, which is dropped.
    // Setting start to end + 1 then ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t eq = line.find('=');
        // Only the first '=' splits, so "notes=a=b" gives the value "a=b". Lines without a key are
        // dropped, and a repeated key keeps its last value.
        if (eq != std::string_view::npos && eq > 0) lines[std::string(line.substr(0, eq))] = line.substr(eq + 1);
        start = end + 1;
    }
    return lines;
}

std::string formatUpdateSettings(const UpdateSettings& settings) {
    std::string text = settings.check ? "check=1\n" : "check=0\n";
    text += "skip=";
    if (isValidVersion(settings.skipVersion)) text += settings.skipVersion;
    // Negative times become 0, since parseUnixSeconds accepts no minus sign.
    text += "\nremind-until=" + std::to_string(settings.remindUntil < 1 ? 0 : settings.remindUntil) + "\n";
    return text;
}

UpdateSettings parseUpdateSettings(std::string_view text) {
    const auto lines = parseKeyValueLines(text);
    UpdateSettings settings;
    // Only an exact "0" turns checks off; a missing or garbled value keeps the default.
    if (const auto it = lines.find("check"); it != lines.end() && it->second == "0") settings.check = false;
    if (std::string skip = lookup(lines, "skip"); isValidVersion(skip)) settings.skipVersion = std::move(skip);
    int64_t remind = 0;
    if (parseUnixSeconds(lookup(lines, "remind-until"), remind)) settings.remindUntil = remind;
    return settings;
}

std::string formatUpdateCache(const UpdateCache& cache) {
    // Empty text reads back as an absent cache, because parseUpdateCache then finds no checked-at.
    if (!cache.present) return {};
    std::string text = "checked-at=" + std::to_string(cache.checkedAt < 1 ? 0 : cache.checkedAt) + "\n";
    if (!cache.hasRelease) return text + "status=none\n";
    text += "status=release\nversion=" + cache.version + "\n";
    // Values have to stay on one line: a line break inside one would start a new key when the file
    // is read back.
    text += "url=" + collapseAndClip(cache.url, kMaxUrlText) + "\n";
    text += "notes=" + collapseAndClip(cache.notes, kMaxNotesText) + "\n";
    return text;
}

UpdateCache parseUpdateCache(std::string_view text) {
    const auto lines = parseKeyValueLines(text);
    int64_t checkedAt = 0;
    // The default record has present = false, so isCheckDue asks for a new check if checks are
    // enabled.
    if (!parseUnixSeconds(lookup(lines, "checked-at"), checkedAt) || checkedAt < 1) return {};
    const std::string status = lookup(lines, "status");
    UpdateCache cache;
    cache.checkedAt = checkedAt;
    // "No release" is a full answer too: marked present, it holds off the next check until it goes
    // stale.
    if (status == "none") {
        cache.present = true;
        return cache;
    }
    std::string version = lookup(lines, "version");
    if (status != "release" || !isValidVersion(version)) return {};
    cache.present = true;
    cache.hasRelease = true;
    cache.version = std::move(version);
    std::string url = lookup(lines, "url");
    // A refused address costs only the link; the release itself is kept and points to the product
    // page.
    cache.url = isSafeHttpsUrl(url) ? std::move(url) : std::string(kProductPageUrl);
    cache.notes = cleanNotes(lookup(lines, "notes"));
    return cache;
}

std::string updateSettingsPath() { return pathInUserData("update-settings.txt"); }

std::string updateCachePath() { return pathInUserData("update-cache.txt"); }

std::string readTextFile(const std::string& path) {
    if (path.empty()) return {};
    // Anything but a regular file (a pipe, a device) could block the UI thread: ReadOnlyFile refuses it.
    const ReadOnlyFile file(path);
    if (!file.isOpen()) return {};
    // A larger file is cut at the limit, so its last line may be incomplete.
    std::string text(static_cast<std::size_t>(std::min<uint64_t>(file.size(), kMaxUpdateFile)), '\0');
    if (!file.readAt(0, reinterpret_cast<uint8_t*>(text.data()), text.size())) return {};
    return text;
}

void writeTextFile(const std::string& path, std::string_view text) {
    if (path.empty()) return;
    std::error_code ec;
    const std::filesystem::path file(path);
    // Only a regular file is replaced: opening a pipe for writing could block for good.
    const auto type = std::filesystem::status(file, ec).type();
    // If the type cannot be determined, it matches neither value and nothing is written.
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular) return;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}
