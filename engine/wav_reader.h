#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// How many frames to decode of a file at the given rate; every frame when empty.
using WavFrameLimit = std::function<std::size_t(uint32_t rate)>;

// The OS would cut a path at a NUL; no path of ours holds a control byte, and such a path is refused.
bool hasControlBytes(std::string_view path);

// Reads a WAV file by its UTF-8 path. Only a regular file is opened, without blocking, and only the
// chunk headers and the frames kept by the limit are read.
WavData readWavFile(const std::string& path, const WavFrameLimit& limit = {});

// Parses the bytes of a whole WAV file; never reads outside [data, data + size).
WavData parseWavFile(const uint8_t* data, std::size_t size, const WavFrameLimit& limit = {});

}
