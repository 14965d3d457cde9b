#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "base/source/fobject.h"
#include "base/source/processrecord.h"

namespace Steinberg {

// The module-wide register of dependents. Objects are keyed by their FUnknown identity;
// neither objects nor dependents are reference-counted by it.
class UpdateHandler : public FObject, public IUpdateHandler {
public:
    static UpdateHandler* instance(bool create = true);

    using FObject::addDependent;
    using FObject::removeDependent;

    tresult PLUGIN_API addDependent(FUnknown* object, IDependent* dependent) override;
    tresult PLUGIN_API removeDependent(FUnknown* object, IDependent* dependent) override;
    // Calls every dependent registered at the time of the call and still registered when its turn comes.
    tresult PLUGIN_API triggerUpdates(FUnknown* object, int32 message) override;
    // Queues one notification per object and message until triggerDeferedUpdates.
    tresult PLUGIN_API deferUpdates(FUnknown* object, int32 message) override;

    // Sends the queued notifications of one object, or of all objects when null.
    void triggerDeferedUpdates(FUnknown* object = nullptr);
    // Drops queued notifications and dependents of an object that goes away.
    void cancelUpdates(FUnknown* object);
    size_t countDependencies(FUnknown* object = nullptr);

    OBJ_METHODS(UpdateHandler, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IUpdateHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    UpdateHandler() = default;
    ~UpdateHandler() override = default;
    template <typename T, void (*release)(T&)>
    friend T& processRecord();
    // Lets go of every dependent and queued notification when the module's statics are destroyed.
    static void releaseAll(UpdateHandler& handler);

    static FUnknown* identity(FUnknown* object);
    bool isRegistered(FUnknown* object, IDependent* dependent);

    std::recursive_mutex mutex;
    std::vector<std::pair<FUnknown*, std::vector<IDependent*>>> dependents;
    std::vector<std::pair<FUnknown*, int32>> deferred;
    bool released = false;  // the module's statics are gone: keep nothing new
};

}  // namespace Steinberg
