#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/byte_order.h"
#include "engine/impulse_records.h"
#include "plugin/parameter_table.h"

namespace PellionVB {

// Four-character codes, stored as the little-endian u32 of the multi-character value.
constexpr uint32_t fourCc(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}
inline constexpr uint32_t kProcessorStateMagic = fourCc("PVB1");
inline constexpr uint32_t kControllerStateMagic = fourCc("PVBG");
inline constexpr uint32_t kChunkContainerMagic = fourCc("PVBX");
inline constexpr uint32_t kParmChunkId = fourCc("PARM");
inline constexpr uint32_t kAlgxChunkId = fourCc("ALGX");
inline constexpr uint32_t kIrsrChunkId = fourCc("IRSR");

inline constexpr std::size_t kMaxContainerChunks = 4096;
inline constexpr uint32_t kMaxParmPairs = 65536;
inline constexpr std::size_t kProcessorStateReadLimit = 1048576;
inline constexpr std::size_t kControllerStateReadLimit = 65536;

using Bytes = std::vector<uint8_t>;

struct StateChunk {
    uint32_t id = 0;
    uint32_t version = 0;
    Bytes payload;
};

struct ParmPair {
    uint32_t id;
    float value;
};

void appendU32(Bytes& bytes, uint32_t value);
// The little-endian 32-bit value at p.
inline uint32_t loadU32(const uint8_t* p) { return pvb::loadLe32(p); }
// The first chunk with this id, or null.
const StateChunk* firstChunk(const std::vector<StateChunk>& chunks, uint32_t id);
void writeChunkContainer(Bytes& bytes, uint32_t magic, const std::vector<StateChunk>& chunks);
bool readChunkContainer(const uint8_t* data, std::size_t size, uint32_t magic, std::vector<StateChunk>& chunks);

bool readParmChunk(const Bytes& payload, std::vector<ParmPair>& pairs, Bytes& extra);
Bytes writeIrsrChunk(const VbDsp::ImpulseSelection& selection);
bool readIrsrChunk(const Bytes& payload, VbDsp::ImpulseSelection& selection);

// selection may be null; the impulse record is written only for a selection of kind 1 or 2.
Bytes writeProcessorState(const ParameterValues& values, const VbDsp::ImpulseSelection* selection);
// False, with nothing changed, unless the bytes start with the processor-state magic; otherwise every
// value is set, from the bytes or from its default. selection may be null.
bool readProcessorState(const uint8_t* data, std::size_t size, ParameterValues& values,
                        VbDsp::ImpulseSelection* selection);
// The same rules, handing each of the 43 values to set(id, normalized) in table order.
bool decodeProcessorState(const uint8_t* data, std::size_t size, const std::function<void(uint32_t, double)>& set,
                          VbDsp::ImpulseSelection* selection);

// Reads a stream in 1024-byte pieces up to limit bytes. Stream is anything with
// read(void* buffer, int32 count, int32* done) returning 0 on success, such as IBStream.
template <class Stream>
Bytes readStreamLimited(Stream* stream, std::size_t limit) {
    constexpr std::size_t kPiece = 1024;
    Bytes bytes;
    if (!stream) return bytes;
    while (bytes.size() < limit) {
        uint8_t piece[kPiece];
        std::size_t want = limit - bytes.size() < kPiece ? limit - bytes.size() : kPiece;
        int32_t got = 0;
        if (stream->read(piece, static_cast<int32_t>(want), &got) != 0 || got <= 0) break;
        std::size_t n = static_cast<std::size_t>(got) > want ? want : static_cast<std::size_t>(got);
        bytes.insert(bytes.end(), piece, piece + n);
        if (n < kPiece) break;
    }
    return bytes;
}

}
