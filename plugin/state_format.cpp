/*
 * Writes and reads the processor state as bytes: an 8-byte header, then a container of chunks,
 * each with an id, a version and a length before its payload. One chunk holds the parameter pairs,
 * one the exact algorithm index and an optional one the impulse selection. Reading goes through a
 * bounds-checked cursor and keeps whatever was intact before a cut; values that are missing fall
 * back to their defaults.
 */
#include "plugin/state_format.h"

#include <cmath>
#include <cstring>

#include "plugin/settings_mapping.h"

namespace PellionVB {
namespace {

float loadF32(const uint8_t* p) {
    uint32_t bits = loadU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void appendF32(Bytes& bytes, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendU32(bytes, bits);
}

// Sequential reads that never pass the end.
struct Cursor {
    // The bytes are borrowed, so the buffer must outlive the cursor. pos never exceeds size, which
    // keeps the subtraction in left() from wrapping.
    const uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;

    std::size_t left() const { return size - pos; }
    bool u32(uint32_t& out) {
        if (left() < 4) return false;
        out = loadU32(data + pos);
        pos += 4;
        return true;
    }
    bool bytes(std::size_t n, const uint8_t*& out) {
        // Comparing n with what is left, rather than pos + n with size, cannot overflow for a huge
        // length field. On failure neither pos nor out changes.
        if (left() < n) return false;
        out = data + pos;
        pos += n;
        return true;
    }
};

}

const StateChunk* firstChunk(const std::vector<StateChunk>& chunks, uint32_t id) {
    for (const StateChunk& c : chunks)
        if (c.id == id) return &c;
    return nullptr;
}

void appendU32(Bytes& bytes, uint32_t value) { pvb::appendLe32(bytes, value); }

void writeChunkContainer(Bytes& bytes, uint32_t magic, const std::vector<StateChunk>& chunks) {
    appendU32(bytes, magic);
    appendU32(bytes, static_cast<uint32_t>(chunks.size()));
    for (const StateChunk& c : chunks) {
        appendU32(bytes, c.id);
        appendU32(bytes, c.version);
        appendU32(bytes, static_cast<uint32_t>(c.payload.size()));
        bytes.insert(bytes.end(), c.payload.begin(), c.payload.end());
    }
}

// Returns false only when the magic is absent or different. A container cut short still returns
// true, with the complete chunks read so far.
bool readChunkContainer(const uint8_t* data, std::size_t size, uint32_t magic, std::vector<StateChunk>& chunks) {
    chunks.clear();
    // Null data is treated as empty, so the magic read below fails before the pointer is used.
    if (!data) size = 0;
    Cursor in{data, size};
    uint32_t word = 0;
    if (!in.u32(word) || word != magic) return false;
    uint32_t count = 0;
    if (!in.u32(count)) return true;
    // The count comes from the data, so it only bounds the loop; nothing is allocated from it.
    std::size_t wanted = count < kMaxContainerChunks ? count : kMaxContainerChunks;
    for (std::size_t i = 0; i < wanted; ++i) {
        StateChunk c;
        uint32_t length = 0;
        const uint8_t* payload = nullptr;
        if (!in.u32(c.id) || !in.u32(c.version) || !in.u32(length) || !in.bytes(length, payload)) break;
        c.payload.assign(payload, payload + length);
        chunks.push_back(std::move(c));
    }
    return true;
}

// On false, pairs may still hold the entries read before the cut, and decodeProcessorState uses
// them.
bool readParmChunk(const Bytes& payload, std::vector<ParmPair>& pairs, Bytes& extra) {
    pairs.clear();
    extra.clear();
    Cursor in{payload.data(), payload.size()};
    uint32_t count = 0;
    if (!in.u32(count) || count > kMaxParmPairs) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* pair = nullptr;
        if (!in.bytes(8, pair)) return false;
        pairs.push_back({loadU32(pair), loadF32(pair + 4)});
    }
    uint32_t length = 0;
    const uint8_t* block = nullptr;
    if (!in.u32(length) || !in.bytes(length, block)) return false;
    extra.assign(block, block + length);
    return true;
}

Bytes writeIrsrChunk(const VbDsp::ImpulseSelection& selection) {
    Bytes out;
    // Cut to the longest path readIrsrChunk accepts; a longer one would make it reject the whole
    // record.
    std::size_t length = selection.path.size() < VbDsp::ImpulseSelection::kMaxPathBytes
                             ? selection.path.size()
                             : VbDsp::ImpulseSelection::kMaxPathBytes;
    appendU32(out, static_cast<uint32_t>(selection.kind));
    appendU32(out, static_cast<uint32_t>(selection.builtinIndex));
    appendU32(out, static_cast<uint32_t>(length));
    out.insert(out.end(), selection.path.begin(), selection.path.begin() + static_cast<std::ptrdiff_t>(length));
    return out;
}

bool readIrsrChunk(const Bytes& payload, VbDsp::ImpulseSelection& selection) {
    Cursor in{payload.data(), payload.size()};
    uint32_t kind = 0, builtin = 0, length = 0;
    const uint8_t* path = nullptr;
    if (!in.u32(kind) || !in.u32(builtin) || !in.u32(length)) return false;
    // kind is compared unsigned, so a negative value stored by the writer shows up as a huge
    // number and is refused. All checks come before the first assignment, leaving selection
    // untouched on failure.
    if (length > VbDsp::ImpulseSelection::kMaxPathBytes || !in.bytes(length, path) || kind > VbDsp::kImpulseKindFile)
        return false;
    selection.kind = static_cast<int32_t>(kind);
    selection.builtinIndex = static_cast<int32_t>(builtin);
    selection.path.assign(reinterpret_cast<const char*>(path), length);
    return true;
}

Bytes writeProcessorState(const ParameterValues& values, const VbDsp::ImpulseSelection* selection) {
    // The algorithm is stored twice. Index 5 goes into the parameter pairs as the three-entry list
    // value 1.0, and into its own chunk as 5, which takes precedence on reading.
    int32_t algorithm = normalizedToAlgorithm(static_cast<double>(parameterValue(values, ParamId::kAlgorithm)));

    std::vector<StateChunk> chunks;
    StateChunk parm{kParmChunkId, 1, {}};
    appendU32(parm.payload, static_cast<uint32_t>(kParameterSpecs.size()));
    for (std::size_t i = 0; i < kParameterSpecs.size(); ++i) {
        uint32_t id = kParameterSpecs[i].id;
        appendU32(parm.payload, id);
        appendF32(parm.payload, id == ParamId::kAlgorithm ? static_cast<float>(legacyAlgorithmValue(algorithm))
                                                          : values[i]);
    }
    // Length of the empty extra block that readParmChunk expects after the pairs.
    appendU32(parm.payload, 0);
    chunks.push_back(std::move(parm));

    StateChunk algx{kAlgxChunkId, 1, {}};
    appendU32(algx.payload, static_cast<uint32_t>(algorithm));
    chunks.push_back(std::move(algx));

    if (selection && selection->kind != VbDsp::kImpulseKindNone)
        chunks.push_back({kIrsrChunkId, 1, writeIrsrChunk(*selection)});

    Bytes out;
    // These two words form the 8 bytes that decodeProcessorState skips before the container; it
    // checks the first one only.
    appendU32(out, kProcessorStateMagic);
    appendU32(out, 1);
    writeChunkContainer(out, kChunkContainerMagic, chunks);
    return out;
}

bool readProcessorState(const uint8_t* data, std::size_t size, ParameterValues& values,
                        VbDsp::ImpulseSelection* selection) {
    return decodeProcessorState(
        data, size, [&values](uint32_t id, double value) { setParameterValue(values, id, value); }, selection);
}

bool decodeProcessorState(const uint8_t* data, std::size_t size, const std::function<void(uint32_t, double)>& set,
                          VbDsp::ImpulseSelection* selection) {
    if (!data || size < 8 || loadU32(data) != kProcessorStateMagic) return false;

    std::vector<StateChunk> chunks;
    readChunkContainer(data + 8, size - 8, kChunkContainerMagic, chunks);

    std::vector<ParmPair> pairs;
    if (const StateChunk* parm = firstChunk(chunks, kParmChunkId)) {
        Bytes extra;
        // The result is ignored on purpose: pairs read before a damaged spot still count.
        readParmChunk(parm->payload, pairs, extra);
    }

    // Stays -1 when the chunk is absent, too short or holds an index above 7; the value from the
    // pairs then decides.
    int32_t exactAlgorithm = -1;
    if (const StateChunk* algx = firstChunk(chunks, kAlgxChunkId); algx && algx->payload.size() >= 4) {
        uint32_t index = loadU32(algx->payload.data());
        if (index < 8) exactAlgorithm = static_cast<int32_t>(index);
    }

    for (const ParameterSpec& spec : kParameterSpecs) {
        double value = defaultNormalized(spec);
        // The whole list is scanned, so the last finite duplicate wins. NaN and infinite values
        // are skipped, and pairs with an id outside the table are never looked up.
        for (const ParmPair& pair : pairs)
            if (pair.id == spec.id && std::isfinite(pair.value)) value = clampNormalized(pair.value);
        // An exact index 5 becomes 5/7. Without one, the value is read as a three-entry list
        // position: 0.5 gives index 1, which becomes 1/7.
        if (spec.id == ParamId::kAlgorithm)
            value = exactAlgorithm >= 0 ? exactAlgorithm / 7.0 : algorithmToNormalized(algorithmFromLegacy(value));
        set(spec.id, value);
    }

    // Reset first, so a missing or rejected record leaves the default selection rather than the
    // caller's previous one.
    if (selection) {
        *selection = VbDsp::ImpulseSelection{};
        if (const StateChunk* irsr = firstChunk(chunks, kIrsrChunkId)) readIrsrChunk(irsr->payload, *selection);
    }
    return true;
}

}
