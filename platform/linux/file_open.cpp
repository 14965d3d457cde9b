#include "platform/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace PellionVB {

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
    // Opening a device or a FIFO can act on it (a tape rewinds, a writer wakes): look before opening.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    // The path may have been swapped in between: what was opened must be that regular file.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino) {
        ::close(fd);
        return;
    }
    handle_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
}

ReadOnlyFile::~ReadOnlyFile() {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

bool ReadOnlyFile::readAt(uint64_t offset, uint8_t* dst, std::size_t count) const {
    if (handle_ == kClosed) return false;
    while (count > 0) {
        // pread may return fewer bytes than asked, hence the loop. It leaves the file position
        // alone.
        const ssize_t got = ::pread(static_cast<int>(handle_), dst, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the end of the file came before count bytes were read.
        if (got <= 0) return false;
        dst += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool pathStatusReadable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string fileNamePart(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}
