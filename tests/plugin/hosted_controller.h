// An initialised controller in a fresh HOME, with the hosting library's doubles around it.
#pragma once
#include <string>
#include <vector>

#include "plugin/controller.h"
#include "support/temp_home.h"
#include "tools/host/component_handler.h"
#include "tools/host/host_application.h"

namespace presettest {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The processor's side of the connection: keeps the impulse selections the controller sends.
class SelectionLog : public U::Implements<U::Directly<IConnectionPoint>> {
public:
    struct Message {
        std::string id;
        // Stays -1 when the message has no attribute list, which sets that case apart from a real
        // kind or built-in number.
        int64 kind = -1;
        int64 builtin = -1;
        std::string path;
    };
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* message) override {
        Message m;
        // A null ID is mapped to an empty string because constructing std::string from a null
        // pointer is undefined.
        m.id = message->getMessageID() ? message->getMessageID() : "";
        if (IAttributeList* a = message->getAttributes()) {
            a->getInt("kind", m.kind);
            a->getInt("builtin", m.builtin);
            const void* data = nullptr;
            uint32 size = 0;
            // The bytes are copied with their explicit size, so no terminator is expected and the
            // log does not depend on the message's own buffer.
            if (a->getBinary("path", data, size) == kResultTrue && data) m.path.assign(static_cast<const char*>(data), size);
        }
        messages.push_back(m);
        return kResultOk;
    }
    std::vector<Message> messages;
};

// Member order matters: home is built first and destroyed last, so the temporary HOME surrounds
// the whole life of the host and the controller.
struct HostedController {
    pvbtest::TempHome home;
    IPtr<pvbhost::HostApplication> host = owned(new pvbhost::HostApplication);
    IPtr<PellionVB::PellionVBController> controller = owned(new PellionVB::PellionVBController);
    IPtr<SelectionLog> log = owned(new SelectionLog);
    IPtr<pvbhost::ComponentHandler> handler = owned(new pvbhost::ComponentHandler);

    explicit HostedController(bool withHandler = true) {
        controller->initialize(static_cast<IHostApplication*>(host.get()));
        controller->connect(log);
        if (withHandler) controller->setComponentHandler(handler);
    }
    // Undoes the constructor in reverse while the pointers still hold their objects; the members
    // release them only after this body.
    ~HostedController() {
        controller->setComponentHandler(nullptr);
        controller->disconnect(log);
        controller->terminate();
    }
    // A copy would share the same controller and terminate it a second time.
    HostedController(const HostedController&) = delete;
    HostedController& operator=(const HostedController&) = delete;
};

}
