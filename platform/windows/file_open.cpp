#include "platform/file_open.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "platform/windows/wide_text.h"

namespace PellionVB {

namespace {

// Whether a path names a device rather than a file on a volume: the device namespace ("\\.\COM1",
// "\\?\GLOBALROOT\...") and the DOS device names, which the full path form turns into "\\.\NAME".
bool namesDevice(const std::wstring& wide) {
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return true;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return true;
    full.resize(written);
    if (full.rfind(L"\\\\.\\", 0) == 0) return true;
    if (full.rfind(L"\\\\?\\", 0) != 0) return false;
    const std::wstring rest = full.substr(4);
    const bool drive = rest.size() >= 3 && iswalpha(rest[0]) && rest[1] == L':' && rest[2] == L'\\';
    return !drive && rest.rfind(L"UNC\\", 0) != 0;
}

}

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
    const std::wstring wide = utf8ToWide(path);
    if (wide.empty() || namesDevice(wide)) return;
    // Opening a device can act on it: look at what the path names before opening it.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return;
    // Folders do not open without backup semantics; a pipe or device swapped in meanwhile is refused by its type.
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
