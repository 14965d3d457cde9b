// The URL opener with a stand-in xdg-open that records its arguments.
#include "platform/url_opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_url_opener.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using pvbtest::FakeOpener;

TEST(UrlOpener, AcceptsOnlyLowerCaseHttpAndHttps) {
    struct Case {
        std::string url;
        bool accepted;
    };
    // The third address holds a space, quotes and shell syntax. It must arrive unchanged as a
    // single argument, which would fail if a shell took it apart on the way.
    const Case cases[] = {
        {"https://example.com/page", true},
        {"http://example.com", true},
        {"https://example.com/a b?x=1&y=$(touch pwned);'\"", true},
        {"HTTPS://example.com", false},
        {"Http://example.com", false},
        {"ftp://example.com", false},
        {"mailto:someone@example.com", false},
        {"https:/example.com", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // A new opener for each case, since a rejected address is proved by the absence of any
        // log.
        FakeOpener opener;
        EXPECT_EQ(PellionVB::isBrowserUrl(c.url), c.accepted);
        EXPECT_EQ(PellionVB::openUrlInBrowser(c.url), c.accepted);
        // The log holds the argument count on its first line and then the argument itself.
        if (c.accepted)
            EXPECT_EQ(opener.waitForLog(), "1\n" + c.url + "\n") << "one argument, exactly the address";
        else
            EXPECT_FALSE(fs::exists(opener.log()));
    }
}

TEST(UrlOpener, ReturnsBeforeTheOpenerFinishes) {
    FakeOpener opener("2");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(PellionVB::openUrlInBrowser("https://example.com/slow"));
    // The time limit shows that the call does not wait; the log check after it shows that the
    // opener still ran to the point of logging.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(opener.waitForLog(), "1\nhttps://example.com/slow\n");
}

TEST(UrlOpener, FailsWithoutAnOpener) {
    // PATH is set to this empty folder alone, so no xdg-open can be found and the call itself must
    // report the failure.
    pvbtest::TempHome empty;
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", empty.path().c_str(), 1);
    EXPECT_FALSE(PellionVB::openUrlInBrowser("https://example.com"));
    setenv("PATH", saved.c_str(), 1);
}

TEST(UrlOpener, TheOpenerGetsNoneOfTheCallersDescriptors) {
    pvbtest::TempHome home;
    const fs::path script = home.path() / "xdg-open";
    const fs::path log = home.path() / "fds.txt";
    // The script lists its own open descriptors through /proc. It writes to a temporary name and
    // then renames, so the log never exists half written and the wait below may rely on its
    // presence.
    std::ofstream(script) << "#!/bin/sh\nls /proc/$$/fd > \"" << log.string() << ".tmp\"\nmv \"" << log.string()
                          << ".tmp\" \"" << log.string() << "\"\n";
    // A new file is not executable, and without this it could not be run from PATH.
    fs::permissions(script, fs::perms::owner_all);
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The folder goes in front so that this script is found first; the old PATH stays behind it
    // because the script needs ls and mv.
    setenv("PATH", (home.path().string() + ":" + saved).c_str(), 1);
    std::FILE* held = std::fopen("/dev/null", "r");  // a descriptor above 2, as a host holds many
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(PellionVB::openUrlInBrowser("https://example.com"));
    setenv("PATH", saved.c_str(), 1);
    // Polls for at most 500 * 10 ms = 5 s, since the opener runs on its own after the call
    // returns.
    for (int i = 0; i < 500 && !fs::exists(log); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The number has to be read before fclose, after which the stream may not be used.
    const int heldFd = fileno(held);
    std::fclose(held);
    std::ifstream in(log);
    std::string fd;
    std::vector<int> fds;
    while (in >> fd) fds.push_back(std::stoi(fd));
    // Without this check an empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(fds.empty());
    for (int d : fds) EXPECT_NE(d, heldFd) << "the caller's descriptor reached the opener";
}

}
