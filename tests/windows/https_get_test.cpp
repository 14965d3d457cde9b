// WinHTTP requests to loopback: what Wine can show without a trusted TLS server.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/windows/https_client.h"

namespace {

using PellionVB::httpsGetFrom;

// A TCP listener on 127.0.0.1 that answers every connection with plain, non-TLS bytes and closes it.
class PlainListener {
public:
    // Binding to port 0 lets the system choose a free port, and getsockname then reads back which
    // one it was. The thread starts last because it uses the socket, which is already listening by
    // then, so a client can connect as soon as the constructor returns.
    PlainListener() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        sock_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(sock_, 4);
        int len = sizeof a;
        getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                SOCKET c = accept(sock_, nullptr, nullptr);
                // The destructor closes the listening socket, which makes the waiting accept fail.
                // That failure is the loop's way out.
                if (c == INVALID_SOCKET) return;
                // Counted before the reply is sent, so a client that has seen the reply also finds
                // the connection counted.
                ++connections;
                const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                // Leaves out the string's terminating zero, which is not part of the HTTP reply.
                send(c, reply, sizeof reply - 1, 0);
                closesocket(c);
            }
        });
    }
    // The order matters: closing the socket ends the accept loop, join then waits for the thread,
    // and Winsock is shut down once nothing uses it.
    ~PlainListener() {
        closesocket(sock_);
        thread_.join();
        WSACleanup();
    }
    uint16_t port() const { return port_; }
    std::atomic<int> connections{0};

private:
    SOCKET sock_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    std::thread thread_;
};

// Finds a port that refuses connections by letting the system assign one and then giving it up
// without ever listening. The number has to be read before the socket is closed.
uint16_t closedPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    closesocket(s);
    WSACleanup();
    return ntohs(a.sin_port);
}

TEST(WinHttpGet, NetworkFaultsGiveNoResult) {
    const PellionVB::HttpResult refused = httpsGetFrom({L"127.0.0.1", closedPort()}, "/api/version?product=pellionvb");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, 0u);
    EXPECT_TRUE(refused.body.empty());

    // A server that does not speak TLS is never taken for an answer, whatever it sends.
    PlainListener plain;
    const PellionVB::HttpResult notTls = httpsGetFrom({L"127.0.0.1", plain.port()}, "/api/version?product=pellionvb");
    EXPECT_FALSE(notTls.ok);
    EXPECT_EQ(notTls.status, 0u);
    EXPECT_TRUE(notTls.body.empty());
    // Without this check the test would also pass if the client had failed before connecting, and
    // would then prove nothing about the TLS handshake.
    EXPECT_GE(plain.connections.load(), 1) << "the request did reach the loopback server";
}

}  // namespace
