#include "platform/linux/https_client.h"

// Only for the types and constants: every call goes through the table that loadCurl fills.
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <map>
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

// Exactly the calls the request makes.
struct CurlApi {
    CURLcode (*globalInit)(long flags);
    CURL* (*easyInit)();
    CURLcode (*easySetopt)(CURL* curl, CURLoption option, ...);
    CURLcode (*easyPerform)(CURL* curl);
    CURLcode (*easyGetinfo)(CURL* curl, CURLINFO info, ...);
    void (*easyCleanup)(CURL* curl);
    curl_slist* (*slistAppend)(curl_slist* list, const char* text);
    void (*slistFreeAll)(curl_slist* list);
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loaded once per name and kept for the rest of the module's load, never closed: a resolver thread that curl
// leaves behind after a time-out may still be running in its code. Null when the library or a call is missing.
const CurlApi* loadCurl(const std::string& soname) {
    static std::mutex mutex;
    static std::map<std::string, CurlApi> loaded;
    std::lock_guard lock(mutex);
    if (const auto it = loaded.find(soname); it != loaded.end()) return &it->second;
    void* library = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    CurlApi api{};
    if (!bind(library, "curl_global_init", api.globalInit) || !bind(library, "curl_easy_init", api.easyInit) ||
        !bind(library, "curl_easy_setopt", api.easySetopt) || !bind(library, "curl_easy_perform", api.easyPerform) ||
        !bind(library, "curl_easy_getinfo", api.easyGetinfo) ||
        !bind(library, "curl_easy_cleanup", api.easyCleanup) ||
        !bind(library, "curl_slist_append", api.slistAppend) ||
        !bind(library, "curl_slist_free_all", api.slistFreeAll) || api.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        dlclose(library);
        return nullptr;
    }
    return &loaded.emplace(soname, api).first->second;
}

struct Transfer {
    const CurlApi* api = nullptr;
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
    t.api->easyGetinfo(t.curl, CURLINFO_APPCONNECT_TIME_T, &connected);
    if (connected == 0 || down != t.lastDown || up != t.lastUp) {
        t.lastDown = down;
        t.lastUp = up;
        t.lastActivity = now;
    }
    return now - t.lastActivity > kStallLimit ? 1 : 0;
}

struct EasyDeleter {
    const CurlApi* api;
    void operator()(CURL* curl) const { api->easyCleanup(curl); }
};
struct ListDeleter {
    const CurlApi* api;
    void operator()(curl_slist* list) const { api->slistFreeAll(list); }
};

}

HttpResult httpsGetFrom(const HttpsTarget& target, const std::string& path, const std::string& curlLibrary) {
    HttpResult result;
    if (!isSafeHost(target.host) || !isSafePath(path)) return result;
    const CurlApi* api = loadCurl(curlLibrary);
    if (api == nullptr) return result;

    std::unique_ptr<CURL, EasyDeleter> curl(api->easyInit(), EasyDeleter{api});
    if (!curl) return result;
    // curl would add "Accept: */*"; the request carries no headers of its own.
    std::unique_ptr<curl_slist, ListDeleter> headers(api->slistAppend(nullptr, "Accept:"), ListDeleter{api});
    if (!headers) return result;
    const std::string url = "https://" + target.host + ":" + std::to_string(target.port) + path;
    CURL* c = curl.get();
    api->easySetopt(c, CURLOPT_URL, url.c_str());
    api->easySetopt(c, CURLOPT_PROTOCOLS_STR, "https");
    api->easySetopt(c, CURLOPT_HTTPGET, 1L);
    api->easySetopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    api->easySetopt(c, CURLOPT_USERAGENT, kUserAgent);
    api->easySetopt(c, CURLOPT_HTTPHEADER, headers.get());
    api->easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    api->easySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    Transfer transfer;
    transfer.api = api;
    transfer.curl = c;
    api->easySetopt(c, CURLOPT_NOPROGRESS, 0L);
    api->easySetopt(c, CURLOPT_XFERINFOFUNCTION, checkStall);
    api->easySetopt(c, CURLOPT_XFERINFODATA, &transfer);
    api->easySetopt(c, CURLOPT_HEADERFUNCTION, noteHeader);
    api->easySetopt(c, CURLOPT_HEADERDATA, &transfer);
    api->easySetopt(c, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
    // As a system HTTP stack does by default: follow up to ten redirects, never from https to anything else.
    api->easySetopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api->easySetopt(c, CURLOPT_MAXREDIRS, 10L);
    api->easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    if (!target.caFile.empty()) {
        api->easySetopt(c, CURLOPT_CAINFO, target.caFile.c_str());
        api->easySetopt(c, CURLOPT_CAPATH, nullptr);
    }
    api->easySetopt(c, CURLOPT_WRITEFUNCTION, appendBody);
    api->easySetopt(c, CURLOPT_WRITEDATA, &transfer);
    // Certificate and host-name checks stay at curl's defaults (on); no cookie engine is enabled; proxies come
    // from the usual environment variables.
    api->easyPerform(c);

    long status = 0;
    if (api->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0) {
        result.ok = true;
        result.status = static_cast<uint32_t>(status);
        result.body = std::move(transfer.body);
    }
    return result;
}

}
