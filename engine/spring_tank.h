#pragma once
#include <array>
#include <cstdint>

#include "engine/delay_line.h"
#include "engine/fdn_tank.h"
#include "engine/fft.h"
#include "engine/filters.h"
#include "engine/gains.h"
#include "engine/gliding_lines.h"
#include "engine/loop_filters.h"
#include "engine/pair_rotation.h"
#include "engine/simd.h"
#include "engine/slot_controls.h"

namespace VbDsp {

inline constexpr int kSpringLines = 8;
inline constexpr int kSpringChainLength = 20;

// Delay of each dispersion allpass in samples.
int32_t springAllpassDelay(double fs);
// No band decays faster than 0.35 s.
LoopBands floorSpringBands(const LoopBands& bands);
double springDispersionGain(double drip);
double springLengthScale(double size, double decay);
void designSpringLengths(double scale, double fs, int32_t* out);
// Loop delay in samples at f of a line whose base delay D already holds the allpasses' nominal delays.
double allpassChainGroupDelay(const LineLoopFilter& filter, double f, double D, double fs);
LineLoopFilter designSpringLineFilter(double lengthSamples, int32_t chainCount, double chainDelay, double chainGain,
                                      const LoopBands& bands, double fs);
void springDecayModel(double size, double drip, const LoopBands& bands, double fs, LineLoopFilter* filters,
                      double* baseDelays);

// Eight short lines with 20-allpass dispersion chains, a slowly rotating mix and an 8-point Hadamard feedback.
class SpringTank {
public:
    void prepare(double fs);
    void reset();
    // The smoothed controls of the slot and Spring Drip (0..1); the next control update takes them up.
    void setControls(const SlotControls& controls) { params_ = controls; }
    void setDrip(double drip) { drip_ = drip; }
    void tick(double inL, double inR, double& outL, double& outR) { process(&inL, &inR, 1, &outL, &outR); }
    // n samples in runs that stop at each control update and before the shortest line read, so that a run reads
    // every line before it writes any; the same steps as n single samples.
    void process(const double* inL, const double* inR, int32_t n, double* outL, double* outR);
    // Peak feedback energy since the last call, for the engine's sleep check.
    double takeEnergy() { return energyPeak_.take(); }
    // Runs use 256-bit vectors when wide and the processor has AVX2 (prepare's choice), else 128-bit ones. Both
    // paths take the same steps on every value, so their results are equal.
    void setWideVectors(bool wide) { wideVectors_ = wide && cpuFeatures().avx2; }
    bool wideVectors() const { return wideVectors_; }

    const SlotControls& controls() const { return params_; }
    const LoopFilterSet<kSpringLines>& loopFilters() const { return loopFilters_; }
    const GlidingLines<kSpringLines>& lineDelays() const { return lineDelays_; }
    const PairRotations<4>& rotation() const { return rotation_; }
    const std::array<DelayLine, kSpringLines>& lines() const { return lines_; }
    double inputGain() const { return freeze_.inputGain; }
    double frozenAmount() const { return freeze_.frozenShare; }

private:
    void updateControls();
    // Stages of a run.
    void diffuseInputs(const double* inL, const double* inR, int32_t m, double* frozen, double* dl, double* dr);
    void readLines(int32_t t0, int32_t m, double (*u)[kSpringLines]);
    void mixOutputs(const double (*o)[kSpringLines], int32_t m, double* outL, double* outR);
    void feedBack(double (*o)[kSpringLines], const double* dl, const double* dr, int32_t m);
    template <int W>
    int32_t run(const double* inL, const double* inR, int32_t n, double* outL, double* outR);
    int32_t runWide(const double* inL, const double* inR, int32_t n, double* outL, double* outR);
    int32_t runNarrow(const double* inL, const double* inR, int32_t n, double* outL, double* outR);

    double sampleRate_ = 48000.0;
    SlotControls params_;
    double drip_ = 0.6;
    double cachedDrip_ = -1.0;
    bool lengthsValid_ = false;
    bool snap_ = true;
    double cachedScale_ = -1.0;
    LoopBands cachedBands_{-1.0, 1.0, 1.0, 1.0, 1.0};
    // The diffuser gains were last computed for this decay time and diffusion limit.
    double diffuserTime_ = -1.0;
    double diffuserLimit_ = -1.0;

    std::array<DelayLine, kSpringLines> lines_;
    // The 8 x 20 dispersion allpasses (z^-M - g)/(1 - g z^-M) share delay, gain and write index, so their rings
    // are stored stage by stage with the eight lines side by side: chainRing_[(stage * capacity + slot) * 8 + line].
    AlignedBuffer chainRing_;
    uint32_t chainMask_ = 0;
    uint32_t chainWrite_ = 0;
    int32_t chainDelay_ = 1;
    double chainGain_ = 0.5;
    std::array<std::array<Allpass, 4>, 2> diffusers_;
    // The loss filters of each line; its loop length is the base delay, line delay plus dispersion chain.
    LoopFilterSet<kSpringLines> loopFilters_;
    // Band limits of the output, left in lane 0.
    StereoBiquad outputHighPass_;
    StereoBiquad outputLowPass_;

    GlidingLines<kSpringLines> lineDelays_;
    PairRotations<4> rotation_;

    int32_t tickCounter_ = 0;
    FreezeRamps freeze_;
    EnergyPeak energyPeak_;
    bool wideVectors_ = false;
};

}
