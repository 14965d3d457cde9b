#include "plugin/meter_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PellionVB {
namespace {

void storeU32(uint8_t*& p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
    p += 4;
}

void storeF32(uint8_t*& p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    storeU32(p, bits);
}

uint32_t loadU32(const uint8_t*& p) {
    uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    p += 4;
    return v;
}

float loadF32(const uint8_t*& p) {
    uint32_t bits = loadU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}

void writeMeterBlock(const MeterBlock& b, uint8_t* out) {
    uint8_t* p = out;
    storeU32(p, b.blockType);
    storeU32(p, b.historyCount);
    storeU32(p, b.freeze);
    storeU32(p, b.sidechainActive);
    storeF32(p, b.secondsPerPoint);
    storeF32(p, b.sampleRate);
    storeF32(p, b.tempoBpm);
    storeF32(p, b.predelayMs);
    storeF32(p, b.inputPeakLeftDb);
    storeF32(p, b.inputPeakRightDb);
    storeF32(p, b.outputPeakLeftDb);
    storeF32(p, b.outputPeakRightDb);
    storeF32(p, b.maxDuckDb);
    for (float v : b.wetHistory) storeF32(p, v);
    for (float v : b.duckHistory) storeF32(p, v);
    storeU32(p, b.transportStopped);
    storeU32(p, b.reserved0);
    storeU32(p, b.reserved1);
    storeU32(p, b.impulseStatus);
    storeU32(p, b.impulseChannels);
    storeF32(p, b.impulseSeconds);
}

bool readMeterBlock(const uint8_t* data, std::size_t size, MeterBlock& out) {
    if (!data || size < kMeterBlockSize) return false;
    const uint8_t* p = data;
    MeterBlock b;
    b.blockType = loadU32(p);
    if (b.blockType != kMeterBlockType) return false;
    b.historyCount = loadU32(p);
    b.freeze = loadU32(p);
    b.sidechainActive = loadU32(p);
    b.secondsPerPoint = loadF32(p);
    b.sampleRate = loadF32(p);
    b.tempoBpm = loadF32(p);
    b.predelayMs = loadF32(p);
    b.inputPeakLeftDb = loadF32(p);
    b.inputPeakRightDb = loadF32(p);
    b.outputPeakLeftDb = loadF32(p);
    b.outputPeakRightDb = loadF32(p);
    b.maxDuckDb = loadF32(p);
    for (float& v : b.wetHistory) v = loadF32(p);
    for (float& v : b.duckHistory) v = loadF32(p);
    b.transportStopped = loadU32(p);
    b.reserved0 = loadU32(p);
    b.reserved1 = loadU32(p);
    b.impulseStatus = loadU32(p);
    b.impulseChannels = loadU32(p);
    b.impulseSeconds = loadF32(p);
    out = b;
    return true;
}

float meterDb(double x) { return x > 1e-10 ? static_cast<float>(20.0 * std::log10(x)) : -200.0f; }

void configureMeterIntervals(MeterState& state, double sampleRate, int32_t maxChunk) {
    state.sendInterval = std::max<int64_t>(1, static_cast<int64_t>(std::floor(sampleRate / 60.0)));
    state.historyInterval = std::max<int64_t>(1, static_cast<int64_t>(std::llround(sampleRate * 0.0025)));
    const std::size_t entries = static_cast<std::size_t>(std::max<int32_t>(1, maxChunk));
    state.wetLevelBuffer.assign(entries, 0.0f);
    state.duckBuffer.assign(entries, 0.0f);
}

void clearMeters(MeterState& state) {
    state.sendCounter = 0;
    state.historyCounter = 0;
    state.historyCount = 0;
    state.inPeakLeft = state.inPeakRight = state.outPeakLeft = state.outPeakRight = 0.0;
    state.maxDuckReduction = 0.0;
    state.pointWetMax = state.pointDuckMax = 0.0;
}

void accumulateInputPeaks(MeterState& state, const float* left, const float* right, int32_t n) {
    auto peak = [n](double held, const float* x) {
        if (!x) return held;
        for (int32_t i = 0; i < n; ++i) {
            const double a = std::fabs(double(x[i]));
            held = a > held ? a : held;
        }
        return held;
    };
    state.inPeakLeft = peak(state.inPeakLeft, left);
    state.inPeakRight = peak(state.inPeakRight, right);
}

MeterBlock makeMeterBlock(const MeterState& state, const MeterFacts& facts) {
    MeterBlock b;
    const int32_t count = std::clamp(state.historyCount, 0, kMeterHistoryPoints);
    b.historyCount = static_cast<uint32_t>(count);
    b.freeze = facts.freeze ? 1 : 0;
    b.sidechainActive = facts.sidechainActive ? 1 : 0;
    b.secondsPerPoint = static_cast<float>(static_cast<double>(state.historyInterval) / facts.sampleRate);
    b.sampleRate = static_cast<float>(facts.sampleRate);
    b.tempoBpm = static_cast<float>(facts.tempoBpm);
    b.predelayMs = static_cast<float>(facts.predelayMs);
    b.inputPeakLeftDb = meterDb(state.inPeakLeft);
    b.inputPeakRightDb = meterDb(state.inPeakRight);
    b.outputPeakLeftDb = meterDb(state.outPeakLeft);
    b.outputPeakRightDb = meterDb(state.outPeakRight);
    b.maxDuckDb = static_cast<float>(state.maxDuckReduction);
    for (int32_t i = 0; i < count; ++i) {
        b.wetHistory[static_cast<std::size_t>(i)] = state.wetHistory[static_cast<std::size_t>(i)];
        b.duckHistory[static_cast<std::size_t>(i)] = state.duckHistory[static_cast<std::size_t>(i)];
    }
    b.transportStopped = facts.transportStopped ? 1 : 0;
    b.impulseStatus = static_cast<uint32_t>(facts.impulseStatus);
    b.impulseChannels = static_cast<uint32_t>(facts.impulseChannels);
    b.impulseSeconds = facts.impulseSeconds;
    return b;
}

void meterBlockSent(MeterState& state) {
    state.historyCount = 0;
    state.inPeakLeft = state.inPeakRight = state.outPeakLeft = state.outPeakRight = 0.0;
    state.maxDuckReduction = 0.0;
}

void meterBlockDropped(MeterState& state) {
    meterBlockSent(state);
    state.pointWetMax = state.pointDuckMax = 0.0;
}

}
