#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "update/release_check.h"

namespace PellionVB {

// The user's choices, kept in update-settings.txt.
struct UpdateSettings {
    bool check = true;
    std::string skipVersion;  // empty or a valid version
    int64_t remindUntil = 0;  // Unix seconds
};

// The version service's last answer, kept in update-cache.txt.
struct UpdateCache {
    bool present = false;
    int64_t checkedAt = 0;  // Unix seconds
    bool hasRelease = false;  // false: the service knows no release
    std::string version;
    std::string url;
    std::string notes;
};

// What the page is told.
struct UpdateStatus {
    bool enabled = true;
    bool checked = false;    // no answer is pending
    bool available = false;  // a newer release is offered now
    std::string version;     // the offered release, filled only when available
    std::string url;
    std::string notes;
};

// The one process-wide record (updateCheckState); every field but the mutex is guarded by it.
struct UpdateCheckState {
    std::mutex mutex;
    bool loaded = false;
    bool configured = false;
    std::string productId;
    std::string currentVersion;
    UpdateSettings settings;
    UpdateCache cache;
    bool inFlight = false;  // the one check of this load was started; never cleared
    bool done = false;      // that check has ended

    UpdateCheckState() = default;
    UpdateCheckState(const UpdateCheckState&) = delete;
    UpdateCheckState& operator=(const UpdateCheckState&) = delete;
};

// Entry points, called on the UI thread by the page functions.
void configureUpdateCheck(const std::string& productId, const std::string& currentVersion);
void startUpdateCheckIfDue();
UpdateStatus queryUpdateStatus();
void enableUpdateChecks(bool enabled);
void postponeUpdateNotice();
void skipReleaseVersion(const std::string& version);

inline constexpr int64_t kCacheLifetime = 86400;
inline constexpr int64_t kCacheFutureSlack = 3600;
inline constexpr int64_t kRemindDelay = 86400;
inline constexpr int64_t kLongestReminder = 172800;
inline constexpr std::size_t kMaxUpdateFile = 65536;

bool isCacheFresh(const UpdateCache& cache, int64_t now);
bool isReminderActive(const UpdateSettings& settings, int64_t now);
bool shouldOfferRelease(const UpdateSettings& settings, std::string_view version, std::string_view currentVersion,
                        int64_t now);
bool isCheckDue(const UpdateSettings& settings, const UpdateCache& cache, int64_t now);

std::string formatUpdateSettings(const UpdateSettings& settings);
UpdateSettings parseUpdateSettings(std::string_view text);
std::string formatUpdateCache(const UpdateCache& cache);
UpdateCache parseUpdateCache(std::string_view text);
std::map<std::string, std::string> parseKeyValueLines(std::string_view text);

// Empty when there is no user data folder.
std::string updateSettingsPath();
std::string updateCachePath();
// At most kMaxUpdateFile bytes; empty for an empty path, a missing file or anything but a regular file.
std::string readTextFile(const std::string& path);
// Creates missing folders; an empty path writes nothing; failures are ignored.
void writeTextFile(const std::string& path, std::string_view text);

// Internal operations of the entry points.
UpdateCheckState& updateCheckState();
void loadUpdateFiles(UpdateCheckState& state);
void launchUpdateCheck(UpdateCheckState& state);  // the caller holds state.mutex

}
