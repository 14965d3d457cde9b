/*
 * Checks the saved plugin state from both ends: bytes the writer produces are compared with fixed
 * offsets, and hand-built bytes go through the readers. Small builders assemble states in layers,
 * from words to payloads to chunks to the whole state, so a case can spoil one layer while the
 * others stay valid. The state reader is expected to refuse a state for its first eight bytes and
 * to replace damage further in with defaults, value by value. Container, parameter chunk and
 * stream reading are also tested separately, with prefilled results so that leftovers show up.
 */
#include "plugin/state_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "plugin/settings_mapping.h"
#include "support/bytes.h"

using namespace PellionVB;
using pvbtest::u32At;
using VbDsp::ImpulseSelection;

namespace {

// NaN fails each ordered comparison, so a plain clamp can let it through; the reader has to test
// for finite values separately.
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

ParameterValues defaults() {
    ParameterValues v;
    resetParametersToDefaults(v);
    return v;
}

// Copies the bit pattern instead of converting the number, so 0.25f is not turned into 0 and NaN
// or infinity reaches the reader as such.
void appendF32(Bytes& b, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    appendU32(b, bits);
}

// Reverses appendF32 bit for bit, which is why the tests can compare floats with exact equality.
float f32At(const Bytes& b, std::size_t at) {
    uint32_t bits = u32At(b, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The count is written as given and not checked against the pairs, so a case can claim 70000 pairs
// and supply one. Without withExtra the payload ends right after the last pair, leaving out the
// length word of the extra block.
Bytes parmPayload(const std::vector<ParmPair>& pairs, uint32_t count, bool withExtra = true) {
    Bytes p;
    appendU32(p, count);
    for (const ParmPair& pair : pairs) {
        appendU32(p, pair.id);
        appendF32(p, pair.value);
    }
    if (withExtra) appendU32(p, 0);
    return p;
}

// Well-formed variant: the count matches the pairs and an empty extra block follows.
Bytes parmPayload(const std::vector<ParmPair>& pairs) {
    return parmPayload(pairs, static_cast<uint32_t>(pairs.size()));
}

Bytes u32Payload(uint32_t v) {
    Bytes p;
    appendU32(p, v);
    return p;
}

// declaredLength is independent of the path's real size, which lets cases declare 10 bytes and
// supply 5, or declare 3 and supply 6.
Bytes irsrPayload(uint32_t kind, uint32_t builtin, uint32_t declaredLength, const std::string& path) {
    Bytes p;
    appendU32(p, kind);
    appendU32(p, builtin);
    appendU32(p, declaredLength);
    p.insert(p.end(), path.begin(), path.end());
    return p;
}

// Puts a valid eight-byte state header in front, so whatever a case gets wrong sits in the
// container or its chunks and the state itself must still be accepted.
Bytes stateWith(const std::vector<StateChunk>& chunks, uint32_t containerMagic = kChunkContainerMagic) {
    Bytes b;
    appendU32(b, kProcessorStateMagic);
    appendU32(b, 1);
    writeChunkContainer(b, containerMagic, chunks);
    return b;
}

}

TEST(ProcessorStateWriter, DefaultStateHasTheFixedLayout) {
    Bytes b = writeProcessorState(defaults(), nullptr);
    // 16 bytes of state and container headers, 12 of PARM header, 4 + 43 * 8 + 4 = 352 of PARM
    // payload, 12 of ALGX header and 4 of ALGX payload make 396.
    ASSERT_EQ(b.size(), 396u);
    // Words are little-endian: state magic, version 1, container magic, 2 chunks, then PARM with
    // version 1, length 0x160 = 352, count 0x2B = 43 and the first id, 0x64 = 100.
    const uint8_t head[36] = {0x31, 0x42, 0x56, 0x50, 0x01, 0x00, 0x00, 0x00, 0x58, 0x42, 0x56, 0x50,
                              0x02, 0x00, 0x00, 0x00, 0x4D, 0x52, 0x41, 0x50, 0x01, 0x00, 0x00, 0x00,
                              0x60, 0x01, 0x00, 0x00, 0x2B, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(b.data(), head, sizeof head), 0);
    // Pairs in table order with the stored values, then an empty extra block.
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        SCOPED_TRACE(kParameterSpecs[i].title);
        EXPECT_EQ(u32At(b, 32 + 8 * i), kParameterSpecs[i].id);
        EXPECT_EQ(f32At(b, 36 + 8 * i), defaults()[i]);
    }
    // The pairs end at 32 + 43 * 8 = 376, where the zero length of the extra block stands; the
    // ALGX chunk follows at 380.
    EXPECT_EQ(u32At(b, 376), 0u);
    EXPECT_EQ(u32At(b, 380), kAlgxChunkId);
    // The id's last letter comes first in memory because of the little-endian order.
    EXPECT_EQ(b[380], 'X');
    EXPECT_EQ(u32At(b, 384), 1u);
    EXPECT_EQ(u32At(b, 388), 4u);
    EXPECT_EQ(u32At(b, 392), 0u);

    // A selection of kind 0 must add no record, so the bytes equal those written without a
    // selection.
    ImpulseSelection none;
    EXPECT_EQ(writeProcessorState(defaults(), &none), b);
}

// The pair for id 100 can hold just three old values, while ALGX keeps the exact index. Algorithm
// 3 is stored as 0.5 at offset 36 and as 3 at offset 392; from the 0.5 alone it would come back as
// 1.
TEST(ProcessorStateWriter, AlgorithmGoesAsOldValueAndExactIndex) {
    struct Case {
        int32_t algorithm;
        float parmValue;
    };
    const Case cases[] = {{0, 0.0f}, {1, 0.5f}, {2, 1.0f}, {3, 0.5f}, {4, 0.0f}, {5, 1.0f}, {6, 0.5f}, {7, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm);
        ParameterValues v = defaults();
        v[0] = static_cast<float>(algorithmToNormalized(c.algorithm));
        Bytes b = writeProcessorState(v, nullptr);
        EXPECT_EQ(f32At(b, 36), c.parmValue);
        EXPECT_EQ(u32At(b, 392), static_cast<uint32_t>(c.algorithm));
        ParameterValues back;
        ASSERT_TRUE(readProcessorState(b.data(), b.size(), back, nullptr));
        EXPECT_EQ(normalizedToAlgorithm(back[0]), c.algorithm);
        // Exact equality also shows that the normalized value is rebuilt from the index without
        // rounding drift, for example 3 as the same float that went in.
        EXPECT_EQ(back, v);
    }
}

// A record costs 24 bytes plus the path: 12 for the chunk header and 12 for kind, built-in index
// and path length. The path is cut to 4096 bytes, and the cut path is what reads back.
TEST(ProcessorStateWriter, ImpulseRecordRoundTripsAndCutsLongPaths) {
    struct Case {
        const char* name;
        ImpulseSelection selection;
        std::size_t size;
        ImpulseSelection readBack;
    };
    const std::string longPath(5000, 'p');
    // The index -5 has to survive being stored as an unsigned word. With kind 0 the index 3 and
    // path "x" are dropped, so the size stays 396 and the result is the empty selection.
    const Case cases[] = {
        {"built-in", {1, 4, ""}, 396 + 24, {1, 4, ""}},
        {"file", {2, 0, "/ir/hall.wav"}, 396 + 24 + 12, {2, 0, "/ir/hall.wav"}},
        {"5000-byte path", {2, 3, longPath}, 396 + 24 + 4096, {2, 3, longPath.substr(0, 4096)}},
        {"negative built-in index", {1, -5, ""}, 396 + 24, {1, -5, ""}},
        {"nothing selected", {0, 3, "x"}, 396, {0, 0, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = writeProcessorState(defaults(), &c.selection);
        EXPECT_EQ(b.size(), c.size);
        // Starts with old contents so that a state without an impulse record is seen to reset the
        // selection, not leave it alone.
        ImpulseSelection back{2, 9, "stale"};
        ParameterValues values;
        ASSERT_TRUE(readProcessorState(b.data(), b.size(), values, &back));
        EXPECT_EQ(back, c.readBack);
        EXPECT_EQ(values, defaults());
    }
}

// A refused state must leave both outputs untouched, so the caller keeps its current settings.
// Magic and version word, eight bytes together, are the least that is accepted: seven bytes fail
// here, while a bare header passes in FallsBackPerValue.
TEST(ProcessorStateReader, RefusesWithoutTheMagic) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes wrongMagic = writeProcessorState(defaults(), nullptr);
    wrongMagic[0] = 'X';
    // Eight bytes long, so it is refused for its magic and not for its size.
    Bytes controllerState;
    appendU32(controllerState, kControllerStateMagic);
    appendU32(controllerState, 1);
    const Case cases[] = {
        {"empty", {}},
        {"three bytes", {0x31, 0x42, 0x56}},
        {"magic only", {0x31, 0x42, 0x56, 0x50}},
        {"seven bytes", {0x31, 0x42, 0x56, 0x50, 1, 0, 0}},
        {"wrong state magic", wrongMagic},
        {"controller state", controllerState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterValues values;
        values.fill(0.3f);
        ImpulseSelection selection{2, 1, "kept"};
        EXPECT_FALSE(readProcessorState(c.bytes.data(), c.bytes.size(), values, &selection));
        for (float v : values) EXPECT_EQ(v, 0.3f);
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(selection, (ImpulseSelection{2, 1, "kept"}));
    }
    ParameterValues values;
    values.fill(0.3f);
    // A null pointer is refused even when the size claims a full state.
    EXPECT_FALSE(readProcessorState(nullptr, 396, values, nullptr));
    EXPECT_EQ(values[0], 0.3f);
}

TEST(ProcessorStateReader, FallsBackPerValue) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::function<void(ParameterValues&)> expect;  // edits the defaults into the wanted result
        ImpulseSelection selection;
    };
    std::vector<ParmPair> twenty;
    for (std::size_t i = 1; i <= 20; ++i) twenty.push_back({kParameterSpecs[i].id, 0.01f * static_cast<float>(i)});
    Bytes cutParm = parmPayload(twenty);
    // Keeps the count of 20, 19 whole pairs and 5 bytes of the last one: its id and a single byte
    // of its value. The chunk length is taken from the shortened payload, so the chunk itself is
    // intact.
    cutParm.resize(4 + 19 * 8 + 5);

    Bytes header;
    appendU32(header, kProcessorStateMagic);
    appendU32(header, 7);

    Bytes versionWordIgnored = stateWith({{kParmChunkId, 9, parmPayload({{105, 0.25f}})}});
    // Overwrites the low byte of the state version, turning 1 into 255; the chunk already carries
    // version 9.
    versionWordIgnored[4] = 0xFF;

    // Two rules decide the less obvious cases. The first chunk with an id is the one used even if
    // its content is bad: ALGX 12 followed by ALGX 3 gives the default, not 3. And ALGX outranks
    // the old value in PARM whichever comes first, but an index of 9 or a three-byte payload
    // leaves the old value in charge, so 1.0 becomes index 2, stored as 2/7.
    const Case cases[] = {
        {"header only", header, [](ParameterValues&) {}, {}},
        {"wrong container magic", stateWith({{kParmChunkId, 1, parmPayload({{105, 0.9f}})}}, fourCc("XXXX")),
         [](ParameterValues&) {}, {}},
        {"PARM cut in the 20th pair", stateWith({{kParmChunkId, 1, cutParm}}),
         [](ParameterValues& v) {
             // Index 0 stays at its default because the pairs were built from table entry 1
             // onwards; entry 20 is the one that was cut.
             for (std::size_t i = 1; i <= 19; ++i) v[i] = 0.01f * static_cast<float>(i);
         },
         {}},
        {"PARM count 70000 gives no pairs, ALGX still counts",
         stateWith({{kParmChunkId, 1, parmPayload({{105, 0.9f}}, 70000)}, {kAlgxChunkId, 1, u32Payload(6)}}),
         [](ParameterValues& v) { v[0] = static_cast<float>(6.0 / 7.0); }, {}},
        {"later finite pair wins",
         stateWith({{kParmChunkId, 1, parmPayload({{105, 0.2f}, {105, 0.7f}})}}),
         [](ParameterValues& v) { v[5] = 0.7f; }, {}},
        {"later NaN and infinite pairs are skipped",
         stateWith({{kParmChunkId, 1,
                     parmPayload({{105, 0.2f}, {105, kNaNf}, {105, std::numeric_limits<float>::infinity()}})}}),
         [](ParameterValues& v) { v[5] = 0.2f; }, {}},
        {"values are clamped", stateWith({{kParmChunkId, 1, parmPayload({{101, 7.0f}, {106, -3.0f}})}}),
         [](ParameterValues& v) {
             // Out-of-range finite values go to the nearest end of 0 to 1, unlike NaN and
             // infinity, which are skipped.
             v[1] = 1.0f;
             v[6] = 0.0f;
         },
         {}},
        {"unknown ids are ignored", stateWith({{kParmChunkId, 1, parmPayload({{2, 0.5f}, {125, 0.5f}, {1, 1.0f}})}}),
         [](ParameterValues& v) { v[25] = 1.0f; }, {}},
        {"PARM without extra block keeps its pairs", stateWith({{kParmChunkId, 1, parmPayload({{1, 1.0f}}, 1, false)}}),
         [](ParameterValues& v) { v[25] = 1.0f; }, {}},
        {"only the first PARM counts",
         stateWith({{kParmChunkId, 1, parmPayload({{105, 0.2f}})}, {kParmChunkId, 1, parmPayload({{106, 0.9f}})}}),
         [](ParameterValues& v) { v[5] = 0.2f; }, {}},
        {"chunk version and state version are ignored", versionWordIgnored, [](ParameterValues& v) { v[5] = 0.25f; }, {}},
        {"old 0.5 is Room", stateWith({{kParmChunkId, 1, parmPayload({{100, 0.5f}})}}),
         [](ParameterValues& v) { v[0] = static_cast<float>(1.0 / 7.0); }, {}},
        {"old 1.0 is Hall", stateWith({{kParmChunkId, 1, parmPayload({{100, 1.0f}})}}),
         [](ParameterValues& v) { v[0] = static_cast<float>(2.0 / 7.0); }, {}},
        {"ALGX 9 counts as absent",
         stateWith({{kParmChunkId, 1, parmPayload({{100, 1.0f}})}, {kAlgxChunkId, 1, u32Payload(9)}}),
         [](ParameterValues& v) { v[0] = static_cast<float>(2.0 / 7.0); }, {}},
        {"short ALGX counts as absent",
         stateWith({{kParmChunkId, 1, parmPayload({{100, 0.5f}})}, {kAlgxChunkId, 1, Bytes{7, 0, 0}}}),
         [](ParameterValues& v) { v[0] = static_cast<float>(1.0 / 7.0); }, {}},
        {"ALGX beats the old value",
         stateWith({{kAlgxChunkId, 1, u32Payload(7)}, {kParmChunkId, 1, parmPayload({{100, 0.0f}})}}),
         [](ParameterValues& v) { v[0] = 1.0f; }, {}},
        {"only the first ALGX counts",
         stateWith({{kAlgxChunkId, 1, u32Payload(12)}, {kAlgxChunkId, 1, u32Payload(3)}}),
         [](ParameterValues&) {}, {}},
        {"IRSR built-in", stateWith({{kIrsrChunkId, 1, irsrPayload(1, 5, 0, "")}}), [](ParameterValues&) {},
         {1, 5, ""}},
        {"IRSR kind 3 selects nothing", stateWith({{kIrsrChunkId, 1, irsrPayload(3, 0, 4, "a.wa")}}),
         [](ParameterValues&) {}, {}},
        {"IRSR length 5000 selects nothing",
         stateWith({{kIrsrChunkId, 1, irsrPayload(2, 0, 5000, std::string(5000, 'a'))}}), [](ParameterValues&) {}, {}},
        {"IRSR path longer than its payload", stateWith({{kIrsrChunkId, 1, irsrPayload(2, 0, 10, "short")}}),
         [](ParameterValues&) {}, {}},
        {"IRSR kept with trailing bytes", stateWith({{kIrsrChunkId, 1, irsrPayload(2, 0, 3, "abcdef")}}),
         [](ParameterValues&) {}, {2, 0, "abc"}},
        {"only the first IRSR counts",
         stateWith({{kIrsrChunkId, 1, irsrPayload(7, 0, 0, "")}, {kIrsrChunkId, 1, irsrPayload(1, 2, 0, "")}}),
         [](ParameterValues&) {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterValues want = defaults();
        c.expect(want);
        ParameterValues values;
        values.fill(0.3f);
        ImpulseSelection selection{2, 8, "stale"};
        ASSERT_TRUE(readProcessorState(c.bytes.data(), c.bytes.size(), values, &selection));
        for (std::size_t i = 0; i < kParameterCount; ++i)
            EXPECT_EQ(values[i], want[i]) << kParameterSpecs[i].title;
        EXPECT_EQ(selection, c.selection);
    }
}

// The container reader fails just for a missing or wrong magic. After that it returns the complete
// chunks it finds, up to the declared count and at most 4096, and still reports success.
TEST(ChunkContainer, ReadsWhatFitsAndStopsSilently) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        std::size_t chunks;
    };
    Bytes two;
    writeChunkContainer(two, kChunkContainerMagic, {{1, 1, {1, 2, 3}}, {2, 0, {}}});
    Bytes cutPayload = two;
    cutPayload.pop_back();
    cutPayload.pop_back();  // second chunk has no payload, so this cuts into its length field
    Bytes cutFirst = two;
    // Leaves the container header, the first chunk's header and two of its three payload bytes; a
    // partial payload must not be handed out as a chunk.
    cutFirst.resize(8 + 12 + 2);
    Bytes overCount = two;
    // Changes the low byte of the chunk count, which follows the four-byte magic.
    overCount[4] = 200;
    Bytes underCount = two;
    underCount[4] = 1;
    Bytes trailing = two;
    trailing.insert(trailing.end(), {9, 9, 9});
    Bytes hugeLength;
    appendU32(hugeLength, kChunkContainerMagic);
    appendU32(hugeLength, 1);
    appendU32(hugeLength, 1);
    appendU32(hugeLength, 1);
    // The payload would begin at offset 20, and 20 + 0xFFFFFFFF wraps to 19 in 32 bits, so a
    // bounds check done by adding could accept this length.
    appendU32(hugeLength, 0xFFFFFFFF);
    Bytes manyEmpty;
    appendU32(manyEmpty, kChunkContainerMagic);
    appendU32(manyEmpty, 0xFFFFFFFF);
    // All 5000 chunks are complete and the declared count allows them, so the cap of 4096 is the
    // one thing that can stop the reader.
    for (int i = 0; i < 5000; ++i) {
        appendU32(manyEmpty, 7);
        appendU32(manyEmpty, 1);
        appendU32(manyEmpty, 0);
    }
    const Case cases[] = {
        {"two chunks", two, true, 2},
        {"magic only", {0x58, 0x42, 0x56, 0x50}, true, 0},
        {"magic and half a count", {0x58, 0x42, 0x56, 0x50, 2, 0}, true, 0},
        {"wrong magic", {1, 2, 3, 4, 0, 0, 0, 0}, false, 0},
        {"too short for a magic", {0x58, 0x42, 0x56}, false, 0},
        {"second chunk cut", cutPayload, true, 1},
        {"first chunk cut", cutFirst, true, 0},
        {"count above what is there", overCount, true, 2},
        {"count below what is there", underCount, true, 1},
        {"trailing bytes", trailing, true, 2},
        {"length past the end", hugeLength, true, 0},
        {"at most 4096 chunks", manyEmpty, true, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One old chunk is put in first; the expected sizes hold only if the reader clears the
        // list, also when it returns false.
        std::vector<StateChunk> chunks = {{5, 5, {5}}};
        EXPECT_EQ(readChunkContainer(c.bytes.data(), c.bytes.size(), kChunkContainerMagic, chunks), c.ok);
        EXPECT_EQ(chunks.size(), c.chunks);
    }
    std::vector<StateChunk> chunks;
    ASSERT_TRUE(readChunkContainer(two.data(), two.size(), kChunkContainerMagic, chunks));
    EXPECT_EQ(chunks[0].id, 1u);
    EXPECT_EQ(chunks[0].payload, (Bytes{1, 2, 3}));
    EXPECT_EQ(chunks[1].version, 0u);
    EXPECT_FALSE(readChunkContainer(nullptr, 100, kChunkContainerMagic, chunks));
}

// False means the payload ended early or its count was too large. Pairs read before a cut remain
// usable, which the state reader relies on, whereas a count above 65536 yields none, even if a
// whole pair is present.
TEST(ParmChunk, ReportsTruncationButKeepsPairs) {
    struct Case {
        const char* name;
        Bytes payload;
        bool ok;
        std::size_t pairs;
        std::size_t extra;
    };
    Bytes withExtra = parmPayload({{1, 0.5f}}, 1, false);
    appendU32(withExtra, 3);
    withExtra.insert(withExtra.end(), {7, 8, 9});
    Bytes extraCut = withExtra;
    // Three extra bytes are declared and two remain; the partial block is dropped entirely, so the
    // expected size is 0 and not 2.
    extraCut.pop_back();
    Bytes pairCut = parmPayload({{1, 0.5f}, {2, 0.5f}});
    // The second pair keeps its id and half of its value, so it does not count.
    pairCut.resize(4 + 8 + 6);
    const Case cases[] = {
        {"empty", {}, false, 0, 0},
        {"count 0", parmPayload({}), true, 0, 0},
        {"count only", u32Payload(0), false, 0, 0},
        {"two pairs", parmPayload({{1, 0.5f}, {2, 0.5f}}), true, 2, 0},
        {"extra block", withExtra, true, 1, 3},
        {"extra block cut", extraCut, false, 1, 0},
        {"no extra length", parmPayload({{1, 0.5f}}, 1, false), false, 1, 0},
        {"second pair cut", pairCut, false, 1, 0},
        {"count 65536 is allowed", parmPayload({}, 65536), false, 0, 0},
        {"count 65537 gives nothing", parmPayload({{1, 0.5f}}, 65537), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start with an old entry, which must be gone afterwards whatever the result.
        std::vector<ParmPair> pairs = {{9, 9.0f}};
        Bytes extra = {1};
        EXPECT_EQ(readParmChunk(c.payload, pairs, extra), c.ok);
        EXPECT_EQ(pairs.size(), c.pairs);
        EXPECT_EQ(extra.size(), c.extra);
    }
}

namespace {

// A stream that hands out its bytes in reads of at most `chunk` bytes, failing after `failAfter` reads.
struct FakeStream {
    Bytes data;
    std::size_t chunk = 1024;
    int failAfter = -1;
    std::size_t pos = 0;
    int reads = 0;
    int32_t read(void* buffer, int32_t count, int32_t* done) {
        // Fails without writing to done, so a reader must check the return value before using the
        // count. A negative failAfter never fails.
        if (failAfter >= 0 && reads >= failAfter) return 1;
        ++reads;
        // The smallest of request, piece size and remaining bytes; pos therefore never passes the
        // end and the subtraction cannot wrap.
        std::size_t n = std::min({static_cast<std::size_t>(count), chunk, data.size() - pos});
        // The vector's pointer may be null when the stream is empty, and memcpy must not be given
        // a null pointer even for zero bytes.
        if (n > 0) std::memcpy(buffer, data.data() + pos, n);
        pos += n;
        *done = static_cast<int32_t>(n);
        return 0;
    }
};

Bytes pattern(std::size_t n) {
    Bytes b(n);
    // The value wraps at 256: byte 37 is 259 - 256 = 3. Neighbouring bytes differ, so shifted data
    // fails the comparison.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7);
    return b;
}

}

// Reading goes on while pieces come back full and stops at a short piece, an error or the limit,
// keeping what arrived so far. With 600-byte pieces the first one already ends it; with failAfter
// 2 the result is 2 * 1024 = 2048 bytes; of 70000 bytes the 64 KiB limit takes 65536.
TEST(StreamReader, ReadsInPiecesUpToTheLimit) {
    struct Case {
        const char* name;
        std::size_t streamBytes;
        std::size_t chunk;
        int failAfter;
        std::size_t limit;
        std::size_t want;
    };
    const Case cases[] = {
        {"short stream", 396, 1024, -1, kProcessorStateReadLimit, 396},
        {"exact pieces then end", 3072, 1024, -1, kProcessorStateReadLimit, 3072},
        {"cut at the limit", 70000, 1024, -1, kControllerStateReadLimit, 65536},
        {"cut at the 1 MiB limit", 2000000, 1024, -1, kProcessorStateReadLimit, 1048576},
        {"a short piece ends the read", 5000, 600, -1, kProcessorStateReadLimit, 600},
        {"a read error ends the read", 5000, 1024, 2, kProcessorStateReadLimit, 2048},
        {"an error at once gives nothing", 5000, 1024, 0, kProcessorStateReadLimit, 0},
        {"empty stream", 0, 1024, -1, kProcessorStateReadLimit, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStream s{pattern(c.streamBytes), c.chunk, c.failAfter};
        Bytes got = readStreamLimited(&s, c.limit);
        // Must stop the test on a mismatch, because the comparison below runs for the length of
        // got and would read past the stream's data if got were longer.
        ASSERT_EQ(got.size(), c.want);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), s.data.begin()));
    }
    // The cast gives the template a stream type to deduce, which a bare nullptr cannot.
    EXPECT_TRUE(readStreamLimited(static_cast<FakeStream*>(nullptr), 100).empty());
}
