/*
 * Lays out the transport and timing record that accompanies audio processing: positions, tempo,
 * time signature, chord and frame rate. The bits in state tell which fields hold meaningful
 * values, so a reader tests the matching bit before using a field. The assertions pin each offset
 * because both sides of the binary interface must agree on them.
 */
#pragma once

#include <cstddef>

#include "vsttypes.h"

namespace Steinberg {
namespace Vst {

#pragma pack(push, 16)
struct FrameRate {
    enum FrameRateFlags { kPullDownRate = 1 << 0, kDropRate = 1 << 1 };
    uint32 framesPerSecond;
    uint32 flags;
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    // The low twelve bits carry the chord; the type is signed, so apply kChordMask after widening
    // to drop a copied sign bit.
    int16 chordMask;
    enum Masks { kChordMask = 0x0FFF, kReservedMask = 0xF000 };
};

struct ProcessContext {
    // Bits are not listed in numeric order, so check for a free one before adding. Playing with a
    // valid tempo is 2 + 1024 = 1026.
    enum StatesAndFlags {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kContTimeValid = 1 << 17,
        kProjectTimeMusicValid = 1 << 9,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTempoValid = 1 << 10,
        kTimeSigValid = 1 << 13,
        kChordValid = 1 << 18,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15
    };

    // Four bytes of padding follow, since the next double must start at byte 8.
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    // Ends at byte 108; tail padding brings the size to 112, a multiple of 8.
    int32 samplesToNextClock;
};
#pragma pack(pop)

static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, sampleRate) == 8 && offsetof(ProcessContext, projectTimeSamples) == 16 &&
              offsetof(ProcessContext, systemTime) == 24 && offsetof(ProcessContext, continousTimeSamples) == 32 &&
              offsetof(ProcessContext, projectTimeMusic) == 40 && offsetof(ProcessContext, barPositionMusic) == 48 &&
              offsetof(ProcessContext, cycleStartMusic) == 56 && offsetof(ProcessContext, cycleEndMusic) == 64 &&
              offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, timeSigDenominator) == 84 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);
static_assert(sizeof(Chord) == 4 && sizeof(FrameRate) == 8);

}  // namespace Vst
}  // namespace Steinberg
