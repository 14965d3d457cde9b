#pragma once
// Whole files as bytes, for fixtures and for checking what the code under test wrote.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pvbtest {

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the bytes over the file, creating its folders.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace pvbtest
