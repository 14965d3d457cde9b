/*
 * Counts references for FObject and forwards its change notifications to the shared UpdateHandler,
 * which holds the dependents. Adding or deferring creates the handler when needed; the other calls
 * use it only if it exists, since without it nothing is registered.
 */
#include "base/source/fobject.h"

#include "base/source/updatehandler.h"

namespace Steinberg {

FObject::~FObject() {
    // The handler is an FObject too, and its lists are already gone when its own base destructor
    // runs.
    if (UpdateHandler* handler = UpdateHandler::instance(false))
        if (handler != static_cast<FObject*>(this)) handler->cancelUpdates(unknownCast());
}

tresult PLUGIN_API FObject::queryInterface(const TUID _iid, void** obj) {
    if (!obj) return kInvalidArgument;
    QUERY_INTERFACE(_iid, obj, FUnknown::iid, FUnknown)
    QUERY_INTERFACE(_iid, obj, IDependent::iid, IDependent)
    QUERY_INTERFACE(_iid, obj, FObject::iid, FObject)
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API FObject::addRef() { return ++refCount; }

uint32 PLUGIN_API FObject::release() {
    // The result of the atomic decrement is used, not a second read, so just one thread sees zero.
    const uint32 count = --refCount;
    if (count == 0) {
        refCount = 1;  // guards against a second delete from inside the destructor
        delete this;
        return 0;
    }
    return count;
}

void FObject::changed(int32 msg) {
    if (UpdateHandler* handler = UpdateHandler::instance(false))
        handler->triggerUpdates(unknownCast(), msg);
    else
        updateDone(msg);
}

void FObject::deferUpdate(int32 msg) { UpdateHandler::instance()->deferUpdates(unknownCast(), msg); }

void FObject::addDependent(IDependent* dep) { UpdateHandler::instance()->addDependent(unknownCast(), dep); }

void FObject::removeDependent(IDependent* dep) {
    if (UpdateHandler* handler = UpdateHandler::instance(false)) handler->removeDependent(unknownCast(), dep);
}

}  // namespace Steinberg
