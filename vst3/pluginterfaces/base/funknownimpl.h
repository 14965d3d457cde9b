/*
 * Writes the FUnknown methods for a class from two lists of interfaces. Implements inherits from
 * the Directly list, while the Indirectly list names base interfaces that should also be answered.
 * A query tries the direct ids, then the indirect ones, then FUnknown, and adds a reference only
 * on a match.
 */
#pragma once

#include <atomic>
#include <tuple>
#include <type_traits>

#include "funknown.h"

namespace Steinberg {
namespace U {

// Directly and Indirectly are empty tags; they only carry type lists for the specialization of
// Implements to unpack.
template <class... Interfaces>
struct Directly {};
template <class... Interfaces>
struct Indirectly {};

namespace Detail {

// Compares one interface per step and recurses on the rest. Each static_cast yields the address of
// that base within the object, which differs between bases.
template <class Self, class I, class... Rest>
bool castDirect(Self* self, const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, I::iid)) {
        *obj = static_cast<I*>(self);
        return true;
    }
    if constexpr (sizeof...(Rest) > 0) return castDirect<Self, Rest...>(self, iid, obj);
    return false;
}

// An indirect interface is reached through the first direct interface derived from it.
template <class Target, class Self, class I, class... Rest>
void* throughFirst(Self* self) {
    if constexpr (std::is_base_of_v<Target, I>)
        return static_cast<Target*>(static_cast<I*>(self));
    else if constexpr (sizeof...(Rest) > 0)
        return throughFirst<Target, Self, Rest...>(self);
    else
        return nullptr;
}

}  // namespace Detail

template <class D, class In = Indirectly<>>
class Implements;

// Reference counting and queryInterface for a class that derives from the listed interfaces.
// FUnknown is answered with the first direct interface, the same pointer on every call.
template <class... D, class... In>
class Implements<Directly<D...>, Indirectly<In...>> : public D... {
public:
    Implements() = default;
    // Copying would duplicate the reference count along with the object.
    Implements(const Implements&) = delete;
    Implements& operator=(const Implements&) = delete;
    virtual ~Implements() = default;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (Detail::castDirect<Implements, D...>(this, iid, obj) || castIndirect<In...>(iid, obj) ||
            castUnknown(iid, obj)) {
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refCount; }
    uint32 PLUGIN_API release() override {
        // Uses the local count afterwards, since refCount no longer exists once the object is
        // deleted.
        const uint32 count = --refCount;
        if (count == 0) delete this;
        return count;
    }

protected:
    std::atomic<uint32> refCount{1};

private:
    template <class... J>
    bool castIndirect([[maybe_unused]] const TUID iid, [[maybe_unused]] void** obj) {
        // The fold visits every J in order; found keeps later entries from overwriting the first
        // match.
        bool found = false;
        ((!found && FUnknownPrivate::iidEqual(iid, J::iid)
              ? (*obj = Detail::throughFirst<J, Implements, D...>(this), found = true)
              : false),
         ...);
        return found;
    }
    bool castUnknown(const TUID iid, void** obj) {
        // With several direct interfaces a plain cast to FUnknown would be ambiguous, so it goes
        // through the first one.
        if (!FUnknownPrivate::iidEqual(iid, FUnknown::iid)) return false;
        *obj = static_cast<FUnknown*>(static_cast<std::tuple_element_t<0, std::tuple<D...>>*>(this));
        return true;
    }
};

}  // namespace U
}  // namespace Steinberg
