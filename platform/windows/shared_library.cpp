/*
 * Implements the library and path helpers over Win32 for UTF-8 paths. A path that is empty or
 * malformed converts to empty text and counts as a failure or a no.
 */
#include "platform/shared_library.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace PellionVB {

void* openSharedLibrary(const std::string& path, std::string& error) {
    const std::wstring wide = utf8ToWide(path);
    HMODULE handle = wide.empty() ? nullptr : LoadLibraryW(wide.c_str());
    if (!handle) error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(handle);
}

void* sharedLibrarySymbol(void* library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeSharedLibrary(void* library) {
    // Balances one successful open; the library is unloaded when its last reference goes.
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

bool sharedLibraryLoaded(const std::string& path) {
    const std::wstring wide = utf8ToWide(path);
    // GetModuleHandleW takes no reference, so there is nothing to release.
    return !wide.empty() && GetModuleHandleW(wide.c_str()) != nullptr;
}

std::string bundleBinaryPath(const std::string& bundle, const std::string& name) {
    return bundle + "/Contents/x86_64-win/" + name + ".vst3";
}

bool isDirectoryPath(const std::string& path) {
    const std::wstring wide = utf8ToWide(path);
    if (wide.empty()) return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it has to be ruled
    // out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}
