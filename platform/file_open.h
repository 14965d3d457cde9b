#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace PellionVB {

// A regular file opened for reading by its UTF-8 path (widened on Windows). Anything but a regular file (a FIFO, a
// device, a folder) is refused before it is opened, and what was opened is checked again. Closed on destruction.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return handle_ != kClosed; }
    uint64_t size() const { return size_; }
    // Exactly count bytes at offset; false on any shortfall.
    bool readAt(uint64_t offset, uint8_t* dst, std::size_t count) const;

private:
    static constexpr intptr_t kClosed = -1;
    intptr_t handle_ = kClosed;
    uint64_t size_ = 0;
};

// Whether the file-status call succeeds for a UTF-8 path (a path whose status cannot be read is missing).
bool pathStatusReadable(const std::string& path);
// The last element of a UTF-8 path ('/' separates; on Windows '\' too); empty for a path ending in one.
std::string fileNamePart(const std::string& path);

}
