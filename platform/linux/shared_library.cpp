/*
 * Wraps dlopen and its companions, and builds or checks bundle paths. An opened handle belongs to
 * the caller until it is closed; symbol lookup and closing accept null.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace PellionVB {

void* openSharedLibrary(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "unknown error";
    }
    return handle;
}

void* sharedLibrarySymbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void closeSharedLibrary(void* library) {
    if (library) dlclose(library);
}

bool sharedLibraryLoaded(const std::string& path) {
    // Nothing is loaded here, but a hit takes a reference, which must be dropped again.
    void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);
    return true;
}

std::string bundleBinaryPath(const std::string& bundle, const std::string& name) {
    utsname u{};
    // Bundle "A.vst3" with name "A" on an x86_64 machine gives A.vst3/Contents/x86_64-linux/A.so.
    const std::string machine = uname(&u) == 0 ? u.machine : "x86_64";
    return bundle + "/Contents/" + machine + "-linux/" + name + ".so";
}

bool isDirectoryPath(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}
