#include "engine/convolution_engine.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/fft.h"
#include "engine/impulse_loading.h"
#include "engine/simd.h"

namespace VbDsp {
namespace {

// The head of one output from the 64 inputs before and at it (x[m] is the input 63 - m samples back) and the taps
// in reverse (reversed[m] = tap 63 - m), with whole vector loads. The sum runs as it always has: eight partial sums
// over every eighth tap in rising tap order, then paired, so that every path and run length gives the same bits.
[[gnu::always_inline]] inline double headDot(const double* reversed, const double* x) {
    Double4 acc[2] = {};
    for (int i = ConvolutionEngine::kHeadTaps / 8 - 1; i >= 0; --i)
        for (int half = 0; half < 2; ++half) {
            Double4 t, v;
            std::memcpy(&t, reversed + 8 * i + 4 * half, sizeof t);
            std::memcpy(&v, x + 8 * i + 4 * half, sizeof v);
            acc[half] += t * v;
        }
    // Lane l holds the partial sums of taps 7 - l and 3 - l (mod 8).
    const Double4 a = acc[0] + acc[1];
    return (a[3] + a[2]) + (a[1] + a[0]);
}

// The head of four consecutive outputs (output j + l in lane l, from x[j - k], k taps back) with fused multiply-adds,
// for the wide path: one tap broadcast and one input load per product, the eight partial sums kept in registers.
__attribute__((target("avx2,fma"), always_inline)) inline void addHead4Fused(const double* taps, const double* x,
                                                                             double* out) {
    Double4 partial[8];
    for (int r = 0; r < 8; ++r) partial[r] = broadcast4(taps + r) * loadu4(x - r);
#pragma GCC unroll 1
    for (int k = 8; k < ConvolutionEngine::kHeadTaps; k += 8)
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r)
            partial[r] = fusedMultiplyAdd4(broadcast4(taps + k + r), loadu4(x - (k + r)), partial[r]);
    const Double4 sum = ((partial[0] + partial[4]) + (partial[1] + partial[5])) +
                        ((partial[2] + partial[6]) + (partial[3] + partial[7]));
    storeu4(out, loadu4(out) + sum);
}

__attribute__((target("avx2,fma"))) void addHeadRunFused(const double* taps, const double* x, int32_t n, double* out) {
    for (int32_t j = 0; j < n; j += 4) addHead4Fused(taps, x + j, out + j);
}

}

void ConvolutionEngine::reset() {
    std::memset(headHistory_, 0, sizeof headHistory_);
    for (auto& h : inputHistory_) std::fill(h.begin(), h.end(), 0.0f);
    writeIndex_ = 0;
    samplePhase_ = 0;
    for (auto& s : stages_) {
        if (s.partitions == 0) continue;
        for (auto& b : s.inputSpectra) b.clear();
        for (auto& b : s.accumulators) b.clear();
        for (auto& b : s.outputs) b.clear();
        s.tickInBlock = 0;
        s.historySlot = s.partitions - 1;
        s.jobsDone = s.jobsPerBlock;
    }
    silentCount_ = kSilentSaturation;
}

// Job g runs one earlier block against one later partition for a pair of paths: paths 2q and 2q + 1 with
// q = g mod (path count / 2), partition g / (path count / 2) + 1. The two paths of a pair share their input (true
// stereo) or their response (mono), and each feeds its own output.
void ConvolutionEngine::runJob(ConvolutionStage& s, int32_t job) {
    const int32_t pairs = pathCount_ / 2;
    const int32_t age = job / pairs;
    const int32_t slot = (s.historySlot + s.partitions - age) % s.partitions;
    accumulatePair(s, 2 * (job % pairs), slot, age + 1);
}

// The products of one input block (history slot) and one response partition, for paths p and p + 1.
void ConvolutionEngine::accumulatePair(ConvolutionStage& s, int32_t p, int32_t slot, int32_t partition) {
    const auto twoB = static_cast<std::size_t>(2 * s.block);
    SpectralProduct products[2];
    for (int i = 0; i < 2; ++i)
        products[i] = {s.inputSpectra[pathInput_[p + i]].data() + static_cast<std::size_t>(slot) * twoB,
                       s.spectra[pathResponse_[p + i]].data() + static_cast<std::size_t>(partition) * twoB,
                       s.accumulators[pathOutput_[p + i]].data()};
    const float scale = 1.0f / static_cast<float>(2 * s.block);
    if (wideVectors_)
        fftConvolveAccumulatePairWide(s.fft, products[0], products[1], scale);
    else
        fftConvolveAccumulatePair(s.fft, products[0], products[1], scale);
}

void ConvolutionEngine::processPartitions(ConvolutionStage& s) {
    while (s.jobsDone < s.jobsPerBlock) runJob(s, s.jobsDone++);
    s.historySlot = (s.historySlot + 1) % s.partitions;
    const int32_t b = s.block, twoB = 2 * b;
    const std::size_t slotOffset = static_cast<std::size_t>(s.historySlot) * twoB;
    for (int ch = 0; ch < 2; ++ch) {
        // The last 2B samples, oldest first, in at most two runs of the ring.
        const float* h = inputHistory_[ch].data();
        float* w = s.work.data();
        const int32_t start = (writeIndex_ - twoB) & (kInputHistory - 1);
        const int32_t first = std::min(twoB, kInputHistory - start);
        std::memcpy(w, h + start, sizeof(float) * static_cast<std::size_t>(first));
        std::memcpy(w + first, h, sizeof(float) * static_cast<std::size_t>(twoB - first));
        fftForward(s.fft, w, s.inputSpectra[ch].data() + slotOffset, s.scratch.data());
    }
    for (int32_t p = 0; p < pathCount_; p += 2) accumulatePair(s, p, s.historySlot, 0);
    for (int ch = 0; ch < 2; ++ch) {
        fftInverse(s.fft, s.accumulators[ch].data(), s.work.data(), s.scratch.data());
        std::memcpy(s.outputs[ch].data(), s.work.data() + b, sizeof(float) * static_cast<std::size_t>(b));
        s.accumulators[ch].clear();
    }
    s.jobsDone = 0;
}

// A run of n samples that ends at or before the end of the current 64-sample tick.
template <bool Wide>
[[gnu::always_inline]] inline void ConvolutionEngine::playRun(const double* inL, const double* inR, int32_t n,
                                                              double* outL, double* outR) {
    const double* in[2] = {inL, inR};
    for (int32_t j = 0; j < n; ++j) {
        if (inL[j] != 0.0 || inR[j] != 0.0)
            silentCount_ = 0;
        else if (silentCount_ < kSilentSaturation)
            ++silentCount_;
    }
    // The write index moves with the sample phase, so a run never wraps the input history.
    for (int ch = 0; ch < 2; ++ch) {
        std::memcpy(headHistory_[ch] + kHeadTaps, in[ch], sizeof(double) * static_cast<std::size_t>(n));
        float* h = inputHistory_[ch].data() + writeIndex_;
        for (int32_t j = 0; j < n; ++j) h[j] = static_cast<float>(in[ch][j]);
    }
    writeIndex_ = (writeIndex_ + n) & (kInputHistory - 1);

    alignas(32) double out[2][kTick + 4] = {};
    for (int32_t path = 0; path < pathCount_; ++path) {
        const double* x = headHistory_[pathInput_[path]] + kHeadTaps;
        double* o = out[pathOutput_[path]];
        if constexpr (Wide) {
            addHeadRunFused(headTaps_[pathResponse_[path]].data(), x, n, o);
        } else {
            const double* reversed = headTapsReversed_[pathResponse_[path]].data();
            for (int32_t j = 0; j < n; ++j) o[j] += headDot(reversed, x + j - (kHeadTaps - 1));
        }
    }
    for (auto& s : stages_) {
        if (s.partitions == 0) continue;
        const int32_t at = s.tickInBlock * kTick + samplePhase_;
        for (int ch = 0; ch < 2; ++ch) {
            const float* y = s.outputs[ch].data() + at;
            for (int32_t j = 0; j < n; ++j) out[ch][j] += y[j];
        }
    }
    std::memcpy(outL, out[0], sizeof(double) * static_cast<std::size_t>(n));
    std::memcpy(outR, out[1], sizeof(double) * static_cast<std::size_t>(n));
    for (int ch = 0; ch < 2; ++ch)
        std::memmove(headHistory_[ch], headHistory_[ch] + n, sizeof(double) * kHeadTaps);
}

__attribute__((target("avx2,fma"))) void ConvolutionEngine::playRunWide(const double* inL, const double* inR, int32_t n,
                                                                   double* outL, double* outR) {
    playRun<true>(inL, inR, n, outL, outR);
}

void ConvolutionEngine::playRunNarrow(const double* inL, const double* inR, int32_t n, double* outL, double* outR) {
    playRun<false>(inL, inR, n, outL, outR);
}

void ConvolutionEngine::process(const double* inL, const double* inR, int32_t n, double* outL, double* outR) {
    for (int32_t done = 0; done < n;) {
        const int32_t m = std::min(n - done, kTick - samplePhase_);
        if (wideVectors_)
            playRunWide(inL + done, inR + done, m, outL + done, outR + done);
        else
            playRunNarrow(inL + done, inR + done, m, outL + done, outR + done);
        done += m;
        samplePhase_ += m;
        if (samplePhase_ < kTick) continue;
        samplePhase_ = 0;
        for (auto& s : stages_) {
            if (s.partitions == 0) continue;
            if (++s.tickInBlock == s.ticksPerBlock) {
                s.tickInBlock = 0;
                processPartitions(s);
            }
            for (int32_t k = 0; k < s.jobsPerTick && s.jobsDone < s.jobsPerBlock; ++k) runJob(s, s.jobsDone++);
        }
    }
}

bool setUpPartitionedConvolution(ConvolutionEngine& e, const ImpulseResponse& response) {
    const auto channels = static_cast<int32_t>(response.channels.size());
    if ((channels != 1 && channels != 2 && channels != 4) || response.channels[0].empty()) return false;

    e.sampleRate_ = response.sampleRate;
    e.name_ = response.name;
    e.length_ = static_cast<int32_t>(response.channels[0].size());
    e.channels_ = channels;
    if (channels == 4) {
        e.pathCount_ = 4;
        e.pathInput_ = {0, 0, 1, 1};
        e.pathOutput_ = {0, 1, 0, 1};
        e.pathResponse_ = {0, 1, 2, 3};
    } else {
        e.pathCount_ = 2;
        e.pathInput_ = {0, 1, 0, 0};
        e.pathOutput_ = {0, 1, 0, 0};
        e.pathResponse_ = {0, channels == 2 ? 1 : 0, 0, 0};
    }

    for (auto& taps : e.headTaps_) taps.assign(ConvolutionEngine::kHeadTaps, 0.0);
    for (int32_t ch = 0; ch < channels; ++ch) {
        const auto& c = response.channels[ch];
        const std::size_t n = std::min<std::size_t>(c.size(), ConvolutionEngine::kHeadTaps);
        for (std::size_t k = 0; k < n; ++k) e.headTaps_[ch][k] = c[k];
        for (int k = 0; k < ConvolutionEngine::kHeadTaps; ++k)
            e.headTapsReversed_[ch][k] = e.headTaps_[ch][ConvolutionEngine::kHeadTaps - 1 - k];
    }

    for (int i = 0; i < ConvolutionEngine::kStageCount; ++i) {
        ConvolutionStage& s = e.stages_[i];
        const int32_t b = ConvolutionEngine::kStageBlocks[i];
        const int32_t first = b;
        const int32_t next = i + 1 < ConvolutionEngine::kStageCount ? ConvolutionEngine::kStageBlocks[i + 1] : 1 << 30;
        const int32_t end = std::min(next, e.length_);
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
        s.jobsPerBlock = (s.partitions - 1) * e.pathCount_ / 2;
        s.jobsPerTick = s.jobsPerBlock < 1 ? 0 : (s.jobsPerBlock + s.ticksPerBlock - 1) / s.ticksPerBlock;
    }
    for (auto& h : e.inputHistory_) h.assign(ConvolutionEngine::kInputHistory, 0.0f);
    e.wideVectors_ = fftWideKernelsAvailable();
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
