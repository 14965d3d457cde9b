#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace PellionVB {

inline constexpr uint32_t kMeterBlockType = 3;
inline constexpr std::size_t kMeterBlockSize = 332;
inline constexpr uint32_t kMeterBlockCount = 8;
inline constexpr uint32_t kMeterBlockAlignment = 32;
inline constexpr int32_t kMeterHistoryPoints = 32;

// The block the processor sends to the controller about 60 times a second; 332 bytes on the wire.
struct MeterBlock {
    uint32_t blockType = kMeterBlockType;
    uint32_t historyCount = 0;  // 0..32 when written; readers take the raw word
    uint32_t freeze = 0;
    uint32_t sidechainActive = 0;
    float secondsPerPoint = 0.0f;
    float sampleRate = 0.0f;
    float tempoBpm = 0.0f;
    float predelayMs = 0.0f;
    float inputPeakLeftDb = -200.0f;
    float inputPeakRightDb = -200.0f;
    float outputPeakLeftDb = -200.0f;
    float outputPeakRightDb = -200.0f;
    float maxDuckDb = 0.0f;
    std::array<float, kMeterHistoryPoints> wetHistory{};
    std::array<float, kMeterHistoryPoints> duckHistory{};
    uint32_t transportStopped = 0;
    uint32_t reserved0 = 0;
    uint32_t reserved1 = 0;
    uint32_t impulseStatus = 0;
    uint32_t impulseChannels = 0;
    float impulseSeconds = 0.0f;
};

// Writes exactly kMeterBlockSize bytes, little-endian.
void writeMeterBlock(const MeterBlock& block, uint8_t* out);
// False for null data, fewer than kMeterBlockSize bytes or a block type other than 3; out is then unchanged.
bool readMeterBlock(const uint8_t* data, std::size_t size, MeterBlock& out);

// 20·log10(x) above 1e-10, else -200.
float meterDb(double x);

// What the processor knows besides its measurements when a block goes out.
struct MeterFacts {
    bool freeze = false;
    bool sidechainActive = false;
    double sampleRate = 48000.0;
    double tempoBpm = 0.0;
    double predelayMs = 0.0;
    bool transportStopped = false;
    int32_t impulseStatus = 0;
    int32_t impulseChannels = 0;
    float impulseSeconds = 0.0f;
};

// The processor's measurements between two blocks. Written by the audio thread while processing runs.
struct MeterState {
    int64_t sendCounter = 0;
    int64_t sendInterval = 800;
    int64_t historyCounter = 0;
    int64_t historyInterval = 120;
    double inPeakLeft = 0.0;
    double inPeakRight = 0.0;
    double outPeakLeft = 0.0;
    double outPeakRight = 0.0;
    double maxDuckReduction = 0.0;
    double pointWetMax = 0.0;
    double pointDuckMax = 0.0;
    int32_t historyCount = 0;
    std::array<float, kMeterHistoryPoints> wetHistory{};
    std::array<float, kMeterHistoryPoints> duckHistory{};
    // Per-sample engine outputs for one chunk, maxChunk entries each.
    std::vector<float> wetLevelBuffer;
    std::vector<float> duckBuffer;
};

// Message thread: about 60 blocks and 400 history points per second; buffers of maxChunk zeros.
void configureMeterIntervals(MeterState& state, double sampleRate, int32_t maxChunk);
void clearMeters(MeterState& state);

// Audio thread; a null channel counts as silence.
void accumulateInputPeaks(MeterState& state, const float* left, const float* right, int32_t n);

// The block for the current measurements.
MeterBlock makeMeterBlock(const MeterState& state, const MeterFacts& facts);
// After a block went out; the history point in progress continues.
void meterBlockSent(MeterState& state);
// When no block was free: the measurements of the interval are dropped.
void meterBlockDropped(MeterState& state);

// Audio thread: per-sample output metering over one chunk, reading wetLevelBuffer and duckBuffer from
// 0; send(state) is called each time a block is due and must end in meterBlockSent or meterBlockDropped.
template <class Send>
void accumulateOutputMeters(MeterState& state, const float* outL, const float* outR, int32_t n, Send&& send) {
    // A comparison with NaN is false, so a NaN never replaces a held value.
    auto raise = [](double held, double value) { return value > held ? value : held; };
    const float* wet = state.wetLevelBuffer.data();
    const float* duck = state.duckBuffer.data();
    double outPeakLeft = state.outPeakLeft, outPeakRight = state.outPeakRight;
    double maxDuck = state.maxDuckReduction, pointWet = state.pointWetMax, pointDuck = state.pointDuckMax;
    for (int32_t i = 0; i < n; ++i) {
        outPeakLeft = raise(outPeakLeft, std::fabs(double(outL[i])));
        outPeakRight = raise(outPeakRight, std::fabs(double(outR[i])));
        maxDuck = raise(maxDuck, duck[i]);
        pointWet = raise(pointWet, wet[i]);
        pointDuck = raise(pointDuck, duck[i]);
        const bool pointDone = ++state.historyCounter >= state.historyInterval;
        if (pointDone) {
            state.historyCounter = 0;
            if (state.historyCount < kMeterHistoryPoints) {
                const auto at = static_cast<std::size_t>(state.historyCount);
                state.wetHistory[at] = meterDb(pointWet);
                state.duckHistory[at] = static_cast<float>(pointDuck);
                ++state.historyCount;
            }
            pointWet = 0.0;
            pointDuck = 0.0;
        }
        if (++state.sendCounter >= state.sendInterval || state.historyCount == kMeterHistoryPoints) {
            state.sendCounter = 0;
            state.outPeakLeft = outPeakLeft;
            state.outPeakRight = outPeakRight;
            state.maxDuckReduction = maxDuck;
            state.pointWetMax = pointWet;
            state.pointDuckMax = pointDuck;
            send(state);
            outPeakLeft = state.outPeakLeft;
            outPeakRight = state.outPeakRight;
            maxDuck = state.maxDuckReduction;
            pointWet = state.pointWetMax;
            pointDuck = state.pointDuckMax;
        }
    }
    state.outPeakLeft = outPeakLeft;
    state.outPeakRight = outPeakRight;
    state.maxDuckReduction = maxDuck;
    state.pointWetMax = pointWet;
    state.pointDuckMax = pointDuck;
}

}
