#include "platform/file_open.h"

#include <sys/stat.h>

namespace PellionVB {

std::FILE* openFileUtf8(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool pathStatusReadable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string fileNamePart(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}
