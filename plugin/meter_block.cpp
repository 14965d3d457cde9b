/*
 * Gathers the processor's meter measurements and packs them into fixed-size little-endian blocks,
 * and unpacks such blocks again. Peaks and history points build up in a MeterState, makeMeterBlock
 * turns them into a MeterBlock, writeMeterBlock serializes it and readMeterBlock reverses that.
 * After each block meterBlockSent or meterBlockDropped has to run, so that the next interval
 * starts from zero. Writer and reader share one walk over the fields, which keeps their layouts
 * identical.
 */
#include "plugin/meter_block.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "common/byte_order.h"

namespace PellionVB {
namespace {

void storeU32(uint8_t*& p, uint32_t v) {
    pvb::storeLe32(p, v);
    p += 4;
}

uint32_t loadU32(const uint8_t*& p) {
    const uint32_t v = pvb::loadLe32(p);
    p += 4;
    return v;
}

// The wire layout, in order: word(field) for each u32, real(field) for each f32.
template <class Block, class Word, class Real>
void eachField(Block& b, Word&& word, Real&& real) {
    // Thirteen leading values, 64 history floats and six closing values make 83 fields of 4 bytes,
    // the 332 of kMeterBlockSize. A field added here must change that constant too, because both
    // buffers are sized and checked by it.
    word(b.blockType);
    word(b.historyCount);
    word(b.freeze);
    word(b.sidechainActive);
    real(b.secondsPerPoint);
    real(b.sampleRate);
    real(b.tempoBpm);
    real(b.predelayMs);
    real(b.inputPeakLeftDb);
    real(b.inputPeakRightDb);
    real(b.outputPeakLeftDb);
    real(b.outputPeakRightDb);
    real(b.maxDuckDb);
    for (auto& v : b.wetHistory) real(v);
    for (auto& v : b.duckHistory) real(v);
    word(b.transportStopped);
    word(b.reserved0);
    word(b.reserved1);
    word(b.impulseStatus);
    word(b.impulseChannels);
    real(b.impulseSeconds);
}

}

void writeMeterBlock(const MeterBlock& b, uint8_t* out) {
    uint8_t* p = out;
    eachField(b, [&p](uint32_t v) { storeU32(p, v); }, [&p](float f) { storeU32(p, std::bit_cast<uint32_t>(f)); });
}

bool readMeterBlock(const uint8_t* data, std::size_t size, MeterBlock& out) {
    if (!data || size < kMeterBlockSize) return false;
    const uint8_t* p = data;
    // Decoding into a local block is what leaves out untouched when the type check fails.
    MeterBlock b;
    eachField(b, [&p](uint32_t& v) { v = loadU32(p); }, [&p](float& f) { f = std::bit_cast<float>(loadU32(p)); });
    if (b.blockType != kMeterBlockType) return false;
    out = b;
    return true;
}

// The branches meet at the limit, since 20·log10(1e-10) is -200. Zero takes the floor, and so does
// NaN, whose comparison is false.
float meterDb(double x) { return x > 1e-10 ? static_cast<float>(20.0 * std::log10(x)) : -200.0f; }

void configureMeterIntervals(MeterState& state, double sampleRate, int32_t maxChunk) {
    // 48000 Hz gives 800 and 120 samples; 44100 Hz gives 735 and 110, rounded from 110.25. Neither
    // interval drops below one sample.
    state.sendInterval = std::max<int64_t>(1, static_cast<int64_t>(std::floor(sampleRate / 60.0)));
    state.historyInterval = std::max<int64_t>(1, static_cast<int64_t>(std::llround(sampleRate * 0.0025)));
    const std::size_t entries = static_cast<std::size_t>(std::max<int32_t>(1, maxChunk));
    state.wetLevelBuffer.assign(entries, 0.0f);
    state.duckBuffer.assign(entries, 0.0f);
}

// The intervals, buffers and old history values stay; a historyCount of 0 is enough, as
// makeMeterBlock copies only that many points.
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
            // A NaN sample fails the comparison and leaves the held peak as it was.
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
    // Taken from the rounded interval, not the nominal 2.5 ms: 110 samples at 44100 Hz are about
    // 2.494 ms.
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

// historyCount must return to 0 here: accumulateOutputMeters sends whenever the history is full,
// so a full one left standing would send again on every sample.
void meterBlockSent(MeterState& state) {
    state.historyCount = 0;
    state.inPeakLeft = state.inPeakRight = state.outPeakLeft = state.outPeakRight = 0.0;
    state.maxDuckReduction = 0.0;
}

void meterBlockDropped(MeterState& state) {
    meterBlockSent(state);
    // The unfinished point loses its maxima while historyCounter runs on, so it still closes on
    // time but covers only its remaining samples.
    state.pointWetMax = state.pointDuckMax = 0.0;
}

}
