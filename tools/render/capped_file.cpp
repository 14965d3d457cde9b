#include "tools/render/capped_file.h"

#include "platform/file_open.h"

namespace pvbrender {

bool readFileCapped(const std::string& path, std::size_t limit, const std::string& what, std::vector<uint8_t>& out,
                    std::string& error) {
    // Only a regular file opens, without blocking: a FIFO or a device named here is refused, not waited on.
    const PellionVB::ReadOnlyFile file(path);
    if (!file.isOpen()) {
        error = "cannot read " + what + " " + path + " (not a readable regular file)";
        return false;
    }
    if (file.size() > limit) {
        error = what + " " + path + " is larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    out.assign(static_cast<std::size_t>(file.size()), 0);
    if (!out.empty() && !file.readAt(0, out.data(), out.size())) {
        error = "cannot read " + what + " " + path;
        return false;
    }
    return true;
}

}
