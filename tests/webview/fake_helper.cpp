// Stands in for the browser helper: speaks the socket protocol on descriptor 3 and plays the scenario
// named by its last argument (where the real helper takes its data folder).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "webview/helper_protocol.h"

namespace {

using namespace webbridge;

void sendAll(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = write(3, bytes.data() + at, bytes.size() - at);
        if (n <= 0) _exit(1);
        at += static_cast<size_t>(n);
    }
}

void send(const HelperMessage& m) { sendAll(encodeHelperMessage(m)); }

// A process of the helper's own, as WebKit's are, that stops at once and never ends by itself.
void startStoppedChild() {
    if (fork() == 0) {
        raise(SIGSTOP);
        for (;;) pause();
    }
}

}

int main(int argc, char** argv) {
    if (argc != 8) return 2;
    const std::string scenario = argv[7];
    if (scenario == "exit") return 0;
    if (scenario == "garbage") {
        sendAll(std::string("\xff\xff\xff\xff", 4));
        pause();
    }
    if (scenario == "silent") pause();
    if (scenario == "stopped-child") startStoppedChild();
    send({HelperOp::Ready, {"4242"}});
    std::vector<std::string> initScripts;
    HelperMessageReader reader;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = read(3, chunk, sizeof chunk);
        if (n <= 0) return 0;  // hang-up ends the helper
        reader.feed(chunk, static_cast<size_t>(n));
        while (auto m = reader.next()) {
            const auto& f = m->fields;
            switch (m->op) {
            case HelperOp::AddInitScript:
                initScripts.push_back(f.at(0));
                break;
            case HelperOp::Eval:
                // "bad" answers text that is no JSON; anything else gets the init scripts so far.
                if (f.at(1) == "bad")
                    send({HelperOp::EvalDone, {f.at(0), "1", "{not json"}});
                else if (f.at(1) == "fail")
                    send({HelperOp::EvalDone, {f.at(0), "0", ""}});
                else {
                    std::string list = "[";
                    for (size_t i = 0; i < initScripts.size(); ++i) {
                        if (i) list += ',';
                        list += std::to_string(initScripts[i].size());
                    }
                    send({HelperOp::EvalDone, {f.at(0), "1", list + "]"}});
                }
                break;
            case HelperOp::Navigate:
                send({HelperOp::PageMessage, {"{\"id\":9,\"method\":\"echo\",\"params\":[\"" + f.at(0) + "\"]}"}});
                send({HelperOp::LoadFinished, {f.at(0)}});
                break;
            case HelperOp::ChooseFile:
                // "dialog-stops": the helper stops while its dialog is open; "dialog-open": the user
                // browses for longer than the silence limit while the helper says it is alive.
                if (scenario == "dialog-stops") {
                    startStoppedChild();
                    raise(SIGSTOP);
                } else if (scenario == "dialog-open") {
                    for (int ms = 0; ms < kHelperSilenceMs + 1500; ms += kHelperHeartbeatMs) {
                        send({HelperOp::Alive, {}});
                        usleep(kHelperHeartbeatMs * 1000);
                    }
                    send({HelperOp::FileChosen, {f.at(0), "/chosen.wav"}});
                }
                break;
            case HelperOp::Close:
                return 0;
            default:
                break;
            }
        }
        if (reader.broken()) return 3;
    }
}
