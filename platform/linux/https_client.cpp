#include "platform/linux/https_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace PellionVB {

namespace {

constexpr const char* kUserAgent = "PellionVB-UpdateCheck";

using Clock = std::chrono::steady_clock;

// Four phases of 5 s each. curl has no separate resolve time-out: its connect time-out covers name resolution,
// the TCP connection and the TLS handshake, so it gets both phases' share. Sending and receiving become an
// inactivity limit once connected: 5 s without a byte moving ends the transfer (checked by the progress
// callback, which curl calls at least once a second). The whole request is held to the sum of the four, so a
// server that trickles bytes cannot keep it going either.
constexpr long kConnectTimeoutMs = 10000;
constexpr auto kStallLimit = std::chrono::milliseconds(5000);
constexpr long kTotalTimeoutMs = 20000;

bool isSafePath(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    return std::none_of(path.begin(), path.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b >= 0x7F || c == '#' || c == '\\';
    });
}

bool isSafeHost(const std::string& host) {
    if (host.empty()) return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

struct Transfer {
    CURL* curl = nullptr;
    std::string body;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
};

// The body is cut at kHttpBodyCap while it arrives; past the JSON limit the transfer stops.
size_t appendBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    t.body.append(data, std::min(n, kHttpBodyCap - t.body.size()));
    return t.body.size() >= kHttpBodyCap ? 0 : n;
}

size_t noteHeader(char*, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->lastActivity = Clock::now();
    return size * count;
}

int checkStall(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto& t = *static_cast<Transfer*>(user);
    const Clock::time_point now = Clock::now();
    curl_off_t connected = 0;
    curl_easy_getinfo(t.curl, CURLINFO_APPCONNECT_TIME_T, &connected);
    if (connected == 0 || down != t.lastDown || up != t.lastUp) {
        t.lastDown = down;
        t.lastUp = up;
        t.lastActivity = now;
    }
    return now - t.lastActivity > kStallLimit ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}

HttpResult httpsGetFrom(const HttpsTarget& target, const std::string& path) {
    HttpResult result;
    if (!isSafeHost(target.host) || !isSafePath(path)) return result;
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return result;
    // curl would add "Accept: */*"; the request carries no headers of its own.
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Accept:"));
    if (!headers) return result;
    const std::string url = "https://" + target.host + ":" + std::to_string(target.port) + path;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    Transfer transfer;
    transfer.curl = c;
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkStall);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, noteHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
    // As a system HTTP stack does by default: follow up to ten redirects, never from https to anything else.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    if (!target.caFile.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, target.caFile.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Certificate and host-name checks stay at curl's defaults (on); no cookie engine is enabled; proxies come
    // from the usual environment variables.
    curl_easy_perform(c);

    long status = 0;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0) {
        result.ok = true;
        result.status = static_cast<uint32_t>(status);
        result.body = std::move(transfer.body);
    }
    return result;
}

}
