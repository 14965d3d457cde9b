/*
 * Keeps the process-wide lists of who depends on which object and of notifications waiting to be
 * sent. Objects are identified by their FUnknown pointer, without a reference being held, so
 * cancelUpdates must run before an object's memory goes; the FObject destructor does this. A
 * deferred message waits in the queue until triggerDeferedUpdates hands it to triggerUpdates.
 * Dependents are called without the lock and may change the lists while a notification is under
 * way.
 */
#include "base/source/updatehandler.h"

#include <algorithm>

#include "base/source/processrecord.h"

namespace Steinberg {

namespace {
// Lets instance(false) find the handler without creating it; null until the first creating call.
std::atomic<UpdateHandler*> liveHandler{nullptr};
}

void UpdateHandler::releaseAll(UpdateHandler& handler) {
    std::lock_guard<std::recursive_mutex> lock(handler.mutex);
    // Swapping with an empty temporary frees the storage, which clear would keep.
    decltype(dependents)().swap(handler.dependents);
    decltype(deferred)().swap(handler.deferred);
    // From here on addDependent and deferUpdates refuse new entries, so late calls allocate
    // nothing again.
    handler.released = true;
}

// Created on first use and never destroyed: objects released from a host's static destructors at exit still
// reach it.
UpdateHandler* UpdateHandler::instance(bool create) {
    if (!create) return liveHandler.load();
    static UpdateHandler* const handler = liveHandler = &processRecord<UpdateHandler, releaseAll>();
    return handler;
}

FUnknown* UpdateHandler::identity(FUnknown* object) {
    if (!object) return nullptr;
    FUnknown* unknown = nullptr;
    // One object can be reached through different interface pointers; asking for FUnknown gives
    // the same pointer for each, so they can be compared.
    if (object->queryInterface(FUnknown::iid, reinterpret_cast<void**>(&unknown)) == kResultOk && unknown) {
        // The result serves as a key for comparison, not as an owner, so the reference is returned
        // at once.
        unknown->release();
        return unknown;
    }
    return object;
}

tresult PLUGIN_API UpdateHandler::addDependent(FUnknown* object, IDependent* dependent) {
    FUnknown* key = identity(object);
    if (!key || !dependent) return kInvalidArgument;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (released) return kResultFalse;
    auto it = std::find_if(dependents.begin(), dependents.end(), [key](const auto& e) { return e.first == key; });
    if (it == dependents.end()) {
        dependents.push_back({key, {dependent}});
        return kResultTrue;
    }
    // A dependent is listed once per object and a repeated add still succeeds, so a single
    // removeDependent undoes any number of adds.
    if (std::find(it->second.begin(), it->second.end(), dependent) == it->second.end())
        it->second.push_back(dependent);
    return kResultTrue;
}

tresult PLUGIN_API UpdateHandler::removeDependent(FUnknown* object, IDependent* dependent) {
    FUnknown* key = identity(object);
    if (!key) return kInvalidArgument;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = std::find_if(dependents.begin(), dependents.end(), [key](const auto& e) { return e.first == key; });
    if (it == dependents.end()) return kResultFalse;
    auto& list = it->second;
    auto d = std::find(list.begin(), list.end(), dependent);
    if (d == list.end()) return kResultFalse;
    list.erase(d);
    // Removing the emptied entry keeps the list free of objects without dependents.
    if (list.empty()) dependents.erase(it);
    return kResultTrue;
}

bool UpdateHandler::isRegistered(FUnknown* key, IDependent* dependent) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (const auto& e : dependents)
        if (e.first == key) return std::find(e.second.begin(), e.second.end(), dependent) != e.second.end();
    return false;
}

tresult PLUGIN_API UpdateHandler::triggerUpdates(FUnknown* object, int32 message) {
    FUnknown* key = identity(object);
    if (!key) return kInvalidArgument;
    std::vector<IDependent*> targets;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // Works on a copy, since an update may add or remove dependents and would invalidate the
        // iteration.
        for (const auto& e : dependents)
            if (e.first == key) targets = e.second;
    }
    // Checked again right before each call: if the first dependent removes the second during its
    // update, the second is no longer called. One added during the pass waits for the next
    // notification.
    for (IDependent* dependent : targets)
        if (isRegistered(key, dependent)) dependent->update(object, message);
    FObject* fobject = nullptr;
    // Runs even when there are no dependents. The reference from queryInterface holds the object
    // until updateDone has returned.
    if (object->queryInterface(FObject::iid, reinterpret_cast<void**>(&fobject)) == kResultOk && fobject) {
        fobject->updateDone(message);
        fobject->release();
    }
    return kResultTrue;
}

tresult PLUGIN_API UpdateHandler::deferUpdates(FUnknown* object, int32 message) {
    FUnknown* key = identity(object);
    if (!key) return kInvalidArgument;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (released) return kResultFalse;
    // The same message for the same object is queued once: deferring 1, 1 and 2 leaves two
    // entries.
    for (const auto& e : deferred)
        if (e.first == key && e.second == message) return kResultTrue;
    deferred.push_back({key, message});
    return kResultTrue;
}

void UpdateHandler::triggerDeferedUpdates(FUnknown* object) {
    // Null stands for every object and empties the whole queue.
    FUnknown* key = object ? identity(object) : nullptr;
    for (;;) {
        std::pair<FUnknown*, int32> next{nullptr, 0};
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            auto it = std::find_if(deferred.begin(), deferred.end(),
                                   [key](const auto& e) { return !key || e.first == key; });
            if (it == deferred.end()) return;
            next = *it;
            // Removed before it is sent, so an update that defers the same message again queues a
            // new entry, which this loop then also delivers.
            deferred.erase(it);
        }
        triggerUpdates(next.first, next.second);
    }
}

// Compares the pointer as given and doesn't call identity: during the FObject destructor,
// queryInterface no longer reaches the derived class. Only entries where the object is the one
// being watched are dropped; its registrations as a dependent of others need removeDependent.
void UpdateHandler::cancelUpdates(FUnknown* object) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    deferred.erase(std::remove_if(deferred.begin(), deferred.end(), [object](const auto& e) { return e.first == object; }),
                   deferred.end());
    dependents.erase(
        std::remove_if(dependents.begin(), dependents.end(), [object](const auto& e) { return e.first == object; }),
        dependents.end());
}

size_t UpdateHandler::countDependencies(FUnknown* object) {
    FUnknown* key = object ? identity(object) : nullptr;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    size_t n = 0;
    // Counts registrations, not distinct dependents: with null, two objects that share one
    // dependent give 2.
    for (const auto& e : dependents)
        if (!key || e.first == key) n += e.second.size();
    return n;
}

}  // namespace Steinberg
