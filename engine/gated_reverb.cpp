/*
 * Convolves stereo input, sample by sample and without delay, with a gated noise burst split into
 * three spans of taps. The first 64 taps run as a direct dot product in tick; a short-block and a
 * long-block FFT stage add the rest, each first tap being one block late, so a block's output is
 * ready when its first sample is due. The burst's spectra are fixed and shared between instances
 * of one rate, and the gate is applied as two weights per partition. prepare must come before tick
 * gives sound; setGate just stores values, which tick picks up at its next control update.
 */
#include "engine/gated_reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "common/process_record.h"
#include "engine/constants.h"
#include "engine/decay_model.h"
#include "engine/fft.h"
#include "engine/random.h"

namespace VbDsp {

namespace {
constexpr int32_t kHead = 64;
// A power of two, since indices wrap by mask, and at least two of the longest blocks: 2 * 1024 =
// 2048 samples.
constexpr int32_t kHistory = 4096;
constexpr int32_t kControlInterval = kEngineBlock;
constexpr uint32_t kNoiseSeeds[2] = {436197u, 436209u};

// NaN fails the comparison too, so it also falls back to 48000.
double validRate(double fs) { return fs > 0.0 ? fs : 48000.0; }

// Eight running sums break the add chain; the order is fixed, so the result is still deterministic.
inline double headDot(const double* c, const double* x) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
    for (int k = 0; k < kHead; k += 8) {
        s0 += c[k] * x[k];
        s1 += c[k + 1] * x[k + 1];
        s2 += c[k + 2] * x[k + 2];
        s3 += c[k + 3] * x[k + 3];
        s4 += c[k + 4] * x[k + 4];
        s5 += c[k + 5] * x[k + 5];
        s6 += c[k + 6] * x[k + 6];
        s7 += c[k + 7] * x[k + 7];
    }
    return ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7));
}
}

namespace detail {

// Each result is a multiple of kHead, which the partition count of the short stage and
// ticksPerBlock rely on to divide evenly.
int32_t gatedLongBlock(double sampleRate) {
    if (sampleRate <= 50000.0) return 256;
    if (sampleRate <= 100000.0) return 512;
    return 1024;
}

// Box-Muller: two uniform draws give a radius and an angle, and from them two Gaussian samples.
// The seeds are fixed per channel, so a burst rebuilt at the same rate is the same burst. An odd
// count drops the last sine.
std::vector<float> gatedNoiseSamples(int channel, std::size_t count) {
    std::vector<float> out(count, 0.0f);
    XorShift32 rng;
    rng.seed(kNoiseSeeds[channel & 1]);
    constexpr double kUnit = 1.0 / 16777216.0;
    for (std::size_t j = 0; j < count; j += 2) {
        const double u1 = static_cast<double>(rng.nextRaw() >> 8) * kUnit;
        // u1 can be 0, whose logarithm is infinite; the floor of 1e-12 bounds the radius near 7.4.
        const double r = std::sqrt(-2.0 * std::log(std::max(u1, 1e-12)));
        const double theta = static_cast<double>(rng.nextRaw() >> 8) * 2.0 * kPi * kUnit;
        out[j] = static_cast<float>(r * std::cos(theta));
        if (j + 1 < count) out[j + 1] = static_cast<float>(r * std::sin(theta));
    }
    return out;
}

std::shared_ptr<const GatedNoise> GatedNoise::build(double sampleRate, double lengthMs) {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<GatedNoise> noise(new GatedNoise());
    const double fs = validRate(sampleRate);
    noise->sampleRate = sampleRate;
    const int32_t L = gatedLongBlock(fs);
    const int64_t lengthSamples = static_cast<int64_t>(std::ceil((lengthMs > 0.0 ? lengthMs : 0.0) * 0.001 * fs));
    // Rounded down, yet the head and short stage cover one further L, so the full length is
    // reached. 1000 ms at 48 kHz: 48000 / 256 gives N = 187, and (187 + 1) * 256 = 48128 taps.
    const int32_t N = static_cast<int32_t>(std::max<int64_t>(lengthSamples / L, 1));
    noise->firstTap = {kHead, L};
    noise->blockSize = {kHead, L};
    // The short stage fills the gap between the head and L: for L = 256, three partitions of 64
    // cover taps 64 to 255, and the long stage goes on from 256.
    noise->partitionCount = {L / kHead - 1, N};

    const std::size_t total = static_cast<std::size_t>(L) * static_cast<std::size_t>(N + 1);
    std::vector<float> samples[2] = {gatedNoiseSamples(0, total), gatedNoiseSamples(1, total)};
    for (int ch = 0; ch < 2; ++ch) std::copy_n(samples[ch].begin(), kHead, noise->head[ch].begin());

    for (int s = 0; s < 2; ++s) {
        const int32_t B = noise->blockSize[s], G = noise->firstTap[s], P = noise->partitionCount[s];
        const std::size_t size = static_cast<std::size_t>(2 * B);
        FftSetup setup;
        setup.ensure(2 * B);
        AlignedBuffer work(size), scratch(size);
        for (int ch = 0; ch < 2; ++ch) {
            noise->spectra[s][ch].resize(size * P);
            noise->rampedSpectra[s][ch].resize(size * P);
            for (int32_t k = 0; k < P; ++k) {
                const float* src = samples[ch].data() + G + static_cast<std::size_t>(k) * B;
                // Partitions hold B samples in a transform of 2B; the zero second half is what
                // leaves B output samples free of circular wrap.
                work.clear();
                std::copy_n(src, B, work.data());
                fftForward(setup, work.data(), noise->spectra[s][ch].data() + size * k, scratch.data());
                work.clear();
                // The ramped copy lets a gate segment that runs linearly from e to m be formed as
                // e * flat + (m - e) * ramped, so a gate change needs no new transform of the
                // noise.
                for (int32_t i = 0; i < B; ++i)
                    work[i] = static_cast<float>(src[i] * (static_cast<double>(i) / B));
                fftForward(setup, work.data(), noise->rampedSpectra[s][ch].data() + size * k, scratch.data());
            }
        }
    }
    return noise;
}

}

namespace {

struct Cache {
    std::mutex mutex;
    std::vector<std::weak_ptr<const detail::GatedNoise>> entries;
    bool released = false;  // the module's statics are gone: keep nothing new
};

void releaseCache(Cache& cache) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Swapping with an empty vector frees the storage, which clear() would keep.
    decltype(cache.entries)().swap(cache.entries);
    cache.released = true;
}

}  // namespace

std::shared_ptr<const detail::GatedNoise> sharedGatedNoise(double sampleRate, double lengthMs) {
    // A process record, so that an engine prepared from a static destructor at exit still finds it.
    Cache& cache = pvb::processRecord<Cache, releaseCache>();
    // Held during the build as well, so two engines preparing at the same rate at once end up
    // sharing one burst.
    std::lock_guard<std::mutex> lock(cache.mutex);
    std::erase_if(cache.entries, [](const auto& w) { return w.expired(); });
    for (const auto& w : cache.entries)
        if (auto noise = w.lock(); noise && noise->sampleRate == sampleRate) return noise;
    // The rate alone is the key, so lengthMs counts just when a burst is built. The cache keeps a
    // weak reference, and the burst lives as long as some caller holds it.
    auto noise = detail::GatedNoise::build(sampleRate, lengthMs);
    if (!cache.released) cache.entries.push_back(noise);
    return noise;
}

void GatedReverb::prepare(double sampleRate) {
    sampleRate_ = validRate(sampleRate);
    // Taken before the old one is let go, so a re-prepare at the same rate keeps its burst.
    noise_ = sharedGatedNoise(sampleRate_, 1000.0);
    // Scales with the square root of the rate, because noise energy grows with the number of taps:
    // at 48 kHz, 2.2 / sqrt(14400) = 0.0183.
    gain_ = 2.2 / std::sqrt(0.3 * sampleRate_);
    for (int s = 0; s < 2; ++s) {
        GatedStage& st = stages_[s];
        st.index = s;
        st.block = noise_->blockSize[s];
        st.firstTap = noise_->firstTap[s];
        st.partitions = noise_->partitionCount[s];
        const std::size_t size = static_cast<std::size_t>(2 * st.block);
        st.fft.ensure(2 * st.block);
        for (int ch = 0; ch < 2; ++ch) {
            st.inputSpectra[ch].resize(size * st.partitions);
            st.accumulators[ch].resize(size);
            st.outputs[ch].resize(static_cast<std::size_t>(st.block));
        }
        st.work.resize(size);
        st.scratch.resize(size);
        st.startWeights.assign(st.partitions, 0.0f);
        st.slopeWeights.assign(st.partitions, 0.0f);
        st.activePartitions = 0;
        st.ticksPerBlock = st.block / kHead;
    }
    for (auto& h : inputHistory_) h.assign(kHistory, 0.0f);
    // The weights were just zeroed and the rate may differ, so the next control update must
    // recompute them even if the gate settings are unchanged.
    gateValid_ = false;
    reset();
}

void GatedReverb::reset() {
    std::memset(headHistory_, 0, sizeof(headHistory_));
    headPosition_ = 0;
    for (auto& h : inputHistory_) std::fill(h.begin(), h.end(), 0.0f);
    writeIndex_ = 0;
    samplePhase_ = 0;
    for (GatedStage& st : stages_) {
        for (int ch = 0; ch < 2; ++ch) {
            st.inputSpectra[ch].clear();
            st.accumulators[ch].clear();
            st.outputs[ch].clear();
        }
        st.tickInBlock = 0;
        st.jobsPerBlock = st.jobsPerTick = st.jobsDone = 0;
        // The slot is advanced before it is written, so the first block lands in slot 0.
        st.historySlot = std::max(st.partitions - 1, 0);
    }
    energyPeak_ = {};
    controlCounter_ = 0;
}

void GatedReverb::setGate(double gateMs, double shapeDb) {
    // std::clamp would pass NaN through, hence the test. The upper limit equals the 1000 ms of
    // burst that prepare asks for.
    gateMs_ = std::isnan(gateMs) ? 10.0 : std::clamp(gateMs, 10.0, 1000.0);
    shapeDb_ = std::isnan(shapeDb) ? -48.0 : std::clamp(shapeDb, -48.0, 48.0);
}

void GatedReverb::updateGate() {
    if (gateValid_ && gateMs_ == cachedGateMs_ && shapeDb_ == cachedShapeDb_) return;
    const double a = 1000.0 / sampleRate_;
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < kHead; ++j)
            headCoefficients_[ch][j] = noise_->head[ch][j] * gateEnvelopeAt(j * a, gateMs_, shapeDb_) * gain_;
    // The envelope is sampled at partition edges and taken as linear between them; each
    // partition's end value is the next one's start, so there is no step at the joins.
    for (GatedStage& st : stages_) {
        double e = gateEnvelopeAt(st.firstTap * a, gateMs_, shapeDb_) * gain_;
        for (int32_t k = 0; k < st.partitions; ++k) {
            const double m =
                gateEnvelopeAt((st.firstTap + static_cast<double>(k + 1) * st.block) * a, gateMs_, shapeDb_) * gain_;
            st.startWeights[k] = static_cast<float>(e);
            st.slopeWeights[k] = static_cast<float>(m - e);
            e = m;
        }
        // Partitions that start at or past the gate's end are left out. For 300 ms at 48 kHz the
        // long stage gets (14400 - 256) / 256 = 55.25, so 56; the short stage gets 224, clamped to
        // its 3.
        const double active = std::ceil((gateMs_ * 0.001 * sampleRate_ - st.firstTap) / st.block);
        st.activePartitions = static_cast<int32_t>(std::clamp(active, 0.0, static_cast<double>(st.partitions)));
    }
    cachedGateMs_ = gateMs_;
    cachedShapeDb_ = shapeDb_;
    gateValid_ = true;
}

void GatedReverb::tick(double inL, double inR, double& outL, double& outR) {
    // Before prepare there is no burst, and the output is silence.
    if (!noise_) {
        outL = outR = 0.0;
        return;
    }
    if (controlCounter_ == 0) updateGate();
    if (++controlCounter_ == kControlInterval) controlCounter_ = 0;

    const int32_t p = headPosition_ = (headPosition_ - 1) & (kHead - 1);
    const double in[2] = {inL, inR};
    double out[2];
    for (int ch = 0; ch < 2; ++ch) {
        double* ring = headHistory_[ch];
        // Each sample is written twice, 64 apart, so the 64 values from p on are contiguous,
        // newest first, matching coefficient order. At p = 63 the read spans 63 to 126 without
        // wrapping.
        ring[p] = ring[p + kHead] = in[ch];
        inputHistory_[ch][writeIndex_] = static_cast<float>(in[ch]);
        out[ch] = headDot(headCoefficients_[ch], ring + p);
    }
    writeIndex_ = (writeIndex_ + 1) & (kHistory - 1);

    // Read before the block step below, which replaces the outputs for the samples that follow.
    for (const GatedStage& st : stages_) {
        const int32_t at = st.tickInBlock * kHead + samplePhase_;
        out[0] += st.outputs[0][at];
        out[1] += st.outputs[1][at];
    }

    if (++samplePhase_ == kHead) {
        samplePhase_ = 0;
        for (GatedStage& st : stages_) {
            if (++st.tickInBlock == st.ticksPerBlock) {
                st.tickInBlock = 0;
                convolveGatedPartitions(st);
            }
            for (int32_t n = 0; n < st.jobsPerTick && st.jobsDone < st.jobsPerBlock; ++n)
                runPartitionJob(st, st.jobsDone++);
        }
    }

    outL = out[0];
    outR = out[1];
    energyPeak_.add(outL * outL + outR * outR + inL * inL + inR * inR);
}

void GatedReverb::convolveGatedPartitions(GatedStage& st) {
    while (st.jobsDone < st.jobsPerBlock) runPartitionJob(st, st.jobsDone++);
    const int32_t B = st.block, size = 2 * B;
    st.historySlot = (st.historySlot + 1) % st.partitions;
    for (int ch = 0; ch < 2; ++ch) {
        const float* src = inputHistory_[ch].data();
        float* work = st.work.data();
        // Overlap-save input: the last 2B samples, oldest first. writeIndex_ has already moved
        // past the newest one, and the mask also wraps negative indices.
        for (int32_t j = 0; j < size; ++j) work[j] = src[(writeIndex_ - size + j) & (kHistory - 1)];
        float* slot = st.inputSpectra[ch].data() + static_cast<std::size_t>(st.historySlot) * size;
        fftForward(st.fft, work, slot, st.scratch.data());
        // Partition 0 needs the block just completed, so it can't be spread out in advance. The
        // accumulator already holds the later partitions from the jobs of the past block.
        if (st.activePartitions > 0) accumulatePartition(st, ch, 0, slot);
        fftInverse(st.fft, st.accumulators[ch].data(), work, st.scratch.data());
        // The first half of the inverse is corrupted by circular wrap; the second half is the
        // coming block of output.
        std::memcpy(st.outputs[ch].data(), work + B, sizeof(float) * B);
        st.accumulators[ch].clear();
    }
    const int32_t jobs = st.activePartitions >= 2 ? 2 * (st.activePartitions - 1) : 0;
    st.jobsPerBlock = jobs;
    // Rounded up so the jobs finish before the next block: 56 active partitions make 110 jobs, and
    // over 4 ticks that is 28 per tick.
    st.jobsPerTick = (jobs + st.ticksPerBlock - 1) / st.ticksPerBlock;
    st.jobsDone = 0;
}

void GatedReverb::runPartitionJob(GatedStage& st, int32_t job) {
    // Even jobs are left, odd ones right, and each pair moves on one partition, starting from 1.
    const int ch = job & 1;
    const int32_t k = job / 2 + 1;
    if (k >= st.partitions) return;
    const std::size_t size = static_cast<std::size_t>(2 * st.block);
    // These jobs prepare the next block, when today's newest spectrum will be one block old, so
    // partition k takes the slot k - 1 back. With 3 partitions and historySlot 0, k = 2 reads slot
    // 2.
    const int32_t slot = (st.historySlot + st.partitions - job / 2) % st.partitions;
    accumulatePartition(st, ch, k, st.inputSpectra[ch].data() + size * slot);
}

void GatedReverb::accumulatePartition(GatedStage& st, int ch, int32_t k, const float* history) {
    const std::size_t size = static_cast<std::size_t>(2 * st.block);
    // The forward and inverse transforms together multiply by their size, which this factor takes
    // out.
    const float scale = 1.0f / static_cast<float>(size);
    const float w0 = st.startWeights[k] * scale, w1 = st.slopeWeights[k] * scale;
    const float* flat = noise_->spectra[st.index][ch].data() + size * k;
    const float* ramped = noise_->rampedSpectra[st.index][ch].data() + size * k;
    float* acc = st.accumulators[ch].data();
    // A zero weight adds nothing, so its product is skipped.
    if (w0 != 0.0f) fftConvolveAccumulate(st.fft, history, flat, acc, w0);
    if (w1 != 0.0f) fftConvolveAccumulate(st.fft, history, ramped, acc, w1);
}

}
