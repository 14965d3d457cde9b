#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "engine/constants.h"
#include "engine/delay_line.h"
#include "engine/filters.h"
#include "engine/gliding_lines.h"
#include "engine/loop_filters.h"
#include "engine/pair_rotation.h"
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
    double sampleRate = 48000.0;
    TankType tankType = TankType::kRoom;
    SlotControls params;
    bool lengthsValid = false;
    bool firstUpdate = true;
    double cachedScale = -1.0;
    double cachedDiffusion = -1.0;
    LoopBands cachedBands{-1.0, 1.0, 1.0, 1.0, 1.0};
    std::array<DelayLine, kFdnLines> lines;
    std::array<Allpass, kFdnLines> lineAllpasses;
    std::array<std::array<Allpass, kFdnMaxDiffusers>, 2> inputDiffusers;
    int32_t diffuserCount = 4;
    // The damping of each line; its loop lengths are line delay plus line allpass.
    LoopFilterSet<kFdnLines> loopFilters;
    GlidingLines<kFdnLines> lineDelays;
    std::array<int32_t, kFdnLines> allpassLengths{};
    double outputGain = 1.0;
    PairRotations<kFdnPairs> rotation;
    int32_t tickCounter = 0;
    double inputGain = 1.0;
    double frozenAmount = 0.0;
    double inputRamp = 0.0;
    double frozenRamp = 0.0;
    double energyPeak = 0.0;
    // Inputs of the current input-diffuser gains.
    double cachedDiffuserGain = -1.0;
    double cachedDiffuserDecay = -1.0;
    // Control-rate values kept while their inputs stay the same.
    std::array<double, 3> scaleInputs{-1.0, -1.0, -1.0};
    double lengthScale = 1.0;
    // The run begun and not yet written: its length, input gains, diffused inputs and scaled feedback.
    int32_t runLength = 0;
    alignas(16) std::array<double, kEngineBlock> runInputGain{};
    alignas(16) std::array<double, kEngineBlock> runDiffusedL{}, runDiffusedR{};
    // Line by line: runFeedback[k][j] is 0.25 H_k of sample j.
    alignas(16) std::array<std::array<double, kEngineBlock>, kFdnLines> runFeedback{};

    void prepare(double fs);
    void reset();
    void setType(TankType type);
    void tick(double inL, double inR, double feedL, double feedR, double& outL, double& outR) {
        beginBlock(&inL, &inR, 1, &outL, &outR);
        endBlock(&feedL, &feedR);
    }
    // Starts a run of up to n (1..kEngineBlock) samples and returns its length m: outputs for m samples of input.
    // A run stops at the next control update and is no longer than the shortest line read, so that the feeds of
    // a sample may depend on the outputs of the run. endBlock takes m feeds per side and writes the lines.
    int32_t beginBlock(const double* inL, const double* inR, int32_t n, double* outL, double* outR) {
        return wideVectors ? beginBlockWide(inL, inR, n, outL, outR) : beginBlockNarrow(inL, inR, n, outL, outR);
    }
    void endBlock(const double* feedL, const double* feedR) {
        wideVectors ? endBlockWide(feedL, feedR) : endBlockNarrow(feedL, feedR);
    }
    // Set by prepare where the processor has AVX2; runs then use 256-bit vectors. Both paths take the same
    // steps on every value, so their results are equal.
    bool wideVectors = false;
    double takeEnergy() {
        const double e = energyPeak;
        energyPeak = 0.0;
        return e;
    }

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
};

}
