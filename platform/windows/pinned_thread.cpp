#include "platform/pinned_thread.h"

#include <windows.h>

#include <new>

namespace PellionVB {

namespace {

struct PinnedStart {
    void (*routine)(void*);
    void* argument;
    HMODULE module;  // our own reference to the module holding this code
};

DWORD WINAPI runPinned(LPVOID argument) {
    const PinnedStart start = *static_cast<PinnedStart*>(argument);
    delete static_cast<PinnedStart*>(argument);
    start.routine(start.argument);
    // Drops the reference and ends the thread without returning into the module's code.
    if (start.module) FreeLibraryAndExitThread(start.module, 0);
    return 0;
}

}  // namespace

bool startPinnedThread(void (*routine)(void*), void* argument) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(&runPinned)), &module))
        return false;
    auto* start = new (std::nothrow) PinnedStart{routine, argument, module};
    HANDLE thread = start ? CreateThread(nullptr, 0, runPinned, start, 0, nullptr) : nullptr;
    if (thread) {
        CloseHandle(thread);
        return true;
    }
    delete start;
    FreeLibrary(module);
    return false;
}

}
