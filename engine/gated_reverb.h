#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/fft.h"
#include "engine/gains.h"
#include "engine/partitioned_stage.h"

namespace VbDsp {

namespace detail {

// One second of stereo Gaussian noise per sample rate, kept only as partition spectra; shared and read-only.
class GatedNoise {
public:
    static std::shared_ptr<const GatedNoise> build(double sampleRate, double lengthMs);

    double sampleRate = 0.0;
    std::array<int32_t, 2> firstTap{};
    std::array<int32_t, 2> blockSize{};
    std::array<int32_t, 2> partitionCount{};
    std::array<std::array<float, 64>, 2> head{};
    // [stage][channel]: partition k's unordered spectrum of size 2B starts at float k*2B.
    AlignedBuffer spectra[2][2];
    // The same partitions with sample i weighted by i/B.
    AlignedBuffer rampedSpectra[2][2];

private:
    GatedNoise() = default;
};

// Long block size for a rate: 256 up to 50 kHz, 512 up to 100 kHz, 1024 above.
int32_t gatedLongBlock(double sampleRate);
// The noise samples of one channel (0 or 1), count of them, as the burst is made.
std::vector<float> gatedNoiseSamples(int channel, std::size_t count);

}

// Process-wide cache keyed by sample rate; holds only weak references.
std::shared_ptr<const detail::GatedNoise> sharedGatedNoise(double sampleRate, double lengthMs);

// One uniformly partitioned convolution stage over taps [firstTap, firstTap + partitions*block).
struct GatedStage : PartitionedStage {
    GatedStage() { block = 64; }
    int32_t index = 0;
    int32_t firstTap = 64;
    std::vector<float> startWeights;
    std::vector<float> slopeWeights;
    int32_t activePartitions = 0;
};

// Zero-latency convolution of the input with the shared noise burst under a gate envelope.
class GatedReverb {
public:
    void prepare(double sampleRate);
    void reset();
    void setGate(double gateMs, double shapeDb);
    void tick(double inL, double inR, double& outL, double& outR);
    // Largest in + out energy since the last call; clears it.
    double takeEnergy() { return energyPeak_.take(); }

    double sampleRate() const { return sampleRate_; }
    double gain() const { return gain_; }
    double gateMs() const { return gateMs_; }
    double shapeDb() const { return shapeDb_; }
    const detail::GatedNoise* noise() const { return noise_.get(); }
    const GatedStage& stage(int s) const { return stages_[s]; }
    double headCoefficient(int channel, int tap) const { return headCoefficients_[channel][tap]; }

private:
    void updateGate();
    void convolveGatedPartitions(GatedStage& st);
    void runPartitionJob(GatedStage& st, int32_t job);
    void accumulatePartition(GatedStage& st, int ch, int32_t k, const float* history);

    double sampleRate_ = 48000.0;
    std::shared_ptr<const detail::GatedNoise> noise_;
    double gain_ = 0.0;
    double gateMs_ = 300.0;
    double shapeDb_ = 0.0;
    double cachedGateMs_ = -1.0;
    double cachedShapeDb_ = 0.0;
    bool gateValid_ = false;
    double headCoefficients_[2][64] = {};
    double headHistory_[2][128] = {};
    int32_t headPosition_ = 0;
    std::vector<float> inputHistory_[2];
    int32_t writeIndex_ = 0;
    int32_t samplePhase_ = 0;
    GatedStage stages_[2];
    int32_t controlCounter_ = 0;
    EnergyPeak energyPeak_;
};

}
