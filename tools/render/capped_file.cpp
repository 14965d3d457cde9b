/*
 * Reads a file into memory with plain read calls, stopping one byte past the limit, so the size is
 * judged by the bytes that arrive.
 */
#include "tools/render/capped_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pvbrender {

bool readFileCapped(const std::string& path, std::size_t limit, const std::string& what, std::vector<uint8_t>& out,
                    std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + what + " " + path;
        return false;
    }
    // The extra byte tells a full file from a larger one: with a limit of 4, a 9-byte file stops
    // at size 5 and is refused.
    out.assign(limit + 1, 0);
    std::size_t size = 0;
    bool ok = true;
    while (size < out.size()) {
        const ssize_t got = ::read(fd, out.data() + size, out.size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (!ok) {
        error = "cannot read " + what + " " + path;
        return false;
    }
    if (size > limit) {
        error = what + " " + path + " is larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    out.resize(size);
    return true;
}

}
