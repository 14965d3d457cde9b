#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "engine/constants.h"
#include "engine/delay_line.h"
#include "engine/filters.h"
#include "engine/gains.h"
#include "engine/gliding_lines.h"
#include "engine/loop_filters.h"
#include "engine/pair_rotation.h"
#include "engine/simd.h"
#include "engine/slot_controls.h"

namespace VbDsp {

inline constexpr int kFdnLines = 16;
inline constexpr int kFdnPairs = 8;
inline constexpr int kFdnMaxDiffusers = 6;
inline constexpr int kFdnTankTypes = 4;

// The tank's voicings, by the algorithm that plays them first (Shimmer plays Hall); rows of kFdnTankTypeTable.
enum class TankType : int32_t { kPlate = 0, kRoom = 1, kHall = 2, kChamber = 3 };

struct FdnLengths {
    std::array<int32_t, kFdnLines> lines{};
    std::array<int32_t, kFdnLines> allpasses{};
};

struct FdnTankType {
    double lineMinMs, lineMaxMs;
    double allpassMinMs, allpassMaxMs;
    int32_t diffuserCount;
    std::array<double, kFdnMaxDiffusers> leftDiffuserMs;
    std::array<double, kFdnMaxDiffusers> rightDiffuserMs;
    double diffuserGain0, diffuserGain1;
    double lineAllpassGain0, lineAllpassGain1;
    double outputGain;
};

inline constexpr std::array<FdnTankType, kFdnTankTypes> kFdnTankTypeTable = {{
    {26.0, 80.0, 0.3, 1.2, 6, {0.61, 0.97, 1.53, 2.31, 3.37, 4.79}, {0.67, 1.07, 1.67, 2.53, 3.61, 5.11}, 0.62, 0.78,
     0.2, 0.35, 0.55},
    {24.0, 75.0, 0.4, 1.6, 4, {1.29, 1.87, 2.93, 4.19, 0, 0}, {1.43, 2.09, 3.17, 4.61, 0, 0}, 0.64, 0.75, 0.2, 0.35,
     0.75},
    {30.0, 110.0, 0.5, 2.0, 4, {1.71, 2.57, 3.89, 5.63, 0, 0}, {1.83, 2.77, 4.13, 5.93, 0, 0}, 0.64, 0.75, 0.25, 0.35,
     1.0},
    {22.0, 68.0, 0.4, 1.5, 4, {1.13, 1.73, 2.71, 3.97, 0, 0}, {1.27, 1.93, 2.97, 4.33, 0, 0}, 0.64, 0.76, 0.2, 0.35,
     0.66},
}};

// Type-dependent line length factor, rounded to 1/200 steps in the log domain.
double fdnLengthScale(TankType type, double size, double decay);
FdnLengths designFdnLineLengths(TankType type, double scale, double fs);
// Gain of a line's allpass for the tank type and diffusion (0..1); odd lines take it negated.
double fdnLineAllpassGain(TankType type, double diffusion, int line);
// A tank line's loop filter: designed over the line and its allpass, with that allpass recorded.
LineLoopFilter designFdnLineFilter(double lineDelay, int32_t allpassLength, double allpassGain, const LoopBands& bands,
                                   double fs);

// 16-line feedback delay network with Hadamard feedback, rotating line pairs and freeze.
class FdnTank {
public:
    void prepare(double fs);
    void reset();
    void setType(TankType type);
    // The smoothed controls of the slot; the next control update takes them up.
    void setControls(const SlotControls& controls) { params_ = controls; }
    void tick(double inL, double inR, double feedL, double feedR, double& outL, double& outR) {
        beginBlock(&inL, &inR, 1, &outL, &outR);
        endBlock(&feedL, &feedR);
    }
    // Starts a run of up to n (1..kEngineBlock) samples and returns its length m: outputs for m samples of input.
    // A run stops at the next control update and is no longer than the shortest line read, so that the feeds of
    // a sample may depend on the outputs of the run. endBlock takes m feeds per side and writes the lines.
    int32_t beginBlock(const double* inL, const double* inR, int32_t n, double* outL, double* outR) {
        return wideVectors_ ? beginBlockWide(inL, inR, n, outL, outR) : beginBlockNarrow(inL, inR, n, outL, outR);
    }
    void endBlock(const double* feedL, const double* feedR) {
        wideVectors_ ? endBlockWide(feedL, feedR) : endBlockNarrow(feedL, feedR);
    }
    // Peak feedback energy since the last call, for the engine's sleep check.
    double takeEnergy() { return energyPeak_.take(); }
    // Runs use 256-bit vectors when wide and the processor has AVX2 (prepare's choice), else 128-bit ones. Both
    // paths take the same steps on every value, so their results are equal.
    void setWideVectors(bool wide) { wideVectors_ = wide && cpuFeatures().avx2; }
    bool wideVectors() const { return wideVectors_; }

    TankType type() const { return tankType_; }
    const SlotControls& controls() const { return params_; }
    const LoopFilterSet<kFdnLines>& loopFilters() const { return loopFilters_; }
    const GlidingLines<kFdnLines>& lineDelays() const { return lineDelays_; }
    const PairRotations<kFdnPairs>& rotation() const { return rotation_; }
    double inputGain() const { return freeze_.inputGain; }
    double frozenAmount() const { return freeze_.frozenShare; }

private:
    // Stages of a control update.
    void update();
    void designLengths(double scale);
    void designLoopFilters(const LoopBands& bands, double diffusion);
    void refreshDiffuserGains(double diffusion);
    // Stages of a run.
    void rampInputs(const double* inL, const double* inR, int32_t m, double* frozen);
    void readLines(int32_t t0, int32_t m, double (*line)[kEngineBlock]);
    void rotatePairs(int32_t m, int32_t pairs, double (*y)[kEngineBlock]);
    void measureEnergy(int32_t m);
    template <bool Wide>
    int32_t beginBlockRun(const double* inL, const double* inR, int32_t n, double* outL, double* outR);
    template <bool Wide>
    void endBlockRun(const double* feedL, const double* feedR);
    int32_t beginBlockWide(const double* inL, const double* inR, int32_t n, double* outL, double* outR);
    int32_t beginBlockNarrow(const double* inL, const double* inR, int32_t n, double* outL, double* outR);
    void endBlockWide(const double* feedL, const double* feedR);
    void endBlockNarrow(const double* feedL, const double* feedR);

    double sampleRate_ = 48000.0;
    TankType tankType_ = TankType::kRoom;
    SlotControls params_;
    bool lengthsValid_ = false;
    bool firstUpdate_ = true;
    double cachedScale_ = -1.0;
    double cachedDiffusion_ = -1.0;
    LoopBands cachedBands_{-1.0, 1.0, 1.0, 1.0, 1.0};
    std::array<DelayLine, kFdnLines> lines_;
    std::array<Allpass, kFdnLines> lineAllpasses_;
    std::array<std::array<Allpass, kFdnMaxDiffusers>, 2> inputDiffusers_;
    int32_t diffuserCount_ = 4;
    // The damping of each line; its loop lengths are line delay plus line allpass.
    LoopFilterSet<kFdnLines> loopFilters_;
    GlidingLines<kFdnLines> lineDelays_;
    std::array<int32_t, kFdnLines> allpassLengths_{};
    double outputGain_ = 1.0;
    PairRotations<kFdnPairs> rotation_;
    int32_t tickCounter_ = 0;
    FreezeRamps freeze_;
    EnergyPeak energyPeak_;
    // Inputs of the current input-diffuser gains.
    double cachedDiffuserGain_ = -1.0;
    double cachedDiffuserDecay_ = -1.0;
    // Control-rate values kept while their inputs stay the same.
    std::array<double, 3> scaleInputs_{-1.0, -1.0, -1.0};
    double lengthScale_ = 1.0;
    // The run begun and not yet written: its length, input gains, diffused inputs and scaled feedback.
    int32_t runLength_ = 0;
    alignas(16) std::array<double, kEngineBlock> runInputGain_{};
    alignas(16) std::array<double, kEngineBlock> runDiffusedL_{}, runDiffusedR_{};
    // Line by line: runFeedback_[k][j] is 0.25 H_k of sample j.
    alignas(16) std::array<std::array<double, kEngineBlock>, kFdnLines> runFeedback_{};
    bool wideVectors_ = false;
};

}
