/*
 * Serves scripted replies over TLS on loopback, with one thread accepting and one thread for each
 * connection. acceptLoop() hands an accepted socket to serve(), which does the handshake, records
 * the request head, asks the handler for a Reply and writes it, pausing where the reply says so.
 * The mutex guards the recorded heads and the release flag; the body byte count is atomic.
 * Shutdown depends on order: stalls are released first, then the acceptor is woken and joined,
 * then the connections. Certificates come from the openssl command and are shared by the whole
 * program.
 */
#include "local_https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace pvbtest {

namespace {

void run(const std::string& command, const std::filesystem::path& dir) {
    const std::string line = "cd '" + dir.string() + "' && " + command + " >>openssl.log 2>&1";
    if (std::system(line.c_str()) != 0) throw std::runtime_error("openssl failed: " + command);
}

// The authority has to come first, since signing the two server certificates reads ca.pem and
// ca.key.
TestCertificates makeCertificates() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pvb-certs-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real directory name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path dir = pattern;
    // With -nodes the keys are stored unencrypted, so loading them asks for no passphrase.
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The stream is a temporary that closes at the end of the statement, so the text is on file
    // before openssl reads it.
    std::ofstream(dir / "server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n";
    std::ofstream(dir / "other.ext") << "subjectAltName=DNS:other.example\nextendedKeyUsage=serverAuth\n";
    run("openssl req -x509 " + key + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=PellionVB test authority'",
        dir);
    for (const char* name : {"server", "other"}) {
        const std::string n = name;
        run("openssl req " + key + " -keyout " + n + ".key -out " + n + ".csr -subj '/CN=" + n + "'", dir);
        run("openssl x509 -req -in " + n + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile " + n +
                ".ext -out " + n + ".pem",
            dir);
    }
    // Carries the right address, so a client that refuses it does so for lack of trust and not
    // because of the name.
    run("openssl req -x509 " + key + " -keyout untrusted.key -out untrusted.pem -days 2 -subj '/CN=127.0.0.1'" +
            " -addext subjectAltName=IP:127.0.0.1",
        dir);
    const auto at = [&](const char* file) { return (dir / file).string(); };
    // The values are matched to the fields of TestCertificates by position. All are strings, so a
    // swapped pair would still compile.
    return {at("ca.pem"),      at("server.pem"), at("server.key"),   at("other.pem"),
            at("other.key"),   at("untrusted.pem"), at("untrusted.key")};
}

// Sends in pieces of at most 16,384 bytes, which also keeps the size within the int that SSL_write
// takes. False means the connection can no longer be written to.
bool writeAll(SSL* ssl, const char* data, std::size_t size) {
    while (size > 0) {
        const int n = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, 16384)));
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}

const TestCertificates& testCertificates() {
    // Made on the first call, with initialisation that is thread-safe by the language. If making
    // them throws, the next call tries again.
    static const TestCertificates certificates = makeCertificates();
    return certificates;
}

LocalHttpsServer::LocalHttpsServer(const std::string& certFile, const std::string& keyFile, Handler handler)
    : handler_(std::move(handler)) {
    // A client that gives up mid-body must not end the test program.
    signal(SIGPIPE, SIG_IGN);
    // curl honours the proxy variables; requests to this server must never leave the machine.
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("server certificate not usable");
    context_ = ctx;

    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one, and getsockname reads it back into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, 16) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        pipe(wakePipe_) != 0)
        throw std::runtime_error("local server socket failed");
    port_ = ntohs(addr.sin_port);
    // Started last, since the new thread uses the context, the socket and the pipe at once.
    // Clients can connect even before it runs, because the socket is already listening.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Releasing comes first, or joining a stalled connection would wait forever. The acceptor is
// joined before connections_ is walked, as it adds to that vector without a lock. Descriptors and
// context go last, when no thread uses them.
LocalHttpsServer::~LocalHttpsServer() {
    release();
    (void)!write(wakePipe_[1], "x", 1);
    acceptor_.join();
    for (std::thread& t : connections_) t.join();
    close(listenFd_);
    close(wakePipe_[0]);
    close(wakePipe_[1]);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

int LocalHttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(heads_.size());
}

// Returns a copy, so a caller can walk it while connections still add heads.
std::vector<std::string> LocalHttpsServer::heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
}

void LocalHttpsServer::release() {
    std::lock_guard lock(mutex_);
    releasedFlag_ = true;
    released_.notify_all();
}

void LocalHttpsServer::waitUntilReleased() {
    std::unique_lock lock(mutex_);
    // The flag is tested before sleeping, so a release() that came earlier is not missed.
    released_.wait(lock, [this] { return releasedFlag_; });
}

void LocalHttpsServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        // Checked before the listening socket, so shutdown wins over a waiting client. The byte in
        // the pipe is left unread.
        if (fds[1].revents != 0) return;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // A small send buffer, so a client that stops reading stops the sender soon.
        const int sendBuffer = 16384;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void LocalHttpsServer::serve(int fd) {
    // A client that goes quiet ends its connection after a while instead of holding the server.
    timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(ssl, fd);
    // A client that rejects the certificate ends here, and its connection is not counted as a
    // request.
    if (SSL_accept(ssl) == 1) {
        std::string head;
        char buffer[4096];
        // The whole head is searched after each read, since the blank line may arrive split over
        // two reads.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        if (head.find("\r\n\r\n") != std::string::npos) {
            {
                // Recorded before the reply, so a client holding an answer finds its request
                // counted. The lock has to end before waitUntilReleased(), which takes the same
                // mutex.
                std::lock_guard lock(mutex_);
                heads_.push_back(head);
            }
            const Reply reply = handler_(head);
            if (reply.stallBeforeReply) waitUntilReleased();
            // The length announced is that of the full body even when it stalls halfway, so the
            // client keeps waiting for the rest.
            const std::string top = "HTTP/1.1 " + std::to_string(reply.status) + " Test\r\nContent-Length: " +
                                    std::to_string(reply.body.size()) + "\r\nConnection: close\r\n" + reply.headers +
                                    "\r\n";
            const std::size_t first = reply.stallInBody ? reply.body.size() / 2 : reply.body.size();
            if (writeAll(ssl, top.data(), top.size())) {
                std::size_t sent = 0;
                while (sent < first) {
                    const std::size_t n = std::min<std::size_t>(first - sent, 16384);
                    if (!writeAll(ssl, reply.body.data() + sent, n)) break;
                    sent += n;
                    // Counts what was written, not what the client read. The half sent after a
                    // release is left out.
                    bodyBytesSent_ += n;
                }
                if (reply.stallInBody && sent == first) {
                    waitUntilReleased();
                    writeAll(ssl, reply.body.data() + first, reply.body.size() - first);
                }
            }
            SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
    // SSL_set_fd leaves ownership of the descriptor with the caller, so SSL_free does not close
    // it.
    close(fd);
}

// Binds to port 0 to obtain a free number, then closes the socket without ever listening on it.
uint16_t closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

}
