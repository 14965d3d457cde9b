/*
 * Gathers the meter blocks that arrive between two takes into one MeterSnapshot. Levels keep their
 * highest value, state fields take the newest one and history points are appended in order of
 * arrival. takeMeterSnapshot then hands the result over and starts a new period. Neither function
 * locks, so callers must not run them at the same time on one snapshot.
 */
#include "plugin/meter_snapshot.h"

#include <algorithm>
#include <utility>

#include "plugin/meter_block.h"

namespace PellionVB {

void mergeMeterBlock(MeterSnapshot& meters, const void* data, std::size_t size) {
    MeterBlock block;
    if (!readMeterBlock(static_cast<const uint8_t*>(data), size, block)) return;
    meters.hasData = true;
    auto raise = [](float& held, float value) {
        // A NaN from the block never replaces the held level.
        if (value > held) held = value;
    };
    raise(meters.inputPeakLeftDb, block.inputPeakLeftDb);
    raise(meters.inputPeakRightDb, block.inputPeakRightDb);
    raise(meters.outputPeakLeftDb, block.outputPeakLeftDb);
    raise(meters.outputPeakRightDb, block.outputPeakRightDb);
    raise(meters.maxDuckDb, block.maxDuckDb);
    meters.freeze = block.freeze != 0;
    meters.sidechainActive = block.sidechainActive != 0;
    meters.tempoBpm = block.tempoBpm;
    meters.predelayMs = block.predelayMs;
    meters.secondsPerPoint = block.secondsPerPoint;
    meters.sampleRate = block.sampleRate;
    meters.transportStopped = block.transportStopped != 0;
    meters.impulseStatus = block.impulseStatus;
    meters.impulseChannels = block.impulseChannels;
    meters.impulseSeconds = block.impulseSeconds;

    // The count comes straight off the wire, so it is capped at 32 before it indexes the arrays.
    const uint32_t n = std::min<uint32_t>(block.historyCount, kMeterHistoryPoints);
    for (uint32_t j = 0; j < n; ++j) meters.history.push_back({block.wetHistory[j], block.duckHistory[j]});
    // Drops from the front, the oldest points: 4090 held plus 8 new makes 4098, so the first 2 go.
    if (meters.history.size() > kMaxMeterHistory)
        meters.history.erase(meters.history.begin(),
                             meters.history.end() - static_cast<std::ptrdiff_t>(kMaxMeterHistory));
}

MeterSnapshot takeMeterSnapshot(MeterSnapshot& meters) {
    MeterSnapshot taken = std::move(meters);
    // A moved-from vector has no promised content, so the whole struct is reset: levels return to
    // -200, history is empty and hasData is false.
    meters = MeterSnapshot{};
    // State fields are carried over so that a period without blocks still reports the last known
    // state.
    meters.freeze = taken.freeze;
    meters.sidechainActive = taken.sidechainActive;
    meters.tempoBpm = taken.tempoBpm;
    meters.predelayMs = taken.predelayMs;
    meters.secondsPerPoint = taken.secondsPerPoint;
    meters.sampleRate = taken.sampleRate;
    meters.transportStopped = taken.transportStopped;
    meters.impulseStatus = taken.impulseStatus;
    meters.impulseChannels = taken.impulseChannels;
    meters.impulseSeconds = taken.impulseSeconds;
    return taken;
}

}
