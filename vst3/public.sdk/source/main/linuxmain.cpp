#include <atomic>

#include "pluginterfaces/base/fplatform.h"
#include "public.sdk/source/main/moduleinit.h"

extern void* moduleHandle;

namespace {
int entryCount = 0;
}

extern "C" {

// Init runs on the first entry only, deinit on the matching last exit.
SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle) {
    if (++entryCount == 1) {
        moduleHandle = sharedLibraryHandle;
        if (!InitModule()) {
            entryCount = 0;
            moduleHandle = nullptr;
            return false;
        }
    }
    return true;
}

// An exit without an entry is refused and leaves the count at zero.
SMTG_EXPORT_SYMBOL bool ModuleExit() {
    if (entryCount == 0) return false;
    if (--entryCount == 0) {
        moduleHandle = nullptr;
        return DeinitModule();
    }
    return true;
}
}
