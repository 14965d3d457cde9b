/*
 * Keeps two references: the host context, set by initialize, and the peer, set by connect.
 * Messages are created through the first and sent through the second. terminate releases both, so
 * neither works again until it is set anew.
 */
#include "public.sdk/source/vst/vstcomponentbase.h"

#include "pluginterfaces/vst/ivsthostapplication.h"

namespace Steinberg {
namespace Vst {

tresult PLUGIN_API ComponentBase::initialize(FUnknown* context) {
    if (hostContext) return kResultFalse;
    hostContext = context;
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::terminate() {
    hostContext = nullptr;
    if (peerConnection) {
        // The local reference keeps the peer alive while the member is cleared before the call
        // out, so a peer that answers by calling disconnect on this object finds nothing left to
        // undo.
        IPtr<IConnectionPoint> peer = peerConnection;
        peerConnection = nullptr;
        peer->disconnect(this);
    }
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::connect(IConnectionPoint* other) {
    if (!other) return kInvalidArgument;
    // One peer at a time: another connect is refused until the first is disconnected.
    if (peerConnection) return kResultFalse;
    peerConnection = other;
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::disconnect(IConnectionPoint* other) {
    if (peerConnection && other == peerConnection.get()) {
        peerConnection = nullptr;
        return kResultOk;
    }
    return kResultFalse;
}

tresult PLUGIN_API ComponentBase::notify(IMessage* /*message*/) { return kResultFalse; }

IMessage* ComponentBase::allocateMessage() const {
    FUnknownPtr<IHostApplication> host(hostContext);
    return Vst::allocateMessage(host);
}

tresult ComponentBase::sendMessage(IMessage* message) const {
    if (message && peerConnection) return peerConnection->notify(message);
    return kResultFalse;
}

}  // namespace Vst
}  // namespace Steinberg
