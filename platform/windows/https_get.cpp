/*
 * Fetches one path over HTTPS with WinHTTP and returns the status with a capped body. Session,
 * connection and request are opened in that order, each from the one before, and then the request
 * is sent and the answer read. A failure before the status is known returns early. After that the
 * result is marked ok whatever the status, so callers must look at the status themselves.
 */
#include "platform/https_get.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <vector>

#include "platform/windows/https_client.h"

namespace PellionVB {

namespace {

// Closes the handles that were opened on every way out: request, connection, session.
struct Handles {
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    // Null members mark steps that were not reached.
    ~Handles() {
        if (request) WinHttpCloseHandle(request);
        if (connection) WinHttpCloseHandle(connection);
        if (session) WinHttpCloseHandle(session);
    }
};

}  // namespace

HttpResult httpsGetFrom(const HttpsTarget& target, const std::string& path) {
    HttpResult result;
    Handles h;
    h.session = WinHttpOpen(L"PellionVB-UpdateCheck", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h.session) return result;
    // Resolving, connecting, sending and receiving get 5 seconds each; this bounds the single
    // steps, not the whole transfer.
    WinHttpSetTimeouts(h.session, 5000, 5000, 5000, 5000);
    h.connection = WinHttpConnect(h.session, target.host.c_str(), target.port, 0);
    if (!h.connection) return result;
    // The path is ASCII: each byte becomes one code unit.
    const std::wstring widePath(path.begin(), path.end());
    h.request = WinHttpOpenRequest(h.connection, L"GET", widePath.c_str(), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    if (!h.request) return result;
    // Must be set before sending, which is when cookie headers would be added.
    DWORD disable = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(h.request, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
    if (!WinHttpSendRequest(h.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(h.request, nullptr))
        return result;
    DWORD status = 0;
    DWORD size = sizeof status;
    // The number flag makes WinHTTP write the status into the DWORD as a number instead of as
    // text.
    if (!WinHttpQueryHeaders(h.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return result;
    result.status = status;
    DWORD available = 0;
    if (WinHttpQueryDataAvailable(h.request, &available)) {
        std::vector<char> scratch;
        // Zero bytes available marks the end of the body.
        while (available > 0) {
            // Asks for no more than the room left: with 10 bytes of room and 8192 available, n is
            // 10. The body therefore never passes the cap and the subtraction cannot wrap.
            const DWORD n = static_cast<DWORD>(std::min<std::size_t>(available, kHttpBodyCap - result.body.size()));
            scratch.resize(n);
            DWORD got = 0;
            if (!WinHttpReadData(h.request, scratch.data(), n, &got) || got == 0) break;
            result.body.append(scratch.data(), got);
            if (result.body.size() >= kHttpBodyCap) break;  // past the JSON limit
            if (!WinHttpQueryDataAvailable(h.request, &available)) break;
        }
    }
    result.ok = true;
    return result;
}

HttpResult httpsGet(const std::string& path) {
    const std::string host = kUpdateServiceHost;
    // Widening byte by byte is right for an ASCII host name only.
    return httpsGetFrom({std::wstring(host.begin(), host.end()), INTERNET_DEFAULT_HTTPS_PORT}, path);
}

}
