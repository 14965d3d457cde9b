/*
 * Relays messages between two connection points that never see each other directly. Connection
 * builds one proxy per direction, and each proxy registers itself with its source and passes what
 * it is told on to its destination.
 */
#include "tools/host/connection_proxy.h"

namespace pvbhost {

ConnectionProxy::ConnectionProxy(Vst::IConnectionPoint* src) : source(src), owner(std::this_thread::get_id()) {}

tresult PLUGIN_API ConnectionProxy::connect(Vst::IConnectionPoint* other) {
    if (!other) return kInvalidArgument;
    if (destination) return kResultFalse;
    destination = other;
    // The destination is already set, so messages the source sends from within connect get
    // through; a refusal clears it again.
    const tresult r = source ? source->connect(this) : kResultFalse;
    if (r != kResultTrue) destination = nullptr;
    return r;
}

tresult PLUGIN_API ConnectionProxy::disconnect(Vst::IConnectionPoint* other) {
    if (!other) return kInvalidArgument;
    if (other != destination.get()) return kInvalidArgument;
    // The source is told first, while its last messages can still be delivered.
    if (source) source->disconnect(this);
    destination = nullptr;
    return kResultTrue;
}

tresult PLUGIN_API ConnectionProxy::notify(Vst::IMessage* message) {
    // Calls from another thread are counted and dropped, not queued.
    if (!destination || std::this_thread::get_id() != owner) {
        ++refusedCount;
        return kResultFalse;
    }
    ++forwardedCount;
    return destination->notify(message);
}

bool ConnectionProxy::disconnect() {
    if (!destination) return false;
    return disconnect(destination.get()) == kResultTrue;
}

bool Connection::connect(Vst::IConnectionPoint* component, Vst::IConnectionPoint* controller) {
    disconnect();
    if (!component || !controller) return false;
    auto a = owned(new ConnectionProxy(component));
    auto b = owned(new ConnectionProxy(controller));
    if (a->connect(controller) != kResultTrue) return false;
    if (b->connect(component) != kResultTrue) {
        // Undoes the first direction, so a failure never leaves a one-way link.
        a->disconnect();
        return false;
    }
    componentSide = a;
    controllerSide = b;
    return true;
}

void Connection::disconnect() {
    if (componentSide) componentSide->disconnect();
    if (controllerSide) controllerSide->disconnect();
    componentSide = nullptr;
    controllerSide = nullptr;
}

}  // namespace pvbhost
