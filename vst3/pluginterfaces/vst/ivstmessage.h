/*
 * Declares messages, made of an ID and an attribute list, and the connection points that exchange
 * them. Two points are linked by connect, pass messages through notify and are parted by
 * disconnect.
 */
#pragma once

#include "ivstattributes.h"

namespace Steinberg {
namespace Vst {

class IMessage : public FUnknown {
public:
    virtual FIDString PLUGIN_API getMessageID() = 0;
    virtual void PLUGIN_API setMessageID(FIDString id) = 0;
    // Borrowed: not to be released by the caller.
    virtual IAttributeList* PLUGIN_API getAttributes() = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IMessage, 0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613)

class IConnectionPoint : public FUnknown {
public:
    // Takes one peer and links one direction, so a two-way link needs a call on each side.
    virtual tresult PLUGIN_API connect(IConnectionPoint* other) = 0;
    virtual tresult PLUGIN_API disconnect(IConnectionPoint* other) = 0;
    virtual tresult PLUGIN_API notify(IMessage* message) = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IConnectionPoint, 0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1)

}  // namespace Vst
}  // namespace Steinberg
