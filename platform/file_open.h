#pragma once
#include <cstdio>
#include <string>

namespace PellionVB {

// fopen by a UTF-8 path; on Windows the path is widened so that any file name opens. Null on failure.
std::FILE* openFileUtf8(const std::string& path, const char* mode);
// Whether the file-status call succeeds for a UTF-8 path (a path whose status cannot be read is missing).
bool pathStatusReadable(const std::string& path);
// The last element of a UTF-8 path ('/' separates; on Windows '\' too); empty for a path ending in one.
std::string fileNamePart(const std::string& path);

}
