#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/impulse_records.h"

namespace VbDsp {

// Largest WAV file accepted: 64 MiB plus 4 KiB of headers.
inline constexpr std::size_t kMaxWavFileBytes = 67112960;

struct WavData {
    bool ok = false;
    std::string error;
    // Rate of the file, de-interleaved samples, empty name.
    ImpulseResponse response;
};

// Reads a WAV file by its UTF-8 path.
WavData readWavFile(const std::string& path);

// Parses the bytes of a whole WAV file; never reads outside [data, data + size).
WavData parseWavFile(const uint8_t* data, std::size_t size);

}
