#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace PellionVB {

inline constexpr std::size_t kMaxMeterHistory = 4096;

struct MeterPoint {
    float wetPeakDb = 0.0f;
    float duckDb = 0.0f;
};

// The controller's merge of the meter blocks received since the last take.
struct MeterSnapshot {
    bool hasData = false;
    float inputPeakLeftDb = -200.0f;
    float inputPeakRightDb = -200.0f;
    float outputPeakLeftDb = -200.0f;
    float outputPeakRightDb = -200.0f;
    float maxDuckDb = 0.0f;
    bool freeze = false;
    bool sidechainActive = false;
    float tempoBpm = 0.0f;
    float predelayMs = 0.0f;
    float secondsPerPoint = 0.0025f;
    float sampleRate = 0.0f;
    std::vector<MeterPoint> history;  // oldest first, at most kMaxMeterHistory
    bool transportStopped = false;
    uint32_t impulseStatus = 0;
    uint32_t impulseChannels = 0;
    float impulseSeconds = 0.0f;
};

// Merges one received block; blocks that are null, short or of another type change nothing.
void mergeMeterBlock(MeterSnapshot& meters, const void* data, std::size_t size);
// The merged meters; meters start over for the next period, keeping the last block's state fields.
MeterSnapshot takeMeterSnapshot(MeterSnapshot& meters);

}
