#pragma once
#include <new>

namespace pvb {

// A process-wide record that stays valid for as long as anything can call it. It lives in static storage and is
// never destroyed, so a host that ends the process with exit() may still reach it from its own static destructors.
// When the module's statics are destroyed (unload or exit), `release` lets go of what it holds, so an unloaded
// module leaves nothing behind on the heap.
template <typename T, void (*release)(T&)>
T& processRecord() {
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* const record = new (storage) T();
    static const struct Release {
        ~Release() { release(*record); }
    } releaseAtExit;
    return *record;
}

}  // namespace pvb
