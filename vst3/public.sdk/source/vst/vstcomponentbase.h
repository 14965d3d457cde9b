#pragma once

#include "base/source/fobject.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace Steinberg {
namespace Vst {

// Shared base of components and controllers: host context and the connection to the peer.
class ComponentBase : public FObject, public IPluginBase, public IConnectionPoint {
public:
    ComponentBase() = default;
    ~ComponentBase() override = default;

    FUnknown* getHostContext() const { return hostContext; }
    IConnectionPoint* getPeer() const { return peerConnection; }

    // A new message from the host application; the caller owns it. Null without a host context.
    IMessage* allocateMessage() const;
    // Sends to the connected peer; kResultFalse without one.
    tresult sendMessage(IMessage* message) const;

    tresult PLUGIN_API initialize(FUnknown* context) override;
    tresult PLUGIN_API terminate() override;

    tresult PLUGIN_API connect(IConnectionPoint* other) override;
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override;
    tresult PLUGIN_API notify(IMessage* message) override;

    OBJ_METHODS(ComponentBase, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IPluginBase)
    DEF_INTERFACE(IConnectionPoint)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

protected:
    IPtr<FUnknown> hostContext;
    IPtr<IConnectionPoint> peerConnection;
};

}  // namespace Vst
}  // namespace Steinberg
