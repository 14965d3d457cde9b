/*
 * Runs the HTTPS client against a local TLS server and checks both sides: the result the caller
 * gets, and what the server saw. Each test starts its own server, sends requests to its port with
 * the test authority as the trust anchor, and then reads the request count and the recorded
 * request heads. A count of zero is how the refusal tests show that no request got through. Some
 * results also go through parseVersionResponse, which ties the client's limits to the parser's.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "local_https_server.h"
#include "platform/linux/https_client.h"
#include "update/release_check.h"

namespace {

using namespace PellionVB;
using pvbtest::LocalHttpsServer;
using pvbtest::Reply;
using pvbtest::testCertificates;
using Clock = std::chrono::steady_clock;

const std::string kPath = "/api/version?product=pellionvb";
const std::string kRelease = R"({"version":"1.2.0","url":"https://example.com/get","notes":"Faster."})";

// Returned as a prvalue, so the server is built in the caller's variable and is never moved.
LocalHttpsServer trustedServer(LocalHttpsServer::Handler handler) {
    return LocalHttpsServer(testCertificates().serverCert, testCertificates().serverKey, std::move(handler));
}

// Each call hands over a fresh target, so what one request leaves behind could reach the next only
// through the client itself.
HttpResult get(const LocalHttpsServer& server, const std::string& path = kPath) {
    return httpsGetFrom({"127.0.0.1", server.port(), testCertificates().authority}, path);
}

// Uses a steady clock, so a change of the system time cannot disturb the limits tested below.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The whole request head is compared, so a header that libcurl adds by itself, such as Accept,
// fails the test. Two requests are needed because a stored cookie would show up only in the
// second.
TEST(HttpsGet, SendsOnePlainGetWithTheUserAgentAndNoOtherHeaders) {
    LocalHttpsServer server(testCertificates().serverCert, testCertificates().serverKey,
                            [](const std::string&) { return Reply{200, "Set-Cookie: a=b\r\n", kRelease}; });
    const HttpResult first = get(server);
    const HttpResult second = get(server);
    EXPECT_TRUE(first.ok && second.ok);
    // An assertion that stops the test, since the loop below would pass without checking anything
    // if no head was recorded.
    ASSERT_EQ(server.requests(), 2);
    const std::string expected = "GET " + kPath + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                 "\r\nUser-Agent: PellionVB-UpdateCheck\r\n\r\n";
    for (const std::string& head : server.heads()) EXPECT_EQ(head, expected);  // no cookie sent back
}

// The flag ok tells that an answer came, not that it was a good one: 404 and 500 have it set too.
// The body is kept up to 65537 bytes, one more than the parser accepts. With a cut at 65536, a
// longer answer padded with spaces could pass for a complete release.
TEST(HttpsGet, ReturnsStatusAndBodyAsReceivedAndCutAtTheCap) {
    const std::string exact(65537, 'x');
    struct Case {
        const char* name;
        Reply reply;
        uint32_t status;
        std::string body;
        ReleaseCheckResult parsed;
    };
    const Case cases[] = {
        {"200 with a release", {200, "", kRelease}, 200, kRelease, ReleaseCheckResult::Found},
        {"404", {404, "", "no such product"}, 404, "no such product", ReleaseCheckResult::NoRelease},
        {"500", {500, "", kRelease}, 500, kRelease, ReleaseCheckResult::Failed},
        {"empty 200", {200, "", ""}, 200, "", ReleaseCheckResult::Failed},
        {"65,536 bytes", {200, "", kRelease + std::string(65536 - kRelease.size(), ' ')}, 200,
         kRelease + std::string(65536 - kRelease.size(), ' '), ReleaseCheckResult::Found},
        {"65,537 bytes", {200, "", exact}, 200, exact, ReleaseCheckResult::Failed},
        {"10 MB", {200, "", std::string(10 << 20, 'y')}, 200, std::string(65537, 'y'), ReleaseCheckResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler holds a reference to the case, which outlives the server made in this pass
        // of the loop.
        LocalHttpsServer server = trustedServer([&](const std::string&) { return c.reply; });
        const HttpResult result = get(server);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.body.size(), c.body.size());
        // Compared as a bool, so that a mismatch does not print bodies of up to 65537 bytes.
        EXPECT_TRUE(result.body == c.body);
        ReleaseInfo release;
        EXPECT_EQ(parseVersionResponse(result.status, result.body, release), c.parsed);
        // The reader stops at the cap instead of taking the whole answer in.
        EXPECT_LT(server.bodyBytesSent(), std::size_t{4} << 20);
    }
}

TEST(HttpsGet, FollowsHttpsRedirectsButNeverToPlainHttp) {
    LocalHttpsServer server = trustedServer([](const std::string& head) {
        // The space after the path makes the match exact, so /moved2 would not be redirected.
        if (head.starts_with("GET /moved ")) return Reply{302, "Location: /api/v2\r\nSet-Cookie: s=1\r\n", "moved"};
        if (head.starts_with("GET /insecure ")) return Reply{301, "Location: http://127.0.0.1:9/x\r\n", "insecure"};
        return Reply{200, "", kRelease};
    });
    const HttpResult followed = get(server, "/moved");
    EXPECT_TRUE(followed.ok);
    EXPECT_EQ(followed.status, 200u);
    EXPECT_EQ(followed.body, kRelease);
    // One request for /moved and one for /api/v2. The test stops here on another count, because
    // heads()[1] is read next.
    ASSERT_EQ(server.requests(), 2);
    EXPECT_TRUE(server.heads()[1].starts_with("GET /api/v2 HTTP/1.1\r\n"));
    EXPECT_EQ(server.heads()[1].find("Cookie"), std::string::npos);

    const HttpResult kept = get(server, "/insecure");
    // The refused redirect is handed back as a normal answer with its 301. The parser then turns
    // that into a failure, as it does with every status but 404 and those from 200 to 299.
    EXPECT_TRUE(kept.ok);
    EXPECT_EQ(kept.status, 301u);
    ReleaseInfo release;
    EXPECT_EQ(parseVersionResponse(kept.status, kept.body, release), ReleaseCheckResult::Failed);
    // Only the request for /insecure was added to the two before.
    EXPECT_EQ(server.requests(), 3);
}

// A stall before the status gives no result at all, while one in the body still gives ok, the
// status and the half that arrived. So ok does not prove that the body is whole.
TEST(HttpsGet, AServerThatStallsIsLeftAfterTheTimeOut) {
    struct Case {
        const char* name;
        Reply reply;
        bool ok;
        std::size_t bodySize;
    };
    const Case cases[] = {
        {"before the status", {200, "", kRelease, true, false}, false, 0},
        {"in the body", {200, "", kRelease, false, true}, true, kRelease.size() / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpsServer server = trustedServer([&](const std::string&) { return c.reply; });
        const auto start = Clock::now();
        const HttpResult result = get(server);
        const double seconds = secondsSince(start);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.status, c.ok ? 200u : 0u);
        EXPECT_EQ(result.body.size(), c.bodySize);
        // The lower bound shows that the client waited for the server instead of failing for
        // another reason.
        EXPECT_GE(seconds, 4.0);
        EXPECT_LT(seconds, 8.0);
    }
}

TEST(HttpsGet, RefusesUntrustedOrMisnamedServersAndClosedPorts) {
    const auto& certs = testCertificates();
    const auto answer = [](const std::string&) { return Reply{200, "", kRelease}; };
    struct Case {
        const char* name;
        std::string cert, key;
    };
    const Case cases[] = {
        {"certificate for another name", certs.otherNameCert, certs.otherNameKey},
        {"self-signed certificate", certs.untrustedCert, certs.untrustedKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpsServer server(c.cert, c.key, answer);
        const HttpResult result = get(server);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, 0u);
        EXPECT_TRUE(result.body.empty());
        // The connection is dropped during the handshake, before the path or any header is sent.
        EXPECT_EQ(server.requests(), 0);
    }
    // Without the test authority the system's store decides, and it does not know this server.
    LocalHttpsServer server = trustedServer(answer);
    EXPECT_FALSE(httpsGetFrom({"127.0.0.1", server.port(), ""}, kPath).ok);
    EXPECT_EQ(server.requests(), 0);

    const auto start = Clock::now();
    const HttpResult refused = httpsGetFrom({"127.0.0.1", pvbtest::closedPort(), certs.authority}, kPath);
    EXPECT_FALSE(refused.ok);
    // Below the shortest wait accepted for a stalled server, so a refused connection is told apart
    // from a time-out.
    EXPECT_LT(secondsSince(start), 4.0);
}

TEST(HttpsGet, LoadsLibcurlByItsSonameAndFailsWithoutIt) {
    LocalHttpsServer server = trustedServer([](const std::string&) { return Reply{200, "", kRelease}; });
    const HttpsTarget target{"127.0.0.1", server.port(), testCertificates().authority};
    const auto start = Clock::now();
    for (const char* missing : {"libcurl-absent.so.4", "libc.so.6", ""}) {  // no library, no curl in it, no name
        SCOPED_TRACE(missing);
        const HttpResult result = httpsGetFrom(target, kPath, missing);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, 0u);
    }
    // All three attempts together must stay under a second, which leaves no room for a network
    // wait.
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_EQ(server.requests(), 0);
    // Comes after the failures on purpose: a failed load must not keep a later one from working.
    EXPECT_TRUE(httpsGetFrom(target, kPath, kCurlLibrary).ok);
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is already in the process.
    // The successful request has to come first for this to hold.
    void* curl = dlopen(kCurlLibrary, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(curl, nullptr);
    // Gives back the reference that dlopen added.
    if (curl != nullptr) dlclose(curl);
}

// Each of these texts would change the meaning of the URL or the request: a line break starts a
// new header, '#' cuts off the rest as a fragment, and '/', ':' or '@' in the host move the border
// between its parts. The length 4 keeps the zero byte in the last path; without it the string
// would end as "/a", a valid path.
TEST(HttpsGet, RefusesUnsafePathsAndHostsWithoutConnecting) {
    LocalHttpsServer server = trustedServer([](const std::string&) { return Reply{200, "", kRelease}; });
    const std::string authority = testCertificates().authority;
    for (const std::string& path : std::vector<std::string>{"", "api", "/a b", "/a\r\nX-Evil: 1", "/a#b", "/caf\xC3\xA9", "/a\\b",
                                   std::string("/a\0b", 4)}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(httpsGetFrom({"127.0.0.1", server.port(), authority}, path).ok);
    }
    for (const std::string& host : std::vector<std::string>{"", "127.0.0.1/x", "127.0.0.1:1", "user@127.0.0.1", "127.0.0.1 "}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(httpsGetFrom({host, server.port(), authority}, kPath).ok);
    }
    EXPECT_EQ(server.requests(), 0);
}

}
