#include "engine/convolution_engine.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/fft.h"
#include "engine/impulse_loading.h"
#include "engine/simd.h"

namespace VbDsp {
namespace {

// Four-lane double vectors give the same lane-wise sums (so the same bits) whether the target has AVX or only SSE2.
double headDot(const double* taps, const double* x) {
    Double4 acc[2] = {};
    for (int k = 0; k < ConvolutionEngine::kHeadTaps; k += 8) {
        for (int half = 0; half < 2; ++half) {
            Double4 t, v;
            std::memcpy(&t, taps + k + 4 * half, sizeof t);
            std::memcpy(&v, x + k + 4 * half, sizeof v);
            acc[half] += t * v;
        }
    }
    const Double4 a = acc[0] + acc[1];
    return (a[0] + a[1]) + (a[2] + a[3]);
}

}

void ConvolutionEngine::reset() {
    std::memset(headHistory, 0, sizeof headHistory);
    headPosition = 0;
    for (auto& h : inputHistory) std::fill(h.begin(), h.end(), 0.0f);
    writeIndex = 0;
    samplePhase = 0;
    for (auto& s : stages) {
        if (s.partitions == 0) continue;
        for (auto& b : s.inputSpectra) b.clear();
        for (auto& b : s.accumulators) b.clear();
        for (auto& b : s.outputs) b.clear();
        s.tickInBlock = 0;
        s.historySlot = s.partitions - 1;
        s.jobsDone = s.jobsPerBlock;
    }
    silentCount = kSilentSaturation;
}

void ConvolutionEngine::runJob(ConvolutionStage& s, int32_t job) {
    const int32_t path = job % pathCount;
    const int32_t age = job / pathCount;
    const int32_t twoB = 2 * s.block;
    const int32_t slot = (s.historySlot + s.partitions - age) % s.partitions;
    fftConvolveAccumulate(s.fft, s.inputSpectra[pathInput[path]].data() + static_cast<std::size_t>(slot) * twoB,
                          s.spectra[pathResponse[path]].data() + static_cast<std::size_t>(age + 1) * twoB,
                          s.accumulators[pathOutput[path]].data(), 1.0f / static_cast<float>(twoB));
}

void ConvolutionEngine::processPartitions(ConvolutionStage& s) {
    while (s.jobsDone < s.jobsPerBlock) runJob(s, s.jobsDone++);
    s.historySlot = (s.historySlot + 1) % s.partitions;
    const int32_t b = s.block, twoB = 2 * b;
    const std::size_t slotOffset = static_cast<std::size_t>(s.historySlot) * twoB;
    for (int ch = 0; ch < 2; ++ch) {
        // The last 2B samples, oldest first, in at most two runs of the ring.
        const float* h = inputHistory[ch].data();
        float* w = s.work.data();
        const int32_t start = (writeIndex - twoB) & (kInputHistory - 1);
        const int32_t first = std::min(twoB, kInputHistory - start);
        std::memcpy(w, h + start, sizeof(float) * static_cast<std::size_t>(first));
        std::memcpy(w + first, h, sizeof(float) * static_cast<std::size_t>(twoB - first));
        fftForward(s.fft, w, s.inputSpectra[ch].data() + slotOffset, s.scratch.data());
    }
    const float scale = 1.0f / static_cast<float>(twoB);
    for (int32_t p = 0; p < pathCount; ++p)
        fftConvolveAccumulate(s.fft, s.inputSpectra[pathInput[p]].data() + slotOffset, s.spectra[pathResponse[p]].data(),
                              s.accumulators[pathOutput[p]].data(), scale);
    for (int ch = 0; ch < 2; ++ch) {
        fftInverse(s.fft, s.accumulators[ch].data(), s.work.data(), s.scratch.data());
        std::memcpy(s.outputs[ch].data(), s.work.data() + b, sizeof(float) * static_cast<std::size_t>(b));
        s.accumulators[ch].clear();
    }
    s.jobsDone = 0;
}

void ConvolutionEngine::tick(double inL, double inR, double& outL, double& outR) {
    if (inL != 0.0 || inR != 0.0)
        silentCount = 0;
    else if (silentCount < kSilentSaturation)
        ++silentCount;

    const int32_t p = headPosition = (headPosition + kHeadTaps - 1) & (kHeadTaps - 1);
    headHistory[0][p] = headHistory[0][p + kHeadTaps] = inL;
    headHistory[1][p] = headHistory[1][p + kHeadTaps] = inR;
    inputHistory[0][writeIndex] = static_cast<float>(inL);
    inputHistory[1][writeIndex] = static_cast<float>(inR);
    writeIndex = (writeIndex + 1) & (kInputHistory - 1);

    double out[2] = {0.0, 0.0};
    for (int32_t path = 0; path < pathCount; ++path)
        out[pathOutput[path]] += headDot(headTaps[pathResponse[path]].data(), headHistory[pathInput[path]] + p);
    for (auto& s : stages) {
        if (s.partitions == 0) continue;
        const int32_t at = s.tickInBlock * kTick + samplePhase;
        out[0] += s.outputs[0][at];
        out[1] += s.outputs[1][at];
    }
    outL = out[0];
    outR = out[1];

    if (++samplePhase < kTick) return;
    samplePhase = 0;
    for (auto& s : stages) {
        if (s.partitions == 0) continue;
        if (++s.tickInBlock == s.ticksPerBlock) {
            s.tickInBlock = 0;
            processPartitions(s);
        }
        for (int32_t n = 0; n < s.jobsPerTick && s.jobsDone < s.jobsPerBlock; ++n) runJob(s, s.jobsDone++);
    }
}

bool setUpPartitionedConvolution(ConvolutionEngine& e, const ImpulseResponse& response) {
    const auto channels = static_cast<int32_t>(response.channels.size());
    if ((channels != 1 && channels != 2 && channels != 4) || response.channels[0].empty()) return false;

    e.sampleRate = response.sampleRate;
    e.name = response.name;
    e.length = static_cast<int32_t>(response.channels[0].size());
    e.channels = channels;
    if (channels == 4) {
        e.pathCount = 4;
        e.pathInput = {0, 0, 1, 1};
        e.pathOutput = {0, 1, 0, 1};
        e.pathResponse = {0, 1, 2, 3};
    } else {
        e.pathCount = 2;
        e.pathInput = {0, 1, 0, 0};
        e.pathOutput = {0, 1, 0, 0};
        e.pathResponse = {0, channels == 2 ? 1 : 0, 0, 0};
    }

    for (auto& taps : e.headTaps) taps.assign(ConvolutionEngine::kHeadTaps, 0.0);
    for (int32_t ch = 0; ch < channels; ++ch) {
        const auto& c = response.channels[ch];
        const std::size_t n = std::min<std::size_t>(c.size(), ConvolutionEngine::kHeadTaps);
        for (std::size_t k = 0; k < n; ++k) e.headTaps[ch][k] = c[k];
    }

    for (int i = 0; i < ConvolutionEngine::kStageCount; ++i) {
        ConvolutionStage& s = e.stages[i];
        const int32_t b = ConvolutionEngine::kStageBlocks[i];
        const int32_t first = b;
        const int32_t next = i + 1 < ConvolutionEngine::kStageCount ? ConvolutionEngine::kStageBlocks[i + 1] : 1 << 30;
        const int32_t end = std::min(next, e.length);
        s.block = b;
        s.partitions = first < end ? (end - first + b - 1) / b : 0;
        if (s.partitions == 0) continue;
        const int32_t twoB = 2 * b;
        const auto slots = static_cast<std::size_t>(s.partitions) * twoB;
        s.fft.ensure(twoB);
        s.work.resize(twoB);
        s.scratch.resize(twoB);
        for (int32_t ch = 0; ch < channels; ++ch) {
            const auto& c = response.channels[ch];
            s.spectra[ch].resize(slots);
            for (int32_t k = 0; k < s.partitions; ++k) {
                s.work.clear();
                const std::size_t from = static_cast<std::size_t>(first) + static_cast<std::size_t>(k) * b;
                const std::size_t to = std::min(c.size(), from + b);
                if (from < to) std::copy(c.begin() + from, c.begin() + to, s.work.data());
                fftForward(s.fft, s.work.data(), s.spectra[ch].data() + static_cast<std::size_t>(k) * twoB,
                           s.scratch.data());
            }
        }
        for (auto& h : s.inputSpectra) h.resize(slots);
        for (auto& a : s.accumulators) a.resize(twoB);
        for (auto& o : s.outputs) o.resize(b);
        s.work.clear();
        s.ticksPerBlock = b / ConvolutionEngine::kTick;
        s.jobsPerBlock = (s.partitions - 1) * e.pathCount;
        s.jobsPerTick = s.jobsPerBlock < 1 ? 0 : (s.jobsPerBlock + s.ticksPerBlock - 1) / s.ticksPerBlock;
    }
    for (auto& h : e.inputHistory) h.assign(ConvolutionEngine::kInputHistory, 0.0f);
    e.reset();
    return true;
}

ConvolutionEngine* buildConvolutionEngine(const ImpulseSelection& selection, double sampleRate, ImpulseStatus& status) {
    ImpulseResponse response;
    if (!loadImpulse(selection, sampleRate, response, status)) return nullptr;
    auto engine = std::make_unique<ConvolutionEngine>();
    if (setUpPartitionedConvolution(*engine, response)) return engine.release();
    status.status = kImpulseStatusError;
    status.error = "the impulse response could not be prepared";
    return nullptr;
}

void deleteConvolutionEngine(ConvolutionEngine* engine) { delete engine; }

}
