#pragma once

#include <thread>

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace pvbhost {

using namespace Steinberg;

// Stands between two connection points as hosts do: the source sees the proxy as its peer, and
// messages pass on to the destination only on the thread that made the proxy.
class ConnectionProxy : public U::Implements<U::Directly<Vst::IConnectionPoint>> {
public:
    explicit ConnectionProxy(Vst::IConnectionPoint* source);

    tresult PLUGIN_API connect(Vst::IConnectionPoint* other) override;
    tresult PLUGIN_API disconnect(Vst::IConnectionPoint* other) override;
    tresult PLUGIN_API notify(Vst::IMessage* message) override;

    bool disconnect();
    int forwarded() const { return forwardedCount; }
    int refused() const { return refusedCount; }

private:
    IPtr<Vst::IConnectionPoint> source;
    IPtr<Vst::IConnectionPoint> destination;
    std::thread::id owner;
    int forwardedCount = 0;
    int refusedCount = 0;
};

// Connects a component and its controller in both directions through two proxies.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { disconnect(); }

    bool connect(Vst::IConnectionPoint* component, Vst::IConnectionPoint* controller);
    void disconnect();
    bool isConnected() const { return componentSide && controllerSide; }
    ConnectionProxy* toController() const { return componentSide; }
    ConnectionProxy* toComponent() const { return controllerSide; }

private:
    IPtr<ConnectionProxy> componentSide;
    IPtr<ConnectionProxy> controllerSide;
};

}  // namespace pvbhost
