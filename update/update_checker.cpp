/*
 * Runs the update check on a background thread and answers queries from shared, cached results.
 * All functions work on one UpdateCheckState guarded by its mutex: launchUpdateCheck starts the
 * worker, which stores its outcome in the cache, and queryUpdateStatus reads that without waiting
 * for the network. Settings and cache are loaded from their files once, before first use. The
 * network request and file access happen outside the lock, so other callers are not held up by
 * them.
 */
#include "update/update_checker.h"

#include <ctime>
#include <memory>
#include <utility>

#include "common/process_record.h"
#include "platform/https_get.h"
#include "platform/pinned_thread.h"

namespace PellionVB {

namespace {

// Handed to the worker, which owns it.
struct UpdateCheckJob {
    std::string path;
};

int64_t currentTime() { return static_cast<int64_t>(std::time(nullptr)); }

void updateCheckThread(void* argument) {
    // Takes ownership before anything else, so the job is freed on every way out.
    std::unique_ptr<UpdateCheckJob> job(static_cast<UpdateCheckJob*>(argument));
    const HttpResult result = httpsGet(job->path);
    ReleaseInfo release;
    const ReleaseCheckResult outcome =
        result.ok ? parseVersionResponse(result.status, result.body, release) : ReleaseCheckResult::Failed;

    UpdateCheckState& state = updateCheckState();
    std::string text;
    {
        std::lock_guard lock(state.mutex);
        // Set after a failure as well, so queryUpdateStatus can stop reporting a pending check. A
        // failed check leaves the old cache and its file untouched.
        state.done = true;
        if (outcome != ReleaseCheckResult::Failed) {
            UpdateCache cache;
            cache.present = true;
            cache.checkedAt = currentTime();
            // A 404 is also stored with its time, as a completed check that found no release.
            cache.hasRelease = outcome == ReleaseCheckResult::Found;
            if (cache.hasRelease) {
                cache.version = std::move(release.version);
                cache.url = std::move(release.url);
                cache.notes = std::move(release.notes);
            }
            state.cache = std::move(cache);
            // The text is made under the lock from a consistent cache, then written to disk after
            // the lock is gone.
            text = formatUpdateCache(state.cache);
        }
    }
    if (!text.empty()) writeTextFile(updateCachePath(), text);
}

// At process exit a worker may still be running and must find a valid record: the module's static destructors
// (unload or exit) only let go of the strings.
void releaseUpdateCheckState(UpdateCheckState& state) {
    std::lock_guard lock(state.mutex);
    // exchange moves the old value out and destroys it, which frees its memory; clear() could keep
    // the buffer. The mutex and flags stay usable.
    std::exchange(state.productId, {});
    std::exchange(state.currentVersion, {});
    std::exchange(state.settings, {});
    std::exchange(state.cache, {});
}

}

UpdateCheckState& updateCheckState() { return pvb::processRecord<UpdateCheckState, releaseUpdateCheckState>(); }

void loadUpdateFiles(UpdateCheckState& state) {
    {
        std::lock_guard lock(state.mutex);
        if (state.loaded) return;
    }
    std::string settingsText = readTextFile(updateSettingsPath());
    std::string cacheText = readTextFile(updateCachePath());
    std::lock_guard lock(state.mutex);
    // Two threads may both have read the files. The second must drop its copy, or it would
    // overwrite settings changed since the first one stored them.
    if (state.loaded) return;
    state.loaded = true;
    state.settings = parseUpdateSettings(settingsText);
    state.cache = parseUpdateCache(cacheText);
}

// The caller must hold state.mutex. inFlight stays set once a launch was tried, so later calls
// return at once.
void launchUpdateCheck(UpdateCheckState& state) {
    if (!state.configured || state.inFlight || !isCheckDue(state.settings, state.cache, currentTime())) return;
    state.inFlight = true;
    auto job = std::make_unique<UpdateCheckJob>();
    job->path = "/api/version?product=" + state.productId;
    if (startPinnedThread(updateCheckThread, job.get())) {
        // Ownership passes on only after the thread has started; otherwise the unique_ptr still
        // frees the job. The worker may already be using it, but release() does not touch the
        // object.
        job.release();
        return;
    }
    // No worker will report back, so the check is marked as over here and queries do not wait for
    // it.
    state.done = true;
}

void configureUpdateCheck(const std::string& productId, const std::string& currentVersion) {
    UpdateCheckState& state = updateCheckState();
    // Has to run before the lock below, because loadUpdateFiles takes the same mutex.
    loadUpdateFiles(state);
    std::lock_guard lock(state.mutex);
    // The first caller's product and version hold; later calls change nothing.
    if (state.configured) return;
    state.configured = true;
    state.productId = productId;
    state.currentVersion = currentVersion;
}

void startUpdateCheckIfDue() {
    UpdateCheckState& state = updateCheckState();
    loadUpdateFiles(state);
    std::lock_guard lock(state.mutex);
    launchUpdateCheck(state);
}

UpdateStatus queryUpdateStatus() {
    UpdateCheckState& state = updateCheckState();
    loadUpdateFiles(state);
    UpdateStatus status;
    std::lock_guard lock(state.mutex);
    status.enabled = state.settings.check;
    if (!state.configured || !state.settings.check) {
        status.checked = true;
        return status;
    }
    const int64_t now = currentTime();
    const UpdateCache& cache = state.cache;
    if (!isCacheFresh(cache, now)) {
        // Without a fresh cache, the check counts as over just when a launch has ended, for
        // instance in failure. It is false while the worker runs or if none was launched.
        status.checked = state.inFlight && state.done;
        return status;
    }
    status.checked = true;
    if (cache.hasRelease && shouldOfferRelease(state.settings, cache.version, state.currentVersion, now)) {
        status.available = true;
        status.version = cache.version;
        status.url = cache.url;
        status.notes = cache.notes;
    }
    return status;
}

namespace {

// Applies `change` to the settings under the lock, then rewrites the settings file without it.
template <typename Change>
void changeUpdateSettings(Change change) {
    UpdateCheckState& state = updateCheckState();
    loadUpdateFiles(state);
    std::string text;
    {
        std::lock_guard lock(state.mutex);
        // Runs with the mutex held, so change must not lock it or call functions here that do.
        change(state);
        text = formatUpdateSettings(state.settings);
    }
    writeTextFile(updateSettingsPath(), text);
}

}

void enableUpdateChecks(bool enabled) {
    changeUpdateSettings([enabled](UpdateCheckState& state) {
        // Must be set before the launch, which passes these settings to isCheckDue. Turning checks
        // off does not stop a running worker; its result is still cached, but queries no longer
        // offer it.
        state.settings.check = enabled;
        if (enabled) launchUpdateCheck(state);
    });
}

void postponeUpdateNotice() {
    changeUpdateSettings([](UpdateCheckState& state) { state.settings.remindUntil = currentTime() + kRemindDelay; });
}

void skipReleaseVersion(const std::string& version) {
    changeUpdateSettings([&version](UpdateCheckState& state) {
        // Text that is not a version leaves the previous choice in place.
        if (isValidVersion(version)) state.settings.skipVersion = version;
    });
}

}
