/*
 * Cuts the input into meter blocks, merges them into one snapshot and keeps its own count of
 * history points to compare with the real history. Taking the snapshot at the end must leave the
 * source without data or history.
 */
#include <cstdlib>

#include "plugin/meter_block.h"
#include "plugin/meter_snapshot.h"

using namespace PellionVB;

// Any bytes, merged as many blocks as they hold: the history stays capped and a refused block
// changes nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MeterSnapshot meters;
    std::size_t points = 0;
    for (std::size_t at = 0; at < size; at += kMeterBlockSize) {
        MeterBlock block;
        const bool accepted = readMeterBlock(data + at, size - at, block);
        const bool hadData = meters.hasData;
        mergeMeterBlock(meters, data + at, size - at);
        if (!accepted && meters.hasData != hadData) std::abort();
        // A block adds at most 32 points whatever its count says: 40 adds 32.
        if (accepted) points += block.historyCount < 32 ? block.historyCount : 32;
        if (meters.history.size() != (points < kMaxMeterHistory ? points : kMaxMeterHistory)) std::abort();
    }
    MeterSnapshot taken = takeMeterSnapshot(meters);
    if (meters.hasData || !meters.history.empty() || meters.inputPeakLeftDb != -200.0f) std::abort();
    if (taken.history.size() > kMaxMeterHistory) std::abort();
    return 0;
}
