#pragma once
#include <string>

namespace PellionVB {

// Shared libraries by path: dlopen on Linux, LoadLibraryW (UTF-8 path widened) on Windows.
// Null with a message on failure.
void* openSharedLibrary(const std::string& path, std::string& error);
void* sharedLibrarySymbol(void* library, const char* name);
void closeSharedLibrary(void* library);
// Whether the library at this path is mapped in this process.
bool sharedLibraryLoaded(const std::string& path);
// The binary inside a VST 3 bundle folder: Contents/<machine>-linux/NAME.so or Contents/x86_64-win/NAME.vst3.
std::string bundleBinaryPath(const std::string& bundle, const std::string& name);
bool isDirectoryPath(const std::string& path);

}
