/*
 * Runs the update checker as a loaded module against an HTTPS server on this machine, with its
 * settings and cache files in a temporary home folder. A test usually prepares the files and the
 * server's reply, loads a fresh copy of the module, binds it as an editor would and polls its
 * status until the check has ended. It then compares three things: the status, the number of
 * requests the server saw, and the text of the files. The check runs on a worker of the module's
 * own, so the tests wait for its effects and do not assume them. The last test calls the checker
 * linked into this program, whose request goes nowhere.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "checker_module/checker_module.h"
#include "local_https_server.h"
#include "support/offline_https_get.h"
#include "support/temp_home.h"
#include "update/update_checker.h"

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using PellionVB::UpdateStatus;
using pvbtest::LocalHttpsServer;
using pvbtest::Reply;
using pvbtest::testCertificates;

// Its notes differ from the "Notes of 1.2" that writeCache() stores, so a test can tell an offer
// that came from the server from one that came from the cache.
const std::string kRelease12 = R"({"version":"1.2","url":"https://example.com/1.2","notes":"Faster."})";

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

// RTLD_NOLOAD yields a handle only for a library that is already loaded, but it also takes a
// reference. Without the dlclose the question itself would keep the module loaded, and waiting for
// it to go would never succeed.
bool loaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

// Asks first and looks at the clock afterwards, so a condition that already holds succeeds without
// a sleep. The steady clock keeps a change of the system time from shortening or stretching the
// limit. Callers that ignore the result rely on their later expectations to fail.
template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// One load of the checker module: its own copy of the file, so every load starts with a fresh state record.
class CheckerModule {
public:
    // dlopen hands back the loaded instance when it is given the same file again, and with it the
    // old state; the counter therefore gives each load a file name not used before in this
    // process. The server must be set before bind(), since binding may start the request at once.
    CheckerModule(const std::filesystem::path& folder, const LocalHttpsServer& server) {
        static int copies = 0;
        path_ = (folder / ("checker-" + std::to_string(++copies) + ".so")).string();
        std::filesystem::copy_file(PVB_CHECKER_MODULE, path_);
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw std::runtime_error(dlerror());
        api_ = reinterpret_cast<CheckerModuleEntry>(dlsym(handle_, kCheckerModuleEntry))();
        api_->useServer("127.0.0.1", server.port(), testCertificates().authority.c_str());
    }
    ~CheckerModule() { unload(); }
    CheckerModule(const CheckerModule&) = delete;
    CheckerModule& operator=(const CheckerModule&) = delete;

    // The table belongs to the module, so calls through it are valid only until unload(); path()
    // can still be used afterwards.
    const CheckerModuleApi& operator*() const { return *api_; }
    const CheckerModuleApi* operator->() const { return api_; }
    const std::string& path() const { return path_; }

    // What the page binding does each time an editor binds its functions.
    void bind() const {
        // The product and current version have to be known before a check starts.
        api_->configureUpdateCheck("pellionvb", "1.1.0.0");
        api_->startUpdateCheckIfDue();
    }
    // The result a page call resolves with, or nothing when it is not answered.
    std::optional<nlohmann::json> page(const std::string& method,
                                       const nlohmann::json& params = nlohmann::json::array()) const {
        // Only a script of the exact form window._rpc[1].resolve(RESULT); delete window._rpc[1]
        // counts as an answer, and RESULT is parsed as JSON. For the result true the script has 23
        // + 4 + 24 = 51 characters, so substr(23, 4) cuts out the value.
        const std::string script =
            api_->pageCall(nlohmann::json{{"id", 1}, {"method", method}, {"params", params}}.dump());
        const std::string head = "window._rpc[1].resolve(", tail = "); delete window._rpc[1]";
        if (!script.starts_with(head) || !script.ends_with(tail)) return std::nullopt;
        return nlohmann::json::parse(script.substr(head.size(), script.size() - head.size() - tail.size()));
    }
    // Call bind() first: a module that is not configured already reports checked, and this would
    // return at once. On a time-out the last status comes back with checked still false, which the
    // caller's expectations catch.
    UpdateStatus waitUntilChecked() const {
        UpdateStatus status;
        eventually([&] { return (status = api_->queryUpdateStatus()).checked; });
        return status;
    }
    // Gives up this object's reference only; a worker that is still running keeps the module
    // loaded. Clearing the handle lets a test unload early without the destructor closing it a
    // second time.
    void unload() {
        if (handle_ != nullptr) dlclose(handle_);
        handle_ = nullptr;
    }

private:
    std::string path_;
    void* handle_ = nullptr;
    const CheckerModuleApi* api_ = nullptr;
};

class UpdateChecker : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return home_.path() / "Documents" / "PellionVB"; }
    std::string settingsFile() const { return (folder() / "update-settings.txt").string(); }
    std::string cacheFile() const { return (folder() / "update-cache.txt").string(); }
    void write(const std::string& file, const std::string& text) const { PellionVB::writeTextFile(file, text); }
    std::string read(const std::string& file) const { return PellionVB::readTextFile(file); }
    // The worker reports its end before it writes the cache file, which is truncated first.
    std::string cacheOnceChanged(const std::string& before) const {
        std::string text;
        // A read that falls between truncation and writing gives an empty text. That differs from
        // the old one but does not parse as a present cache, so the loop goes on. After five
        // seconds the last text read is returned as it is.
        eventually([&] {
            text = read(cacheFile());
            return text != before && PellionVB::parseUpdateCache(text).present;
        }, 5s);
        return text;
    }
    // The link and the notes are built from the version in the same way expectOffer() rebuilds
    // them, so the two must change together.
    void writeCache(int64_t checkedAt, const std::string& version) const {
        write(cacheFile(), "checked-at=" + std::to_string(checkedAt) + "\nstatus=release\nversion=" + version +
                               "\nurl=https://example.com/" + version + "\nnotes=Notes of " + version + "\n");
    }
    std::filesystem::path modules() const {
        std::filesystem::create_directories(home_.path() / "modules");
        return home_.path() / "modules";
    }

    pvbtest::TempHome home_;
    // The handler reads reply_ when a request arrives, so a test has to set it before the module
    // can start its check.
    LocalHttpsServer server_{testCertificates().serverCert, testCertificates().serverKey,
                             [this](const std::string&) { return reply_; }};
    Reply reply_{200, "", kRelease12};
};

void expectOffer(const UpdateStatus& s, const std::string& version) {
    EXPECT_TRUE(s.enabled);
    EXPECT_TRUE(s.checked);
    EXPECT_TRUE(s.available);
    EXPECT_EQ(s.version, version);
    EXPECT_EQ(s.url, "https://example.com/" + version);
    EXPECT_EQ(s.notes, "Notes of " + version);
}

// A failed check, no newer release, a skipped version and a postponed notice all look like this to
// the caller: finished, with empty texts. A check still running does not pass, because checked
// must be true.
void expectNoOffer(const UpdateStatus& s, bool enabled = true) {
    EXPECT_EQ(s.enabled, enabled);
    EXPECT_TRUE(s.checked);
    EXPECT_FALSE(s.available);
    EXPECT_EQ(s.version + s.url + s.notes, "");
}

TEST_F(UpdateChecker, FirstLoadWithNoFilesChecksOnceAndCachesTheRelease) {
    // Holding the answer back keeps the check running long enough to look at the status in
    // between.
    reply_.stallBeforeReply = true;
    CheckerModule module(modules(), server_);
    const UpdateStatus unconfigured = module->queryUpdateStatus();
    // Before it is configured the module has nothing pending, so it reports the check as finished.
    EXPECT_TRUE(unconfigured.enabled);
    EXPECT_TRUE(unconfigured.checked);
    module.bind();
    // Once the request has arrived the worker is surely waiting for the reply, so the status below
    // is that of a running check.
    ASSERT_TRUE(eventually([&] { return server_.requests() == 1; }));
    const UpdateStatus running = module->queryUpdateStatus();
    EXPECT_TRUE(running.enabled);
    EXPECT_FALSE(running.checked);
    EXPECT_FALSE(running.available);

    server_.release();
    const UpdateStatus s = module.waitUntilChecked();
    EXPECT_TRUE(s.available);
    EXPECT_EQ(s.version, "1.2");
    EXPECT_EQ(s.url, "https://example.com/1.2");
    EXPECT_EQ(s.notes, "Faster.");
    EXPECT_TRUE(server_.heads()[0].starts_with("GET /api/version?product=pellionvb HTTP/1.1\r\n"));

    const std::string text = cacheOnceChanged("");
    const auto cache = PellionVB::parseKeyValueLines(text);
    ASSERT_EQ(cache.count("checked-at"), 1u);
    EXPECT_NEAR(std::stoll(cache.at("checked-at")), now(), 60);
    EXPECT_EQ(text, "checked-at=" + cache.at("checked-at") +
                                     "\nstatus=release\nversion=1.2\nurl=https://example.com/1.2\nnotes=Faster.\n");
    // A check alone writes no settings; that file appears when the user makes a choice.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    module.bind();
    EXPECT_EQ(server_.requests(), 1);
}

TEST_F(UpdateChecker, AFreshCacheIsUsedWithoutARequest) {
    struct Case {
        const char* name;
        int64_t age;
        const char* version;
        bool offered;
    };
    // The age is subtracted from the current time, so a negative one puts the stamp in the future.
    // Half an hour ahead still counts as fresh, which tolerates a clock that was set back a
    // little; two hours ahead does not, as the next test shows.
    const Case cases[] = {
        {"newer, 23 hours old", 23 * 3600, "1.2", true},
        {"newer, 30 minutes ahead", -1800, "1.2", true},
        {"equal", 3600, "1.1", false},
        {"equal in other words", 3600, "1.1.0.0.0", false},
        {"older", 3600, "1.0.9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeCache(now() - c.age, c.version);
        CheckerModule module(modules(), server_);
        module.bind();
        const UpdateStatus s = module->queryUpdateStatus();
        if (c.offered) {
            expectOffer(s, c.version);
        } else {
            expectNoOffer(s);
        }
    }
    write(cacheFile(), "checked-at=" + std::to_string(now() - 60) + "\nstatus=none\n");
    CheckerModule module(modules(), server_);
    module.bind();
    expectNoOffer(module->queryUpdateStatus());
    // A request sent by mistake would come from a worker and could arrive late. The one server
    // serves all the loads above, so a single count covers them.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server_.requests(), 0);
}

TEST_F(UpdateChecker, AStaleCacheIsReplacedByOneRequest) {
    struct Case {
        const char* name;
        int64_t age;
        Reply reply;
        bool offered;
        std::string cacheStatus;
    };
    // Exactly 86400 seconds is already stale. A 404 is an answer, that there is no release, and is
    // stored as status=none; a 500 is a failure and stores nothing.
    const Case cases[] = {
        {"a day old, newer release", 86400, {200, "", kRelease12}, true, "release"},
        {"two hours ahead, no release", -7200, {404, "", "none"}, false, "none"},
        {"a day old, failed check", 86400, {500, "", kRelease12}, false, "release"},
    };
    int requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t stamp = now() - c.age;
        // The stale file names 1.5, which is newer than both the running version and the server's
        // 1.2. An offer made from it would therefore show up, including after the failed check,
        // where nothing may be offered.
        writeCache(stamp, "1.5");
        const std::string before = read(cacheFile());
        reply_ = c.reply;
        CheckerModule module(modules(), server_);
        module.bind();
        const UpdateStatus s = module.waitUntilChecked();
        EXPECT_EQ(server_.requests(), ++requests);
        EXPECT_EQ(s.available, c.offered);
        if (c.offered) {
            EXPECT_EQ(s.version, "1.2");
        }
        // A failed check leaves the old answer on disk.
        const bool failed = c.reply.status == 500;
        // After a failure the file must stay as it was, so waiting for a change would only use up
        // the five seconds.
        const auto cache = PellionVB::parseKeyValueLines(failed ? read(cacheFile()) : cacheOnceChanged(before));
        ASSERT_EQ(cache.count("status"), 1u);
        EXPECT_EQ(cache.at("status"), c.cacheStatus);
        // The old stamp must survive exactly when the check failed; a stored answer carries a new
        // one.
        EXPECT_EQ(cache.at("checked-at") == std::to_string(stamp), failed);
    }
}

TEST_F(UpdateChecker, SkipAndRemindLaterHoldTheOfferBack) {
    writeCache(now() - 60, "1.2");
    {
        CheckerModule module(modules(), server_);
        module.bind();
        expectOffer(module->queryUpdateStatus(), "1.2");
        // The trailing space makes this an invalid version. It is not stored as skipped, and the
        // offer stays.
        module->skipReleaseVersion("1.2 ");
        EXPECT_EQ(read(settingsFile()), "check=1\nskip=\nremind-until=0\n");
        expectOffer(module->queryUpdateStatus(), "1.2");
        module->skipReleaseVersion("1.2");
        EXPECT_EQ(read(settingsFile()), "check=1\nskip=1.2\nremind-until=0\n");
        expectNoOffer(module->queryUpdateStatus());
    }
    // Skipping 1.2 must not hold back the later 1.3.
    writeCache(now() - 60, "1.3");
    {
        CheckerModule module(modules(), server_);
        module.bind();
        expectOffer(module->queryUpdateStatus(), "1.3");
        module->postponeUpdateNotice();
        expectNoOffer(module->queryUpdateStatus());
        // Postponing sets a time one day ahead and keeps the skipped version in the file.
        const auto settings = PellionVB::parseKeyValueLines(read(settingsFile()));
        EXPECT_EQ(settings.at("skip"), "1.2");
        EXPECT_NEAR(std::stoll(settings.at("remind-until")), now() + 86400, 60);
    }
    {
        CheckerModule module(modules(), server_);
        module.bind();
        expectNoOffer(module->queryUpdateStatus());  // the reminder holds across loads
    }
    // Postponing reaches 24 hours ahead, so a time 49 hours ahead is ignored and cannot silence
    // the offer for long.
    write(settingsFile(), "check=1\nskip=1.2\nremind-until=" + std::to_string(now() + 49 * 3600) + "\n");
    {
        CheckerModule module(modules(), server_);
        module.bind();
        expectOffer(module->queryUpdateStatus(), "1.3");  // too far ahead to be a reminder
    }
    // Every cache stamp in this test is fresh, so none of the loads had a reason to ask.
    EXPECT_EQ(server_.requests(), 0);
}

TEST_F(UpdateChecker, ChecksSwitchedOffMakeNoRequestAndOnAgainAtMostOne) {
    // Only one line, with a Windows line end: the file is still understood, and the two missing
    // settings take the defaults seen in the text written below.
    write(settingsFile(), "check=0\r\n");
    // Two days old, so only the switch can be what stops the check.
    writeCache(now() - 2 * 86400, "1.2");
    CheckerModule module(modules(), server_);
    module.bind();
    expectNoOffer(module->queryUpdateStatus(), false);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server_.requests(), 0);

    // Switching on starts the check that is due, without another bind().
    module->enableUpdateChecks(true);
    EXPECT_EQ(read(settingsFile()), "check=1\nskip=\nremind-until=0\n");
    const UpdateStatus s = module.waitUntilChecked();
    EXPECT_TRUE(s.available);
    EXPECT_EQ(s.notes, "Faster.");
    EXPECT_EQ(server_.requests(), 1);

    module->enableUpdateChecks(false);
    EXPECT_EQ(read(settingsFile()), "check=0\nskip=\nremind-until=0\n");
    expectNoOffer(module->queryUpdateStatus(), false);
    // This load has already used its one check, so switching off and on again brings no second
    // request.
    module->enableUpdateChecks(true);
    module.bind();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server_.requests(), 1);
}

TEST_F(UpdateChecker, AtMostOneRequestPerLoadWhateverTheEditorsDo) {
    // A failure leaves no cache file, so the second load finds a check due again and every further
    // request would show.
    reply_ = {500, "", ""};
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load);
        CheckerModule module(modules(), server_);
        for (int editor = 0; editor < 4; ++editor) module.bind();
        expectNoOffer(module.waitUntilChecked());
        module->enableUpdateChecks(false);
        module->enableUpdateChecks(true);
        module.bind();
        std::this_thread::sleep_for(100ms);
        // The server outlives both loads: one request in total after the first, two after the
        // second.
        EXPECT_EQ(server_.requests(), load);
        // The first configuration holds for the whole load.
        module->configureUpdateCheck("other", "9.9");
        EXPECT_TRUE(server_.heads().back().starts_with("GET /api/version?product=pellionvb "));
    }
    EXPECT_FALSE(std::filesystem::exists(cacheFile()));
}

TEST_F(UpdateChecker, WithoutAUserDataFolderItWorksInMemory) {
    CheckerModule module(modules(), server_);
    // Taken away after the module's copy has been made but before bind(), so the checker finds no
    // folder to read from or write to.
    pvbtest::NoHome noHome;
    module.bind();
    const UpdateStatus s = module.waitUntilChecked();
    EXPECT_TRUE(s.available);
    // There is no file to store the choice in, so it has to hold in the module's memory.
    module->skipReleaseVersion("1.2");
    expectNoOffer(module->queryUpdateStatus());
    EXPECT_EQ(server_.requests(), 1);
}

TEST_F(UpdateChecker, AStalledServerEndsTheCheckAtTheTimeOut) {
    reply_.stallBeforeReply = true;
    CheckerModule module(modules(), server_);
    module.bind();
    const auto start = std::chrono::steady_clock::now();
    expectNoOffer(module.waitUntilChecked());
    // The wait shows that the time-out ended the check and not an early error. Four seconds is a
    // lower bound that leaves some room, since the clock is read only after the check was started.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_FALSE(std::filesystem::exists(cacheFile()));
    module.unload();
    // The worker reports the result shortly before it ends, so the module may stay loaded a moment
    // longer.
    EXPECT_TRUE(eventually([&] { return !loaded(module.path()); }, 5s));
}

TEST_F(UpdateChecker, TheModuleStaysLoadedUntilItsWorkerHasEnded) {
    reply_.stallBeforeReply = true;
    CheckerModule module(modules(), server_);
    module.bind();
    // Unloading before the worker runs would prove nothing about a module that is in use.
    ASSERT_TRUE(eventually([&] { return server_.requests() == 1; }));
    module.unload();  // the host lets go while the check runs
    // Gives a wrong unload time to happen before the module is looked for.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(loaded(module.path()));
    server_.release();
    // Waiting for both means the file is read only after the worker has finished with it and left.
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(cacheFile()) && !loaded(module.path()); }));
    EXPECT_EQ(PellionVB::parseKeyValueLines(read(cacheFile())).at("version"), "1.2");

    CheckerModule again(modules(), server_);
    again.bind();
    EXPECT_TRUE(again->queryUpdateStatus().available);  // from the answer the unloaded module's worker stored
    EXPECT_EQ(server_.requests(), 1);
}

TEST_F(UpdateChecker, WhenNoWorkerCanStartTheCheckCountsAsFinished) {
    CheckerModule module(modules(), server_);
    // Without a free thread key the worker could not let go of its module, so it is not started.
    std::vector<pthread_key_t> keys;
    pthread_key_t key;
    while (keys.size() < 100000 && pthread_key_create(&key, nullptr) == 0) keys.push_back(key);
    module.bind();
    const UpdateStatus s = module->queryUpdateStatus();
    // The status is already read, so the keys go back before anything else in the process needs
    // one.
    for (const pthread_key_t k : keys) pthread_key_delete(k);
    expectNoOffer(s);
    // Keys are free again, yet the check that could not start counts as this load's one check and
    // is not tried again.
    module.bind();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server_.requests(), 0);
}

TEST_F(UpdateChecker, TextThatIsNotUtf8NeverSilencesTheUpdateFunctions) {
    using nlohmann::json;
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string page = PellionVB::kProductPageUrl;
    struct Case {
        const char* name;
        std::string answer;  // from the service; empty: the cache file below is what a load finds
        std::string cache;
        std::string url, notes;  // what the page is told
    };
    const std::string fresh = "checked-at=" + std::to_string(now() - 60) + "\nstatus=release\nversion=1.2.0\n";
    // Each byte that is not UTF-8 becomes one U+FFFD in the notes, so FF FE C3 gives three. A link
    // with such a byte cannot be repaired and gives way to the product page, while the offer
    // itself remains.
    const Case cases[] = {
        {"bytes in the notes",
         "{\"version\":\"1.2.0\",\"url\":\"https://www.example.org/ok\",\"notes\":\"bad \xff\xfe\xc3 bytes\"}",
         "", "https://www.example.org/ok", "bad " + fffd + fffd + fffd + " bytes"},
        {"bytes in the link", "{\"version\":\"1.2.0\",\"url\":\"https://www.example.org/\xff\",\"notes\":\"ok\"}", "",
         page, "ok"},
        {"a cache file with such bytes", "", fresh + "url=https://e.org/\xc3(\nnotes=\x80x\n", page, fffd + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended with remindUpdateLater, whose stored time would hold this offer
        // back, and its cache would answer for the service.
        std::filesystem::remove_all(folder());
        if (!c.cache.empty()) write(cacheFile(), c.cache);
        reply_ = {200, "", c.answer};
        const int requests = server_.requests();
        // Checks the status twice, directly and as the page receives it. The JSON library by
        // default throws when it writes text that is not UTF-8, so a raw byte left in the status
        // could cost the page its answer.
        const auto expectNotice = [&](const CheckerModule& module) {
            const UpdateStatus s = module->queryUpdateStatus();
            EXPECT_TRUE(s.available);
            EXPECT_EQ(s.version, "1.2.0");
            EXPECT_EQ(s.url, c.url);
            EXPECT_EQ(s.notes, c.notes);
            EXPECT_EQ(module.page("getUpdateStatus"),
                      (json{{"enabled", true}, {"checked", true}, {"available", true}, {"version", "1.2.0"},
                            {"url", c.url}, {"notes", c.notes}, {"current", "1.1.0.0"}}));
            EXPECT_EQ(module.page("setUpdateCheckEnabled", {true}), json(true));
            // Skipping 1.0 exercises the call without touching the offer of 1.2.0, which the next
            // load still has to show.
            EXPECT_EQ(module.page("skipUpdateVersion", {"1.0"}), json(true));
        };
        {
            CheckerModule module(modules(), server_);
            module.bind();
            module.waitUntilChecked();
            expectNotice(module);
            if (c.answer.empty()) {
                // The texts are replaced on reading only; the file keeps its bytes.
                EXPECT_EQ(read(cacheFile()), c.cache);
            }
        }
        // The next load finds the answer in the cache and asks nobody.
        CheckerModule next(modules(), server_);
        next.bind();
        expectNotice(next);
        // Counted from the start of the case: one request if the service gave the answer, none if
        // the cache file did.
        EXPECT_EQ(server_.requests(), requests + (c.answer.empty() ? 0 : 1));
        EXPECT_EQ(next.page("remindUpdateLater"), json(true));
        EXPECT_EQ(next.page("getUpdateStatus").value().at("available"), false);
    }
}

TEST_F(UpdateChecker, LibcurlIsLoadedOnlyForADueCheckAndItsAbsenceFailsTheCheck) {
    const char* curl = "libcurl.so.4";
    // Run alone (as ctest runs each test), nothing in this process has loaded libcurl yet.
    if (loaded(curl)) GTEST_SKIP() << "libcurl was loaded by an earlier test in this process";
    // A fresh cache means no check is due, so there is no reason to load libcurl.
    writeCache(now() - 60, "1.2");
    {
        CheckerModule module(modules(), server_);
        module.bind();
        expectOffer(module->queryUpdateStatus(), "1.2");
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(loaded(curl));
    }
    // Without a cache the next load has a check due.
    std::filesystem::remove(cacheFile());
    {
        CheckerModule module(modules(), server_);
        // Must come before bind(), which starts the worker that loads the library. The missing
        // library then counts as a failed check: finished, no offer, no request and no cache file.
        module->useCurlLibrary("libcurl-absent.so.4");
        module.bind();
        expectNoOffer(module.waitUntilChecked());
        EXPECT_EQ(server_.requests(), 0);
        EXPECT_FALSE(loaded(curl));
        EXPECT_FALSE(std::filesystem::exists(cacheFile()));
    }
    // The failure stored nothing, so this load checks again, now with the library name left as it
    // is.
    CheckerModule module(modules(), server_);
    module.bind();
    EXPECT_TRUE(module.waitUntilChecked().available);
    EXPECT_EQ(server_.requests(), 1);
    EXPECT_TRUE(loaded(curl));
}

// The checker linked into this program itself: its one check goes to the offline request.
TEST(UpdateCheckerInThisProgram, ChecksOnceWithoutAModuleToHold) {
    pvbtest::TempHome home;
    using namespace PellionVB;
    // The counter covers the whole process, so only the difference belongs to this test.
    const int before = pvbtest::offlineHttpsGetCalls();
    configureUpdateCheck("pellionvb", "1.1.0.0");
    for (int editor = 0; editor < 3; ++editor) startUpdateCheckIfDue();
    UpdateStatus s;
    EXPECT_TRUE(eventually([&] { return (s = queryUpdateStatus()).checked; }));
    // The offline request returns an empty result, which counts as a failed check: it ends without
    // an offer and writes no cache file.
    expectNoOffer(s);
    EXPECT_EQ(pvbtest::offlineHttpsGetCalls(), before + 1);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Documents" / "PellionVB" / "update-cache.txt"));
}

}
