/*
 * Opens a disk file for reads at any offset and answers small questions about paths. The
 * constructor sets the handle and the size together, only after its checks have passed. That is
 * why reading and closing need to test the handle alone.
 */
#include "platform/file_open.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/wide_text.h"

namespace PellionVB {

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
    const std::wstring wide = utf8ToWide(path);
    if (wide.empty()) return;
    // Folders do not open without backup semantics; pipes and devices are refused by their type.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        CloseHandle(file);
        return;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    size_ = static_cast<uint64_t>(size.QuadPart);
}

ReadOnlyFile::~ReadOnlyFile() {
    if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Reads exactly count bytes or fails. When the file ends early the result is false, and dst may
// already be partly filled.
bool ReadOnlyFile::readAt(uint64_t offset, uint8_t* dst, std::size_t count) const {
    if (handle_ == kClosed) return false;
    while (count > 0) {
        OVERLAPPED at{};
        // The offset is passed in two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // ReadFile counts in a DWORD, so large reads go in pieces of at most 1 GiB.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), dst, want, &got, &at) || got == 0) return false;
        dst += got;
        offset += got;
        count -= got;
    }
    return true;
}

bool pathStatusReadable(const std::string& path) {
    const std::wstring wide = utf8ToWide(path);
    return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string fileNamePart(const std::string& path) {
    // Both separators count: "a/b\c.wav" gives "c.wav", and a path that ends in a separator gives
    // empty text.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}
