/*
 * Declares both sides of change notification: objects that want to hear of changes implement
 * update, and a handler maps each changed object to its dependents and passes the message on.
 */
#pragma once

#include "funknown.h"

namespace Steinberg {

class IDependent : public FUnknown {
public:
    virtual void PLUGIN_API update(FUnknown* changedUnknown, int32 message) = 0;

    // Messages travel as plain int32, so numbers above kStdChangeMessageLast (3) do not collide
    // with these.
    enum ChangeMessage { kWillChange, kChanged, kDestroyed, kWillDestroy, kStdChangeMessageLast = kWillDestroy };

    static const FUID iid;
};
DECLARE_CLASS_IID(IDependent, 0xF52B7AAE, 0xDE72416D, 0x8AF18ACE, 0x9DD7BD5E)

class IUpdateHandler : public FUnknown {
public:
    virtual tresult PLUGIN_API addDependent(FUnknown* object, IDependent* dependent) = 0;
    virtual tresult PLUGIN_API removeDependent(FUnknown* object, IDependent* dependent) = 0;
    virtual tresult PLUGIN_API triggerUpdates(FUnknown* object, int32 message) = 0;
    virtual tresult PLUGIN_API deferUpdates(FUnknown* object, int32 message) = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IUpdateHandler, 0xF5246D56, 0x86544D60, 0xB026AFB5, 0x7B697B37)

}  // namespace Steinberg
