/*
 * Turns sample values and header fields into the little-endian bytes of a WAV file, then saves
 * them for a test to read back. The put functions append to a byte vector, the body functions
 * build on them, and Riff collects finished bodies as chunks until bytes() sets the file header in
 * front. Sizes can be misdeclared and padding left out, so malformed files can be made too. Saving
 * needs a running test, whose name picks the folder.
 */
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

// Builds WAV bytes chunk by chunk, and writes them into a per-test temporary folder.
namespace wavfixture {

using Bytes = std::vector<uint8_t>;

// Low byte first; bits above the low 16 are dropped, so 0x12345 is stored as 45 23.
inline void putU16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void putU32(Bytes& b, uint32_t v) {
    putU16(b, v & 0xFFFF);
    putU16(b, v >> 16);
}
inline void putF32(Bytes& b, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    putU32(b, u);
}
inline void putF64(Bytes& b, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    putU32(b, static_cast<uint32_t>(u));
    putU32(b, static_cast<uint32_t>(u >> 32));
}
// Keeps the low three bytes of the two's complement value: -2 becomes FE FF FF.
inline void putI24(Bytes& b, int32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v >> 16));
}

// Byte rate and frame size follow from the other fields: 48000 Hz, 2 channels and 24 bits give
// 288000 bytes a second and 6 bytes a frame.
inline Bytes fmtBody(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits) {
    Bytes b;
    putU16(b, tag);
    putU16(b, channels);
    putU32(b, rate);
    putU32(b, rate * channels * bits / 8);
    putU16(b, channels * bits / 8);
    putU16(b, bits);
    return b;
}

// WAVE_FORMAT_EXTENSIBLE body of 40 bytes whose sub-format GUID starts with subTag.
inline Bytes extensibleBody(uint32_t subTag, uint32_t channels, uint32_t rate, uint32_t bits) {
    Bytes b = fmtBody(0xFFFE, channels, rate, bits);
    // Counts the extension bytes after this field: 2 + 4 + 2 + 14 = 22.
    putU16(b, 22);
    putU16(b, bits);
    putU32(b, 0);
    putU16(b, subTag);
    const uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), rest, rest + 14);
    return b;
}

class Riff {
public:
    // declaredSize < 0 writes the body's own size; an odd body gets its pad byte unless pad is false.
    Riff& chunk(const char* id, const Bytes& body, int64_t declaredSize = -1, bool pad = true) {
        bytes_.insert(bytes_.end(), id, id + 4);
        putU32(bytes_, static_cast<uint32_t>(declaredSize < 0 ? static_cast<int64_t>(body.size()) : declaredSize));
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        // Padding follows the real body length, not the declared one.
        if (pad && (body.size() & 1)) bytes_.push_back(0);
        return *this;
    }
    Bytes bytes(const char* riff = "RIFF", const char* wave = "WAVE") const {
        Bytes out(riff, riff + 4);
        // Covers the 4-byte form name and the chunks as stored, pad bytes included, whatever sizes
        // they declare.
        putU32(out, static_cast<uint32_t>(bytes_.size() + 4));
        out.insert(out.end(), wave, wave + 4);
        out.insert(out.end(), bytes_.begin(), bytes_.end());
        return out;
    }

private:
    Bytes bytes_;
};

inline Bytes pcm16(const std::vector<int16_t>& v) {
    Bytes b;
    for (int16_t s : v) putU16(b, static_cast<uint16_t>(s));
    return b;
}
inline Bytes float32(const std::vector<float>& v) {
    Bytes b;
    for (float s : v) putF32(b, s);
    return b;
}

// A float-32 file of interleaved frames.
inline Bytes floatWav(uint32_t channels, uint32_t rate, const std::vector<float>& interleaved) {
    return Riff().chunk("fmt ", fmtBody(3, channels, rate, 32)).chunk("data", float32(interleaved)).bytes();
}

// Every test's files live under one folder per test process, removed when the process ends.
inline const std::filesystem::path& tempRoot() {
    struct Root {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("pvb-tests-" + std::to_string(::getpid()));
        ~Root() {
            // With an error code a failed removal is ignored; an exception leaving a destructor
            // would end the process.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Root root;
    return root.path;
}

inline std::filesystem::path tempFolder() {
    // This is null outside a running test, so call it only from within one.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized names hold slashes, which would otherwise make nested folders.
    for (char& c : name)
        if (c == '/') c = '_';
    auto dir = tempRoot() / name;
    std::filesystem::create_directories(dir);
    return dir;
}

// leaf and the returned path are UTF-8, as impulse-response paths are.
inline std::string writeFile(const std::string& leaf, const Bytes& bytes) {
    const auto path = tempFolder() / std::filesystem::path(std::u8string(leaf.begin(), leaf.end()));
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}
