/*
 * Represents a speaker arrangement as a bit set with one bit per speaker, so the channel count is
 * the number of set bits.
 */
#pragma once

#include "vsttypes.h"

namespace Steinberg {
namespace Vst {

const Speaker kSpeakerL = 1 << 0;
const Speaker kSpeakerR = 1 << 1;
const Speaker kSpeakerC = 1 << 2;
const Speaker kSpeakerM = 1 << 19;

namespace SpeakerArr {
const SpeakerArrangement kEmpty = 0;
const SpeakerArrangement kMono = kSpeakerM;
const SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

inline int32 getChannelCount(SpeakerArrangement arr) {
    int32 count = 0;
    // Each pass clears the lowest set bit: stereo goes 3, 2, 0 and counts 2.
    for (; arr; arr &= arr - 1) ++count;
    return count;
}
}  // namespace SpeakerArr

}  // namespace Vst
}  // namespace Steinberg
