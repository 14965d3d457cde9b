/*
 * Turns a WAV file, from memory or from disk, into one float array per channel. Both entry points
 * take the same path: walkChunks finds and checks the layout through a read callback,
 * startResponse applies the frame limit and sizes the arrays, and decodeFrames fills them. That
 * order matters, since the later steps divide by the frame size and index the channels without
 * checking either again. Errors come back as text in a WavData whose ok stays false.
 */
#include "engine/wav_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "platform/file_open.h"

namespace VbDsp {
namespace {

using pvb::loadLe16;
using pvb::loadLe32;

WavData failure(const char* text) {
    WavData w;
    w.error = text;
    return w;
}

// NaN and infinity become 0, so one bad float sample cannot spread through later sums. Finite
// values are not clamped and may lie beyond -1 to 1.
float finiteOrZero(double v) {
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? f : 0.0f;
}

// Where the samples are and how they are stored.
struct WavLayout {
    // The zeros matter: without a fmt chunk, channels stays 0 and the layout is rejected.
    uint32_t tag = 0, channels = 0, rate = 0, bits = 0;
    bool haveData = false;
    uint64_t dataOffset = 0, dataBytes = 0;
};

// Walks the chunks through read(offset, destination, count), which is only asked for bytes inside the file.
// Null when the layout is usable, else the error text.
template <class Read>
const char* walkChunks(Read&& read, uint64_t size, WavLayout& layout) {
    // 44 bytes is the RIFF header (12), a fmt chunk with the smallest body (8 + 16) and a data
    // chunk header (8).
    if (size < 44) return "not a WAV file";
    if (size > kMaxWavFileBytes) return "the file is larger than 64 MB";
    uint8_t riff[12];
    if (!read(0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return "not a RIFF/WAVE file";

    uint64_t offset = 12;
    while (offset + 8 <= size) {
        uint8_t header[8];
        if (!read(offset, header, 8)) return "not a RIFF/WAVE file";
        const uint64_t chunkSize = loadLe32(header + 4);
        const uint64_t body = offset + 8;
        const bool isData = std::memcmp(header, "data", 4) == 0;
        // A chunk running past the end stops the walk, but what was found so far still counts. A
        // data chunk is let through, because its length is cut to the bytes present below.
        if (body + chunkSize > size && !isData) break;
        if (std::memcmp(header, "fmt ", 4) == 0 && chunkSize >= 16) {
            uint8_t f[40];
            if (!read(body, f, static_cast<std::size_t>(std::min<uint64_t>(chunkSize, 40)))) return "not a RIFF/WAVE file";
            layout.tag = loadLe16(f);
            layout.channels = loadLe16(f + 2);
            layout.rate = loadLe32(f + 4);
            layout.bits = loadLe16(f + 14);
            // 0xFFFE marks the extensible format, where the real tag is in the first two bytes of
            // the sub-format GUID, at offset 24.
            if (layout.tag == 0xFFFE && chunkSize >= 40) layout.tag = loadLe16(f + 24);
        } else if (isData) {
            layout.haveData = true;
            layout.dataOffset = body;
            layout.dataBytes = std::min<uint64_t>(chunkSize, size - body);
        }
        // Chunks are padded to an even length, and the pad byte is not in the size: a 5-byte body
        // at 20 puts the next header at 26. Each step moves at least 8 bytes on, so the loop ends
        // even with empty chunks.
        offset = body + chunkSize + (chunkSize & 1);
    }

    // Checked after the walk, so fmt and data may come in either order.
    if (!layout.haveData || layout.channels == 0 || layout.rate < 8000 || layout.rate > 768000)
        return "the WAV file has no usable format/data chunk";
    if (layout.channels != 1 && layout.channels != 2 && layout.channels != 4)
        return "only mono, stereo and 4-channel (true stereo) files are supported";
    const bool pcm = layout.tag == 1 && (layout.bits == 16 || layout.bits == 24 || layout.bits == 32);
    const bool ieee = layout.tag == 3 && (layout.bits == 32 || layout.bits == 64);
    if (!pcm && !ieee) return "unsupported sample format (PCM 16/24/32-bit or float 32/64-bit)";
    // The channel and bit checks above keep this divisor from being 0. Less than one whole frame
    // counts as empty: 5 bytes of 24-bit stereo give 5 / 6 = 0.
    if (layout.dataBytes / (layout.bits / 8 * layout.channels) == 0) return "the WAV file is empty";
    return nullptr;
}

// Decodes `frames` whole frames from p into the channels, starting at frame `first`.
void decodeFrames(const uint8_t* p, std::size_t frames, const WavLayout& layout, ImpulseResponse& response,
                  std::size_t first) {
    const uint32_t tag = layout.tag, bits = layout.bits, channels = layout.channels;
    const std::size_t bytesPerSample = bits / 8;
    for (std::size_t i = first; i < first + frames; ++i) {
        // Samples are interleaved, so p steps through all channels of one frame before i moves on.
        for (uint32_t ch = 0; ch < channels; ++ch, p += bytesPerSample) {
            float v = 0.0f;
            if (tag == 1 && bits == 16) {
                v = static_cast<float>(static_cast<int16_t>(loadLe16(p)) * (1.0 / 32768.0));
            } else if (tag == 1 && bits == 24) {
                // Shifting up by 8 puts the sample's sign bit in bit 31, and shifting back extends
                // it: FF FF FF becomes 0xFFFFFF00, then -1.
                const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) << 8) >> 8;
                v = static_cast<float>(s * (1.0 / 8388608.0));
            } else if (tag == 1) {
                v = static_cast<float>(static_cast<int32_t>(loadLe32(p)) * (1.0 / 2147483648.0));
            } else if (bits == 32) {
                float f;
                const uint32_t u = loadLe32(p);
                std::memcpy(&f, &u, 4);
                v = finiteOrZero(f);
            } else {
                const uint64_t u = loadLe32(p) | (static_cast<uint64_t>(loadLe32(p + 4)) << 32);
                double d;
                std::memcpy(&d, &u, 8);
                v = finiteOrZero(d);
            }
            response.channels[ch][i] = v;
        }
    }
}

// Sizes the response for the frames kept of the layout; returns their count.
std::size_t startResponse(const WavLayout& layout, const WavFrameLimit& limit, WavData& w) {
    std::size_t frames = static_cast<std::size_t>(layout.dataBytes / (layout.bits / 8 * layout.channels));
    // The limit can only lower the count, so decoding stays within the data chunk.
    if (limit) frames = std::min(frames, limit(layout.rate));
    w.response.sampleRate = layout.rate;
    w.response.channels.assign(layout.channels, std::vector<float>(frames));
    return frames;
}

// Chunk headers through one window of the file, so that a walk over many small chunks reads each byte once.
class WindowedReader {
public:
    WindowedReader(const PellionVB::ReadOnlyFile& file, uint64_t size) : file(file), size(size) {}
    bool operator()(uint64_t offset, uint8_t* dst, std::size_t count) {
        // A header that straddles the window's end reloads the window from its own offset: with
        // bytes 0 to 65535 held, 8 bytes at 65532 start a new window there.
        if (offset < start || offset + count > start + filled) {
            start = offset;
            filled = static_cast<std::size_t>(std::min<uint64_t>(window.size(), size - offset));
            if (filled < count || !file.readAt(start, window.data(), filled)) {
                // An empty window forces the next call to read again instead of using half-filled
                // bytes.
                filled = 0;
                return false;
            }
        }
        std::memcpy(dst, window.data() + (offset - start), count);
        return true;
    }

private:
    // Held by reference, so the file must outlive the reader.
    const PellionVB::ReadOnlyFile& file;
    uint64_t size;
    std::vector<uint8_t> window = std::vector<uint8_t>(1 << 16);
    uint64_t start = 0;
    std::size_t filled = 0;
};

}

bool hasControlBytes(std::string_view path) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
    // count as control bytes.
    return std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

WavData parseWavFile(const uint8_t* data, std::size_t size, const WavFrameLimit& limit) {
    WavLayout layout;
    auto read = [&](uint64_t offset, uint8_t* dst, std::size_t count) {
        // Subtracting after the first test avoids a sum that could wrap.
        if (offset > size || count > size - offset) return false;
        std::memcpy(dst, data + offset, count);
        return true;
    };
    if (const char* error = walkChunks(read, size, layout)) return failure(error);
    WavData w;
    const std::size_t frames = startResponse(layout, limit, w);
    decodeFrames(data + layout.dataOffset, frames, layout, w.response, 0);
    w.ok = true;
    return w;
}

WavData readWavFile(const std::string& path, const WavFrameLimit& limit) {
    if (hasControlBytes(path)) return failure("the file could not be opened");
    // Non-blocking, so that a FIFO or a device cannot hold the thread; then only regular files pass.
    const PellionVB::ReadOnlyFile file(path);
    if (!file.isOpen()) return failure("the file could not be opened");
    const uint64_t size = file.size();

    WavLayout layout;
    if (const char* error = walkChunks(WindowedReader(file, size), size, layout)) return failure(error);
    WavData w;
    const std::size_t frames = startResponse(layout, limit, w);
    const std::size_t frameBytes = layout.bits / 8 * layout.channels;
    // Decoded a window at a time: memory follows the frames kept, not the file.
    const std::size_t windowFrames = (std::size_t{1} << 16) / frameBytes;
    // The buffer holds whole frames only, so none is split between reads: 24-bit stereo has 6-byte
    // frames, giving 10922 frames or 65532 bytes.
    std::vector<uint8_t> bytes(windowFrames * frameBytes);
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(windowFrames, frames - done);
        if (!file.readAt(layout.dataOffset + done * frameBytes, bytes.data(), n * frameBytes))
            return failure("not a RIFF/WAVE file");
        decodeFrames(bytes.data(), n, layout, w.response, done);
        done += n;
    }
    w.ok = true;
    return w;
}

}
