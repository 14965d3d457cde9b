#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/state_format.h"
#include "plugin/ui_size.h"

namespace PellionVB {

inline constexpr uint32_t kUiszChunkId = fourCc("UISZ");
inline constexpr uint32_t kPrstChunkId = fourCc("PRST");
inline constexpr std::size_t kMaxPresetNameBytes = 1024;
inline constexpr std::size_t kMaxPresetEntries = 4096;

// The last loaded, saved or restored preset; an empty name means none.
struct PresetSnapshot {
    struct Entry {
        uint32_t id = 0;
        double value = 0.0;
    };
    std::string name;
    std::vector<Entry> values;
};

// 16 bytes: mode, scale x 100, width, height, after normalisation.
Bytes writeUiszChunk(const UiSizeState& state);
// Reads the first chunkId chunk of a "stateMagic, version >= 1, container" state. False, with out
// unchanged, unless that chunk holds a usable size.
bool readUiSizeFromState(const uint8_t* data, std::size_t size, uint32_t stateMagic, uint32_t containerMagic,
                         uint32_t chunkId, UiSizeState& out);

// The name must be 1..kMaxPresetNameBytes long; at most kMaxPresetEntries entries are written.
Bytes writePrstChunk(const PresetSnapshot& snapshot);
// Takes over only a complete payload; out is cleared first.
bool readPrstChunk(const Bytes& payload, PresetSnapshot& out);

// The controller state: 'PVBG', 1, then UISZ and, for a name of 1..1024 bytes, PRST.
Bytes writeControllerState(const UiSizeState& uiSize, const PresetSnapshot& preset);
// The preset of the state's first PRST chunk with only the preset parameters' finite values, clamped
// to 0..1; empty when the state has no usable PRST chunk.
PresetSnapshot readPresetSnapshotFromState(const uint8_t* data, std::size_t size);

}
