/*
 * Provides the base class for reference-counted objects that have a class name and can notify
 * dependents, plus the macros derived classes use to supply the same methods. A class states its
 * name with OBJ_METHODS, which chains isTypeOf to its base, and its interfaces with the
 * DEFINE_INTERFACES group, which chains queryInterface in the same way. FCast joins the two: it
 * asks for the FObject behind an interface, then compares names up the chain.
 */
#pragma once

#include <atomic>
#include <cstring>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/iupdatehandler.h"

namespace Steinberg {

using FClassID = FIDString;

// Compares the text and not the pointers, because the same name may be stored at different
// addresses. Null equals nothing, not even another null.
inline bool classIDsEqual(FClassID a, FClassID b) { return a && b && std::strcmp(a, b) == 0; }

// Base of the helper classes: reference counting, class names and dependents.
class FObject : public IDependent {
public:
    FObject() = default;
    // A copy is a new object with its own count of 1; neither references nor dependents carry over
    // from the source.
    FObject(const FObject&) : FObject() {}
    // Leaves the count alone, since the references held on this object don't change when its
    // contents are assigned.
    FObject& operator=(const FObject&) { return *this; }
    virtual ~FObject();

    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override;
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;

    // Called on this object's dependents' behalf when an object it watches changed.
    void PLUGIN_API update(FUnknown* /*changedUnknown*/, int32 /*message*/) override {}

    virtual FClassID isA() const { return FObject::getFClassID(); }
    // Matches the exact class only, while isTypeOf by default accepts the name of a base class
    // too.
    virtual bool isA(FClassID s) const { return isTypeOf(s, false); }
    virtual bool isTypeOf(FClassID s, bool /*askBaseClass*/ = true) const {
        return classIDsEqual(s, FObject::getFClassID());
    }
    int32 getRefCount() const { return static_cast<int32>(refCount.load()); }
    // Converts along the single FObject base, which stays unambiguous in a derived class that also
    // inherits other interfaces. The handler uses this pointer as the key of the object.
    FUnknown* unknownCast() { return this; }

    // Notifies the dependents now, on the calling thread.
    virtual void changed(int32 msg = kChanged);
    // Queues a notification for UpdateHandler::triggerDeferedUpdates.
    virtual void deferUpdate(int32 msg = kChanged);
    // Called after the dependents were notified.
    virtual void updateDone(int32 /*msg*/) {}

    virtual void addDependent(IDependent* dep);
    virtual void removeDependent(IDependent* dep);

    static FClassID getFClassID() { return "FObject"; }

    // Lets queryInterface reveal the FObject behind an interface; FCast and
    // UpdateHandler::triggerUpdates depend on it.
    static const FUID iid;

protected:
    // Starts at 1: whoever creates the object holds the first reference and gives it up with
    // release.
    std::atomic<uint32> refCount{1};
};

// Initialized at compile time, so static constructors in other source files can already use it.
inline constinit const FUID FObject::iid(0x8F3D1B62, 0x2A7C4E19, 0xB5E04C71, 0x9D26A3F8);

// Casts an interface to an FObject when it is one (no reference is kept).
template <class C>
inline C* FCast(FUnknown* unknown) {
    if (!unknown) return nullptr;
    FObject* object = nullptr;
    if (unknown->queryInterface(FObject::iid, reinterpret_cast<void**>(&object)) != kResultOk || !object)
        return nullptr;
    // Gives back the reference queryInterface added. The result is valid only as long as the
    // caller's own reference keeps the object alive.
    object->release();
    // The cast trusts the name, so C needs its own OBJ_METHODS. Without it C inherits the name of
    // its base, and any object of that base would pass the test.
    return object->isTypeOf(C::getFClassID(), true) ? static_cast<C*>(object) : nullptr;
}

}  // namespace Steinberg

// Class names for isA/isTypeOf, walking up to the base class.
#define OBJ_METHODS(className, baseClass)                                                              \
    static ::Steinberg::FClassID getFClassID() { return #className; }                                  \
    ::Steinberg::FClassID isA() const override { return className::getFClassID(); }                   \
    bool isA(::Steinberg::FClassID s) const override { return isTypeOf(s, false); }                    \
    bool isTypeOf(::Steinberg::FClassID s, bool askBaseClass = true) const override {                  \
        return ::Steinberg::classIDsEqual(s, className::getFClassID())                                 \
                   ? true                                                                              \
                   : (askBaseClass ? baseClass::isTypeOf(s, true) : false);                            \
    }

// An object with several interfaces inherits several addRef and release declarations; these
// overrides lead them all to the one count in the base.
#define REFCOUNT_METHODS(BaseClass)                                                                    \
    ::Steinberg::uint32 PLUGIN_API addRef() override { return BaseClass::addRef(); }                   \
    ::Steinberg::uint32 PLUGIN_API release() override { return BaseClass::release(); }

// Opens the body of queryInterface and leaves it open, so DEF_INTERFACE lines must follow and
// END_DEFINE_INTERFACES must close it.
#define DEFINE_INTERFACES                                                                              \
    ::Steinberg::tresult PLUGIN_API queryInterface(const ::Steinberg::TUID iid, void** obj) override { \
        if (!obj) return ::Steinberg::kInvalidArgument;

// Relies on the parameter names iid and obj from DEFINE_INTERFACES. It returns on a match and
// otherwise falls through to the next line.
#define DEF_INTERFACE(InterfaceName) QUERY_INTERFACE(iid, obj, InterfaceName::iid, InterfaceName)

// An id that matched nothing goes on to the base class; the chain ends in FObject, which sets the
// result to null.
#define END_DEFINE_INTERFACES(BaseClass)                                                               \
    return BaseClass::queryInterface(iid, obj);                                                        \
    }

// Covers the usual case of one added interface, and includes the reference counting overrides, so
// REFCOUNT_METHODS must not be repeated beside it.
#define FUNKNOWN_METHODS(InterfaceName, BaseClass)                                                     \
    DEFINE_INTERFACES                                                                                  \
    DEF_INTERFACE(InterfaceName)                                                                       \
    END_DEFINE_INTERFACES(BaseClass)                                                                   \
    REFCOUNT_METHODS(BaseClass)

// The same for two interfaces, tested in the order given.
#define FUNKNOWN_METHODS2(InterfaceName1, InterfaceName2, BaseClass)                                   \
    DEFINE_INTERFACES                                                                                  \
    DEF_INTERFACE(InterfaceName1)                                                                      \
    DEF_INTERFACE(InterfaceName2)                                                                      \
    END_DEFINE_INTERFACES(BaseClass)                                                                   \
    REFCOUNT_METHODS(BaseClass)
