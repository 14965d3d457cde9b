#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pvbtest {

// Throwaway certificates made with the openssl command once per test program.
struct TestCertificates {
    std::string authority;            // the only authority the tests trust
    std::string serverCert, serverKey;  // 127.0.0.1 and localhost, signed by the authority
    std::string otherNameCert, otherNameKey;  // other.example, signed by the authority
    std::string untrustedCert, untrustedKey;  // 127.0.0.1, self-signed
};
const TestCertificates& testCertificates();

struct Reply {
    int status = 200;
    std::string headers;  // extra header lines, each ending in CR LF
    std::string body;
    bool stallBeforeReply = false;  // read the request, then send nothing until released
    bool stallInBody = false;       // send the head and half the body, then nothing until released
};

// An HTTPS server on 127.0.0.1 that answers every request through `handler(request head)`.
class LocalHttpsServer {
public:
    using Handler = std::function<Reply(const std::string& head)>;
    LocalHttpsServer(const std::string& certFile, const std::string& keyFile, Handler handler);
    ~LocalHttpsServer();
    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

    uint16_t port() const { return port_; }
    int requests() const;
    std::vector<std::string> heads() const;
    std::size_t bodyBytesSent() const { return bodyBytesSent_; }
    // Ends every stall, now and later.
    void release();

private:
    void acceptLoop();
    void serve(int fd);
    void waitUntilReleased();

    void* context_ = nullptr;
    Handler handler_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool releasedFlag_ = false;
    std::vector<std::string> heads_;
    std::atomic<std::size_t> bodyBytesSent_{0};
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// A port on 127.0.0.1 where nothing listens.
uint16_t closedPort();

}
