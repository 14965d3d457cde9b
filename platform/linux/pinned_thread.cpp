#include "platform/pinned_thread.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <new>

namespace PellionVB {

namespace {

struct PinnedStart {
    void (*routine)(void*);
    void* argument;
    void* module;  // our own dlopen reference, or null for the main program
};

using KeyDestructor = void (*)(void*);
using AnyFunction = void (*)();

// libc closes the module from its own thread-exit code, after the thread routine has returned, so no code of
// the module runs once the last reference is gone. dlclose's int result is dropped by the caller, which the
// calling convention allows.
struct ReleaseKey {
    pthread_key_t key{};
    bool valid = false;
    ReleaseKey() { valid = pthread_key_create(&key, reinterpret_cast<KeyDestructor>(reinterpret_cast<AnyFunction>(&dlclose))) == 0; }
    ~ReleaseKey() {
        if (valid) pthread_key_delete(key);
    }
};

ReleaseKey& releaseKey() {
    static ReleaseKey key;
    return key;
}

void* runPinned(void* argument) {
    const PinnedStart start = *static_cast<PinnedStart*>(argument);
    delete static_cast<PinnedStart*>(argument);
    start.routine(start.argument);
    if (start.module != nullptr) pthread_setspecific(releaseKey().key, start.module);
    return nullptr;
}

// A new reference to the loaded object holding `address`; null with `isMain` set for the main program.
void* pinModuleOf(const void* address, bool& isMain) {
    isMain = false;
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr)
        return nullptr;
    if (map->l_name == nullptr || map->l_name[0] == '\0') {
        isMain = true;
        return nullptr;
    }
    // RTLD_NOLOAD: only a reference to the object already loaded, never a second copy.
    return dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD);
}

}

bool startPinnedThread(void (*routine)(void*), void* argument) {
    ReleaseKey& key = releaseKey();
    if (!key.valid) return false;
    bool isMain = false;
    void* module = pinModuleOf(reinterpret_cast<const void*>(&runPinned), isMain);
    if (module == nullptr && !isMain) return false;
    auto* start = new (std::nothrow) PinnedStart{routine, argument, module};
    pthread_attr_t attr;
    bool started = false;
    if (start != nullptr && pthread_attr_init(&attr) == 0) {
        pthread_t thread;
        started = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                  pthread_create(&thread, &attr, runPinned, start) == 0;
        pthread_attr_destroy(&attr);
    }
    if (started) return true;
    delete start;
    if (module != nullptr) dlclose(module);
    return false;
}

}
