/*
 * Turns the controller's editor size and last preset into bytes and back. The writers build chunk
 * payloads, and writeControllerState puts them behind an eight-byte header in a chunk container.
 * The readers go through stateChunks, pick a chunk with firstChunk and check lengths before they
 * load a value. Nothing is kept between calls.
 */
#include "plugin/controller_state.h"

#include <cmath>
#include <cstring>

namespace PellionVB {
namespace {

int32_t loadI32(const uint8_t* p) { return static_cast<int32_t>(loadU32(p)); }

// The low word comes first, as appendF64 writes it: 1.0 is a zero word followed by 0x3FF00000.
// memcpy moves the bits without breaking the aliasing rules.
double loadF64(const uint8_t* p) {
    uint64_t bits = uint64_t(loadU32(p)) | (uint64_t(loadU32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void appendF64(Bytes& bytes, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendU32(bytes, static_cast<uint32_t>(bits));
    appendU32(bytes, static_cast<uint32_t>(bits >> 32));
}

// The chunks of a "magic, version >= 1, container" state.
bool stateChunks(const uint8_t* data, std::size_t size, uint32_t stateMagic, uint32_t containerMagic,
                 std::vector<StateChunk>& chunks) {
    chunks.clear();
    // The size test must come before the loads, which read the first eight bytes. The version is
    // read as signed, so 0x80000000 and above count as negative and fail.
    if (!data || size < 8 || loadU32(data) != stateMagic || loadI32(data + 4) < 1) return false;
    return readChunkContainer(data + 8, size - 8, containerMagic, chunks);
}

}

Bytes writeUiszChunk(const UiSizeState& state) {
    const UiSizeState s = normalizeUiSizeState(state);
    Bytes out;
    appendU32(out, static_cast<uint32_t>(s.mode));
    // Rounding matters because 1.15 * 100.0 is slightly below 115 in a double, and a plain cast
    // would store 114.
    appendU32(out, static_cast<uint32_t>(std::lround(s.scale * 100.0)));
    appendU32(out, static_cast<uint32_t>(s.width));
    appendU32(out, static_cast<uint32_t>(s.height));
    return out;
}

bool readUiSizeFromState(const uint8_t* data, std::size_t size, uint32_t stateMagic, uint32_t containerMagic,
                         uint32_t chunkId, UiSizeState& out) {
    std::vector<StateChunk> chunks;
    if (!stateChunks(data, size, stateMagic, containerMagic, chunks)) return false;
    const StateChunk* chunk = firstChunk(chunks, chunkId);
    // A payload longer than 16 bytes is accepted and its tail ignored.
    if (!chunk || chunk->version == 0 || chunk->payload.size() < 16) return false;
    const uint8_t* p = chunk->payload.data();
    const int32_t mode = loadI32(p), percent = loadI32(p + 4), width = loadI32(p + 8), height = loadI32(p + 12);
    if (!(mode <= kUiSizeFixed && percent > 0 && width > 0 && height > 0)) return false;
    out = normalizeUiSizeState({mode, percent * 0.01, width, height});
    return true;
}

// Layout: name length, name bytes without a terminator, entry count, then 12 bytes per entry. A
// four-byte name with two entries takes 4 + 4 + 4 + 24 = 36 bytes.
Bytes writePrstChunk(const PresetSnapshot& snapshot) {
    Bytes out;
    appendU32(out, static_cast<uint32_t>(snapshot.name.size()));
    out.insert(out.end(), snapshot.name.begin(), snapshot.name.end());
    const std::size_t count = snapshot.values.size() < kMaxPresetEntries ? snapshot.values.size() : kMaxPresetEntries;
    appendU32(out, static_cast<uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        appendU32(out, snapshot.values[i].id);
        appendF64(out, snapshot.values[i].value);
    }
    return out;
}

bool readPrstChunk(const Bytes& payload, PresetSnapshot& out) {
    out.name.clear();
    out.values.clear();
    const std::size_t size = payload.size();
    const uint8_t* p = payload.data();
    if (size < 4) return false;
    const uint32_t nameLength = loadU32(p);
    // Subtracting from the size already checked cannot wrap, and it proves that the whole name is
    // present before pos moves past it.
    if (nameLength < 1 || nameLength > kMaxPresetNameBytes || size - 4 < nameLength) return false;
    std::size_t pos = 4 + nameLength;
    if (size - pos < 4) return false;
    const uint32_t count = loadU32(p + pos);
    pos += 4;
    // Dividing the remaining bytes avoids overflow in count * 12. With 30 bytes left the quotient
    // is 2, so a count of 3 is refused.
    if (count > kMaxPresetEntries || (size - pos) / 12 < count) return false;
    out.name.assign(reinterpret_cast<const char*>(p + 4), nameLength);
    out.values.reserve(count);
    for (uint32_t i = 0; i < count; ++i, pos += 12) out.values.push_back({loadU32(p + pos), loadF64(p + pos + 4)});
    return true;
}

Bytes writeControllerState(const UiSizeState& uiSize, const PresetSnapshot& preset) {
    std::vector<StateChunk> chunks;
    chunks.push_back({kUiszChunkId, 1, writeUiszChunk(uiSize)});
    // These are the name limits readPrstChunk enforces, so a chunk it would refuse for its name is
    // not written.
    if (!preset.name.empty() && preset.name.size() <= kMaxPresetNameBytes)
        chunks.push_back({kPrstChunkId, 1, writePrstChunk(preset)});
    Bytes out;
    appendU32(out, kControllerStateMagic);
    appendU32(out, 1);
    writeChunkContainer(out, kChunkContainerMagic, chunks);
    return out;
}

PresetSnapshot readPresetSnapshotFromState(const uint8_t* data, std::size_t size) {
    PresetSnapshot result;
    std::vector<StateChunk> chunks;
    if (!stateChunks(data, size, kControllerStateMagic, kChunkContainerMagic, chunks)) return result;
    const StateChunk* chunk = firstChunk(chunks, kPrstChunkId);
    PresetSnapshot read;
    if (!chunk || chunk->version == 0 || !readPrstChunk(chunk->payload, read)) return result;
    result.name = std::move(read.name);
    for (const PresetSnapshot::Entry& e : read.values) {
        const ParameterSpec* spec = findParameterSpec(e.id);
        // Entries are dropped one by one, so the name can survive with fewer values or none.
        // Repeated ids stay, in stored order.
        if (spec && spec->inPreset && std::isfinite(e.value)) result.values.push_back({e.id, clampNormalized(e.value)});
    }
    return result;
}

}
