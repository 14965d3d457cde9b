#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pvbrender {

// The bytes of a regular file of at most limit bytes. False with a one-line error naming the file as `what PATH`
// when it cannot be read or is no regular file (a folder, FIFO or device is not opened) or holds more.
bool readFileCapped(const std::string& path, std::size_t limit, const std::string& what, std::vector<uint8_t>& out,
                    std::string& error);

}
