#include <windows.h>

#include "pluginterfaces/base/fplatform.h"
#include "public.sdk/source/main/moduleinit.h"

extern void* moduleHandle;

namespace {
int entryCount = 0;
}

// The loader's only job here is to record the module's own handle.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) moduleHandle = instance;
    return TRUE;
}

extern "C" {

// Init runs on the first entry only, deinit on the matching last exit.
SMTG_EXPORT_SYMBOL bool InitDll() {
    if (++entryCount == 1 && !InitModule()) {
        entryCount = 0;
        return false;
    }
    return true;
}

// An exit without an entry is refused and leaves the count at zero.
SMTG_EXPORT_SYMBOL bool ExitDll() {
    if (entryCount == 0) return false;
    if (--entryCount == 0) return DeinitModule();
    return true;
}
}
