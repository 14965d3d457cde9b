#include "engine/wav_reader.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/file_open.h"

namespace VbDsp {
namespace {

uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

WavData failure(const char* text) {
    WavData w;
    w.error = text;
    return w;
}

float finiteOrZero(double v) {
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? f : 0.0f;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}

WavData parseWavFile(const uint8_t* data, std::size_t size) {
    if (size < 44) return failure("not a WAV file");
    if (size > kMaxWavFileBytes) return failure("the file is larger than 64 MB");
    if (std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return failure("not a RIFF/WAVE file");

    uint32_t tag = 0, channels = 0, rate = 0, bits = 0;
    bool haveData = false;
    std::size_t dataOffset = 0, dataBytes = 0;

    uint64_t offset = 12;
    while (offset + 8 <= size) {
        const uint8_t* header = data + offset;
        const uint64_t chunkSize = readU32(header + 4);
        const uint64_t body = offset + 8;
        const bool isData = std::memcmp(header, "data", 4) == 0;
        if (body + chunkSize > size && !isData) break;
        if (std::memcmp(header, "fmt ", 4) == 0 && chunkSize >= 16) {
            const uint8_t* f = data + body;
            tag = readU16(f);
            channels = readU16(f + 2);
            rate = readU32(f + 4);
            bits = readU16(f + 14);
            if (tag == 0xFFFE && chunkSize >= 40) tag = readU16(f + 24);
        } else if (isData) {
            haveData = true;
            dataOffset = static_cast<std::size_t>(body);
            dataBytes = static_cast<std::size_t>(std::min<uint64_t>(chunkSize, size - body));
        }
        offset = body + chunkSize + (chunkSize & 1);
    }

    if (!haveData || channels == 0 || rate < 8000 || rate > 768000)
        return failure("the WAV file has no usable format/data chunk");
    if (channels != 1 && channels != 2 && channels != 4)
        return failure("only mono, stereo and 4-channel (true stereo) files are supported");
    const bool pcm = tag == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool ieee = tag == 3 && (bits == 32 || bits == 64);
    if (!pcm && !ieee) return failure("unsupported sample format (PCM 16/24/32-bit or float 32/64-bit)");

    const std::size_t bytesPerSample = bits / 8;
    const std::size_t frames = dataBytes / (bytesPerSample * channels);
    if (frames == 0) return failure("the WAV file is empty");

    WavData w;
    w.response.sampleRate = rate;
    w.response.channels.assign(channels, std::vector<float>(frames));
    const uint8_t* p = data + dataOffset;
    for (std::size_t i = 0; i < frames; ++i) {
        for (uint32_t ch = 0; ch < channels; ++ch, p += bytesPerSample) {
            float v = 0.0f;
            if (tag == 1 && bits == 16) {
                v = static_cast<float>(static_cast<int16_t>(readU16(p)) * (1.0 / 32768.0));
            } else if (tag == 1 && bits == 24) {
                const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) << 8) >> 8;
                v = static_cast<float>(s * (1.0 / 8388608.0));
            } else if (tag == 1) {
                v = static_cast<float>(static_cast<int32_t>(readU32(p)) * (1.0 / 2147483648.0));
            } else if (bits == 32) {
                float f;
                const uint32_t u = readU32(p);
                std::memcpy(&f, &u, 4);
                v = finiteOrZero(f);
            } else {
                const uint64_t u = readU32(p) | (static_cast<uint64_t>(readU32(p + 4)) << 32);
                double d;
                std::memcpy(&d, &u, 8);
                v = finiteOrZero(d);
            }
            w.response.channels[ch][i] = v;
        }
    }
    w.ok = true;
    return w;
}

WavData readWavFile(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(PellionVB::openFileUtf8(path, "rb"));
    struct stat st {};
    // A folder opens on Linux but is not a file.
    if (!file || fstat(fileno(file.get()), &st) != 0 || S_ISDIR(st.st_mode)) return failure("the file could not be opened");
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return failure("not a RIFF/WAVE file");
    const long end = std::ftell(file.get());
    if (end < 0) return failure("not a RIFF/WAVE file");
    const auto size = static_cast<std::size_t>(end);
    // Refused before reading; every other check is the parser's.
    if (size > kMaxWavFileBytes) return failure("the file is larger than 64 MB");
    std::vector<uint8_t> bytes(size);
    if (std::fseek(file.get(), 0, SEEK_SET) != 0 || std::fread(bytes.data(), 1, size, file.get()) != size)
        return failure("not a RIFF/WAVE file");
    return parseWavFile(bytes.data(), size);
}

}
