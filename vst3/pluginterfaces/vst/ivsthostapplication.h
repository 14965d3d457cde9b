#pragma once

#include "ivstmessage.h"

namespace Steinberg {
namespace Vst {

class IHostApplication : public FUnknown {
public:
    virtual tresult PLUGIN_API getName(String128 name) = 0;
    // Creates host objects (messages, attribute lists) by class and interface id.
    virtual tresult PLUGIN_API createInstance(TUID cid, TUID _iid, void** obj) = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IHostApplication, 0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5)

// Creates a message through the host; the caller owns the result.
inline IMessage* allocateMessage(IHostApplication* host) {
    if (!host) return nullptr;
    TUID iid;
    std::memcpy(iid, IMessage::iid.toTUID(), sizeof(TUID));
    void* obj = nullptr;
    if (host->createInstance(iid, iid, &obj) == kResultTrue) return static_cast<IMessage*>(obj);
    return nullptr;
}

}  // namespace Vst
}  // namespace Steinberg
