/*
 * Pins the byte format of the saved controller state: a magic, a version and a container of
 * chunks, one kind holding the editor size and another the preset. The payload builders write raw
 * words without normalising them, and stateWith wraps the chunks in a header, so a test can hand
 * the readers input that the real writers would not produce. The reader tests expect a refusal to
 * leave a size untouched but to empty a preset. The writer tests check offsets and total lengths,
 * then read the largest state back.
 */
#include "plugin/controller_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "support/bytes.h"

using namespace PellionVB;
using pvbtest::u32At;

namespace {

// Comparisons with NaN are false, so a plain minimum and maximum clamp can let it through; the
// size writer and the preset reader are both tested with it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Writes the bit pattern as two 32-bit words, low word first, so a value takes 8 bytes and can
// come back bit for bit. memcpy fetches the bits without breaking the aliasing rules, as a pointer
// cast would.
void appendF64(Bytes& b, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    appendU32(b, static_cast<uint32_t>(bits));
    appendU32(b, static_cast<uint32_t>(bits >> 32));
}

// The words go out as given, unclamped. A negative number wraps to its two's complement, so -5 is
// stored as 0xFFFFFFFB and the reader has to take it as signed to refuse it.
Bytes uiszPayload(int32_t mode, int32_t percent, int32_t width, int32_t height) {
    Bytes p;
    appendU32(p, static_cast<uint32_t>(mode));
    appendU32(p, static_cast<uint32_t>(percent));
    appendU32(p, static_cast<uint32_t>(width));
    appendU32(p, static_cast<uint32_t>(height));
    return p;
}

// nameLength and count need not match name and entries, which lets a test build a payload that
// contradicts itself. Length 10 with the name "Hall" leaves 8 bytes after the length word, 4 of
// name and 4 of count, so the name would run past the end.
Bytes prstPayload(uint32_t nameLength, const std::string& name, uint32_t count,
                  const std::vector<PresetSnapshot::Entry>& entries) {
    Bytes p;
    appendU32(p, nameLength);
    p.insert(p.end(), name.begin(), name.end());
    appendU32(p, count);
    for (const auto& e : entries) {
        // An entry is 12 bytes, 4 of id and 8 of value; the size sums in the writer tests rely on
        // this.
        appendU32(p, e.id);
        appendF64(p, e.value);
    }
    return p;
}

// The consistent form: both counts come from the data itself.
Bytes prstPayload(const std::string& name, const std::vector<PresetSnapshot::Entry>& entries) {
    return prstPayload(static_cast<uint32_t>(name.size()), name, static_cast<uint32_t>(entries.size()), entries);
}

// The defaults give a well-formed version 1 state, so a case overrides just the part it is about.
// Magic and version fill the first 8 bytes, and the container follows with a magic of its own.
Bytes stateWith(const std::vector<StateChunk>& chunks, uint32_t magic = kControllerStateMagic, uint32_t version = 1,
                uint32_t containerMagic = kChunkContainerMagic) {
    Bytes b;
    appendU32(b, magic);
    appendU32(b, version);
    writeChunkContainer(b, containerMagic, chunks);
    return b;
}

// Scales are compared exactly. That works because the expected ones, such as 175 / 100 = 1.75,
// have an exact binary form.
bool sameSize(const UiSizeState& a, const UiSizeState& b) {
    return a.mode == b.mode && a.scale == b.scale && a.width == b.width && a.height == b.height;
}

}

// The words are mode, percent, width and height. Scale becomes a whole percentage, so 1.234 is
// written as 123. The upper limit depends on the mode: 3.0 in mode 1 becomes 200, while 9.0 in
// mode 0 becomes 400. An unknown mode falls back to 0, a NaN scale to 100, and the size is held to
// 960..3840 by 560..2400.
TEST(UiszChunk, WritesTheNormalisedState) {
    struct Case {
        const char* name;
        UiSizeState state;
        std::array<uint32_t, 4> words;
    };
    const Case cases[] = {
        {"defaults", {}, {0, 100, 1240, 660}},
        {"fixed 1.25", {1, 1.25, 1500, 900}, {1, 125, 1500, 900}},
        {"fixed scale capped at 2", {1, 3.0, 1500, 900}, {1, 200, 1500, 900}},
        {"automatic scale capped at 4", {0, 9.0, 1500, 900}, {0, 400, 1500, 900}},
        {"unknown mode, tiny size", {2, 1.234, 10, 10}, {0, 123, 960, 560}},
        {"huge size, NaN scale", {1, kNaN, 10000, 10000}, {1, 100, 3840, 2400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes p = writeUiszChunk(c.state);
        // Fatal on purpose: the loop below reads words up to byte 16.
        ASSERT_EQ(p.size(), 16u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(u32At(p, 4 * i), c.words[i]) << "word " << i;
    }
}

// Positive values out of range are clamped, but zero or negative ones and an unknown mode make the
// chunk unusable. A bad first chunk ends the search even when a valid one follows.
TEST(UiSizeFromState, ReadsOnlyAUsableFirstChunk) {
    // Differs from the other expected results, so a refused read that still wrote to its output
    // would show.
    const UiSizeState untouched{1, 1.5, 2000, 1000};
    const StateChunk valid{kUiszChunkId, 1, uiszPayload(1, 175, 1300, 700)};
    Bytes cut = stateWith({valid});
    // One byte short is enough: the chunk header still promises the full payload.
    cut.resize(cut.size() - 1);
    Bytes longUisz = uiszPayload(0, 100, 1000, 600);
    // 17 bytes, one more than needed. The reader has to ignore the tail, which leaves room for a
    // longer chunk, whereas 15 bytes are refused.
    longUisz.push_back(9);
    struct Case {
        const char* name;
        Bytes bytes;
        bool read;
        UiSizeState expected;
    };
    // Clamping traced: percent 999 in mode 0 becomes 4.0, width 100 becomes 960 and height 9000
    // becomes 2400; percent 50 in mode 1 becomes 0.75. Versions are signed and must be at least 1,
    // so 0xFFFFFFFF counts as negative and is refused while 7 is read.
    const Case cases[] = {
        {"valid fixed", stateWith({valid}), true, {1, 1.75, 1300, 700}},
        {"automatic, clamped on reading", stateWith({{kUiszChunkId, 1, uiszPayload(0, 999, 100, 9000)}}), true,
         {0, 4.0, 960, 2400}},
        {"fixed scale normalised on reading", stateWith({{kUiszChunkId, 1, uiszPayload(1, 50, 1000, 600)}}), true,
         {1, 0.75, 1000, 600}},
        {"after other chunks", stateWith({{kPrstChunkId, 1, {}}, valid}), true, {1, 1.75, 1300, 700}},
        {"chunk version 2", stateWith({{kUiszChunkId, 2, uiszPayload(0, 100, 1000, 600)}}), true,
         {0, 1.0, 1000, 600}},
        {"longer payload", stateWith({{kUiszChunkId, 1, longUisz}}), true, {0, 1.0, 1000, 600}},
        {"mode 2", stateWith({{kUiszChunkId, 1, uiszPayload(2, 100, 1240, 660)}}), false, untouched},
        {"scale 0", stateWith({{kUiszChunkId, 1, uiszPayload(0, 0, 1240, 660)}}), false, untouched},
        {"negative width", stateWith({{kUiszChunkId, 1, uiszPayload(0, 100, -5, 660)}}), false, untouched},
        {"height 0", stateWith({{kUiszChunkId, 1, uiszPayload(0, 100, 1240, 0)}}), false, untouched},
        {"chunk version 0", stateWith({{kUiszChunkId, 0, uiszPayload(0, 100, 1240, 660)}}), false, untouched},
        {"15-byte payload", stateWith({{kUiszChunkId, 1, Bytes(15, 1)}}), false, untouched},
        {"first chunk broken, second valid",
         stateWith({{kUiszChunkId, 1, uiszPayload(2, 100, 1240, 660)}, valid}), false, untouched},
        {"no chunk", stateWith({}), false, untouched},
        {"cut inside the chunk", cut, false, untouched},
        {"processor-state magic", stateWith({valid}, kProcessorStateMagic), false, untouched},
        {"version 0", stateWith({valid}, kControllerStateMagic, 0), false, untouched},
        {"negative version", stateWith({valid}, kControllerStateMagic, 0xFFFFFFFFu), false, untouched},
        {"later version", stateWith({valid}, kControllerStateMagic, 7), true, {1, 1.75, 1300, 700}},
        {"wrong container magic", stateWith({valid}, kControllerStateMagic, 1, kParmChunkId), false, untouched},
        {"header only", Bytes{'G', 'B', 'V', 'P', 1, 0, 0, 0}, false, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, because the reader changes it on success.
        UiSizeState out = untouched;
        EXPECT_EQ(readUiSizeFromState(c.bytes.data(), c.bytes.size(), kControllerStateMagic, kChunkContainerMagic,
                                      kUiszChunkId, out),
                  c.read);
        EXPECT_TRUE(sameSize(out, c.expected))
            << out.mode << " " << out.scale << " " << out.width << " " << out.height;
    }
    // A null pointer has to be refused even when the size claims 100 bytes.
    UiSizeState out = untouched;
    EXPECT_FALSE(readUiSizeFromState(nullptr, 100, kControllerStateMagic, kChunkContainerMagic, kUiszChunkId, out));
}

// A name must have 1 to 1024 bytes and there may be at most 4096 entries; both limits are tried at
// the edge and one past it. Repeated ids are kept, as the 4096 copies of id 101 show.
TEST(PrstChunk, TakesOnlyACompletePayload) {
    const std::vector<PresetSnapshot::Entry> two = {{101, 0.25}, {102, 0.75}};
    Bytes cutEntry = prstPayload("Hall", two);
    // Leaves 11 of the last entry's 12 bytes. The whole chunk is refused then; the intact first
    // entry is not kept.
    cutEntry.pop_back();
    struct Case {
        const char* name;
        Bytes payload;
        bool read;
        std::size_t entries;
    };
    const Case cases[] = {
        {"complete", prstPayload("Hall", two), true, 2},
        {"no entries", prstPayload("Hall", {}), true, 0},
        {"1024-byte name", prstPayload(std::string(1024, 'n'), two), true, 2},
        {"4096 entries", prstPayload("x", std::vector<PresetSnapshot::Entry>(4096, {101, 0.5})), true, 4096},
        {"extra bytes after the entries", [&] { Bytes p = prstPayload("Hall", two); p.push_back(0); return p; }(),
         true, 2},
        {"empty name", prstPayload("", two), false, 0},
        {"1025-byte name", prstPayload(std::string(1025, 'n'), two), false, 0},
        {"name longer than the payload", prstPayload(10, "Hall", 0, {}), false, 0},
        {"4097 entries", prstPayload("x", std::vector<PresetSnapshot::Entry>(4097, {101, 0.5})), false, 0},
        {"last entry cut", cutEntry, false, 0},
        {"count missing", Bytes{4, 0, 0, 0, 'H', 'a', 'l', 'l'}, false, 0},
        {"three bytes", Bytes{1, 0, 0}, false, 0},
        {"empty", Bytes{}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand, so the checks below prove that a refusal clears old content and that
        // a success replaces it instead of appending.
        PresetSnapshot out{"stale", {{1, 1.0}}};
        EXPECT_EQ(readPrstChunk(c.payload, out), c.read);
        EXPECT_EQ(out.values.size(), c.entries);
        if (!c.read) {
            EXPECT_TRUE(out.name.empty());
        }
    }
    PresetSnapshot out;
    ASSERT_TRUE(readPrstChunk(prstPayload("Rooms/Small", two), out));
    EXPECT_EQ(out.name, "Rooms/Small");
    EXPECT_EQ(out.values[1].id, 102u);
    EXPECT_EQ(out.values[1].value, 0.75);
}

// Ids 999, 123 and 1 are dropped although their values are in range, and id 102 is dropped for its
// NaN. Finite values are clamped instead: 1.7 becomes 1.0 and -0.5 becomes 0.0. The order of the
// remaining pairs is kept.
TEST(PresetSnapshotFromState, KeepsOnlyFinitePresetValuesOfTheFirstChunk) {
    const std::vector<PresetSnapshot::Entry> mixed = {{999, 0.5}, {123, 0.5}, {1, 1.0}, {102, kNaN},
                                                      {103, 1.7}, {104, -0.5}};
    // The broken chunk in the cases below is one with an empty name. It yields an empty snapshot
    // even though this good chunk follows it.
    const StateChunk good{kPrstChunkId, 1, prstPayload("Good", {{101, 0.4}})};
    struct Case {
        const char* name;
        Bytes bytes;
        std::string presetName;
        std::vector<PresetSnapshot::Entry> values;
    };
    const Case cases[] = {
        {"filtered pairs", stateWith({{kPrstChunkId, 1, prstPayload("Mixed", mixed)}}), "Mixed",
         {{103, 1.0}, {104, 0.0}}},
        {"after the size chunk", stateWith({{kUiszChunkId, 1, uiszPayload(0, 100, 1240, 660)}, good}), "Good",
         {{101, 0.4}}},
        {"two chunks: the first counts", stateWith({good, {kPrstChunkId, 1, prstPayload("Second", {})}}), "Good",
         {{101, 0.4}}},
        {"first chunk broken, second valid", stateWith({{kPrstChunkId, 1, prstPayload("", {})}, good}), "", {}},
        {"chunk version 0", stateWith({{kPrstChunkId, 0, prstPayload("Good", {{101, 0.4}})}}), "", {}},
        {"no chunk", stateWith({}), "", {}},
        {"version 0 state", stateWith({good}, kControllerStateMagic, 0), "", {}},
        {"processor state", stateWith({good}, kProcessorStateMagic), "", {}},
        {"wrong container magic", stateWith({good}, kControllerStateMagic, 1, kIrsrChunkId), "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetSnapshot s = readPresetSnapshotFromState(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(s.name, c.presetName);
        // Fatal, because the loop indexes s.values by the expected count.
        ASSERT_EQ(s.values.size(), c.values.size());
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(s.values[i].id, c.values[i].id);
            EXPECT_EQ(s.values[i].value, c.values[i].value);
        }
    }
    EXPECT_TRUE(readPresetSnapshotFromState(nullptr, 64).name.empty());
}

// An empty or overlong name leaves the whole chunk out, entries included, instead of being
// shortened. The size chunk is written in either case and comes first.
TEST(ControllerStateWriter, WritesThePresetChunkOnlyForAUsableName) {
    struct Case {
        const char* name;
        std::string presetName;
        uint32_t chunks;
    };
    const Case cases[] = {
        {"no preset", "", 1},
        {"one-byte name", "A", 2},
        {"1024-byte name", std::string(1024, 'n'), 2},
        {"1025-byte name", std::string(1025, 'n'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetSnapshot preset{c.presetName, {{101, 0.5}}};
        Bytes b = writeControllerState({1, 1.5, 1300, 700}, preset);
        EXPECT_EQ(u32At(b, 0), kControllerStateMagic);
        // Pins the byte order in the file itself: the least significant byte of the magic comes
        // first. The same is done for the chunk id at byte 16.
        EXPECT_EQ(b[0], 'G');
        EXPECT_EQ(u32At(b, 4), 1u);
        EXPECT_EQ(u32At(b, 8), kChunkContainerMagic);
        EXPECT_EQ(u32At(b, 12), c.chunks);
        EXPECT_EQ(u32At(b, 16), kUiszChunkId);
        EXPECT_EQ(b[16], 'Z');
        EXPECT_EQ(u32At(b, 20), 1u);
        EXPECT_EQ(u32At(b, 24), 16u);
        if (c.chunks == 2) {
            EXPECT_EQ(u32At(b, 44), kPrstChunkId);
            EXPECT_EQ(u32At(b, 48), 1u);
        }
        // The 44 bytes are 8 of header, 8 of container magic and chunk count, 12 of chunk id,
        // version and size, and 16 of payload. The name "A" with one entry adds 12 + 4 + 1 + 4 +
        // 12 = 33, giving 77.
        EXPECT_EQ(b.size(), 44u + (c.chunks == 2 ? 12 + 4 + c.presetName.size() + 4 + 12 : 0));
    }
}

TEST(ControllerStateWriter, LargestStateFitsTheReadLimitAndRoundTrips) {
    PresetSnapshot preset{std::string(1024, 'p'), {}};
    // 5000 entries exceed the limit of 4096, so the writer has to cut the list. The values run
    // from 0.00 to 1.00, so clamping on reading leaves them as they are.
    for (uint32_t i = 0; i < 5000; ++i) preset.values.push_back({kParameterSpecs[2 + i % 20].id, (i % 101) / 100.0});
    const UiSizeState size{1, 1.25, 1600, 900};
    Bytes b = writeControllerState(size, preset);
    // 44 + 12 + 4 + 1024 + 4 + 4096 * 12 = 50240. Raising a limit on name or entries changes this
    // sum and has to stay within kControllerStateReadLimit.
    EXPECT_EQ(b.size(), 50240u);
    EXPECT_LE(b.size(), kControllerStateReadLimit);

    UiSizeState readSize;
    ASSERT_TRUE(readUiSizeFromState(b.data(), b.size(), kControllerStateMagic, kChunkContainerMagic, kUiszChunkId,
                                    readSize));
    EXPECT_TRUE(sameSize(readSize, size));
    PresetSnapshot back = readPresetSnapshotFromState(b.data(), b.size());
    EXPECT_EQ(back.name, preset.name);
    ASSERT_EQ(back.values.size(), 4096u);
    // The first 4096 entries survive in order, repeated ids included.
    for (std::size_t i = 0; i < 4096; ++i) {
        EXPECT_EQ(back.values[i].id, preset.values[i].id);
        EXPECT_EQ(back.values[i].value, preset.values[i].value);
    }
}
