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

// The processor's side of the connection: keeps what the controller sends.
class MessageLog : public U::Implements<U::Directly<IConnectionPoint>> {
public:
    struct Message {
        std::string id;
        int64 open = -1;
        int64 kind = -1;
        int64 builtin = -1;
        std::string path;
    };
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* message) override {
        Message m;
        m.id = message->getMessageID() ? message->getMessageID() : "";
        if (IAttributeList* a = message->getAttributes()) {
            a->getInt("open", m.open);
            a->getInt("kind", m.kind);
            a->getInt("builtin", m.builtin);
            const void* data = nullptr;
            uint32 size = 0;
            if (a->getBinary("path", data, size) == kResultTrue && data) m.path.assign(static_cast<const char*>(data), size);
        }
        messages.push_back(m);
        return kResultOk;
    }
    std::vector<Message> messages;
};

// A controller initialised with a host context and connected to a message log; HOME is a fresh folder. The parts
// are what the module would hand it (none: the plug-in layer alone).
struct HostedController {
    pvbtest::TempHome home;
    IPtr<pvbhost::HostApplication> host;
    IPtr<PellionVB::PellionVBController> controller;
    IPtr<MessageLog> log = owned(new MessageLog);
    IPtr<pvbhost::ComponentHandler> handler = owned(new pvbhost::ComponentHandler);
    tresult initialized = kResultFalse;  // what initialize returned

    explicit HostedController(bool withHandler = true) : HostedController(owned(new pvbhost::HostApplication), withHandler) {}
    explicit HostedController(IPtr<pvbhost::HostApplication> context, bool withHandler = true,
                              PellionVB::EditorParts parts = {})
        : host(context), controller(owned(new PellionVB::PellionVBController(parts))) {
        initialized = controller->initialize(static_cast<IHostApplication*>(host.get()));
        controller->connect(log);
        if (withHandler) controller->setComponentHandler(handler);
    }
    ~HostedController() {
        controller->setComponentHandler(nullptr);
        controller->disconnect(log);
        controller->terminate();
    }
    HostedController(const HostedController&) = delete;
    HostedController& operator=(const HostedController&) = delete;
};

}
