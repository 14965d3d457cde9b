#include "platform/file_open.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace PellionVB {

std::FILE* openFileUtf8(const std::string& path, const char* mode) {
    const std::wstring wide = utf8ToWide(path);
    const std::wstring wideMode = utf8ToWide(mode ? mode : "");
    if (wide.empty() || wideMode.empty()) return nullptr;
    return _wfopen(wide.c_str(), wideMode.c_str());
}

bool pathStatusReadable(const std::string& path) {
    const std::wstring wide = utf8ToWide(path);
    return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string fileNamePart(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}
