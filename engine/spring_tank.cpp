/*
 * Designs and runs a stereo spring reverb: eight delay lines in a feedback loop, each followed by
 * a chain of allpasses that delays frequencies by different amounts. The free functions turn size,
 * decay and drip into line lengths and loss filters; updateControls applies them to the tank's
 * state at the start of each control period. process cuts its input into runs, and each run
 * diffuses the input, reads the lines through the chains, applies the losses, mixes the output and
 * last writes the feedback. That order matters, because the lines must be read over the whole run
 * before feedBack writes to them.
 */
#include "engine/spring_tank.h"

#include <algorithm>
#include <cmath>

#include "engine/constants.h"
#include "engine/delay_lengths.h"
#include "engine/gains.h"
#include "engine/hadamard.h"
#include "engine/simd.h"

namespace VbDsp {

namespace {

constexpr double kDiffuserMs[2][4] = {{0.53, 0.89, 1.37, 2.11}, {0.59, 0.97, 1.49, 2.29}};
constexpr double kMixA = 1.3660254037844386;  // (sqrt 3 + 1) / 2
constexpr double kMixB = 0.3660254037844386;  // (sqrt 3 - 1) / 2
constexpr double kHadamardScale = 0.35355339059327373;  // 1 / sqrt 8
// The two sign patterns are orthogonal (their products sum to 0), so left and right inputs enter
// the eight lines as independent patterns of equal strength.
constexpr double kLeftSign[kSpringLines] = {1, -1, 1, -1, 1, -1, 1, -1};
constexpr double kRightSign[kSpringLines] = {1, 1, -1, -1, 1, 1, -1, -1};

// Group delay, at w radians per sample, of an allpass with delay m and gain a, less its nominal
// delay m. With m = 6 and a = 0.5 it is 18 - 6 = 12 samples at DC, and 2 - 6 = -4 where cos(m * w)
// = -1.
double excessDelay(double m, double a, double w) {
    return (1.0 - a * a) * m / (1.0 - 2.0 * a * std::cos(m * w) + a * a) - m;
}

}

// At 48 kHz, 48000 / 8600 = 5.58 rounds to 6 samples; the floor of 1 keeps a real delay in the
// allpass at very low rates.
int32_t springAllpassDelay(double fs) { return std::max<int32_t>(static_cast<int32_t>(std::lround(fs / 8600.0)), 1); }

// The multipliers are raised against the already floored decay, so the product of the two is what
// stays at 0.35 s or more. Decay 0.5 with highMult 0.6 would give 0.3 s; highMult becomes 0.7 and
// the band gets 0.35 s.
LoopBands floorSpringBands(const LoopBands& bands) {
    LoopBands s = bands;
    s.decay = std::max(bands.decay, 0.35);
    s.lowMult = std::max(bands.lowMult, 0.35 / s.decay);
    s.highMult = std::max(bands.highMult, 0.35 / s.decay);
    return s;
}

double springDispersionGain(double drip) { return 0.35 + 0.45 * std::clamp(drip, 0.0, 1.0); }

// Size alone gives 0.75 to 1.25, and short decays cap it so that the lines shrink with them. Size
// 1 at decay 0.35 is capped at 1.062, which the rounding below turns into exp(12 / 200) = 1.0618.
// The cap no longer acts above about 0.41 s.
double springLengthScale(double size, double decay) {
    const double d = std::max(decay, 0.35);
    const double s = std::clamp(std::min(0.75 + 0.5 * std::clamp(size, 0.0, 1.0), 3.034327084880064 * d), 0.3, 1.25);
    // 1/200 steps in the log domain, so that small changes of Size or Decay leave the lines in place.
    return std::exp(std::round(200.0 * std::log(s)) / 200.0);
}

// Writes kSpringLines lengths to out. Targets are spaced geometrically from 28 ms towards 58 ms
// times scale, with a small sine ripple that makes the ratios uneven. At 48 kHz and scale 1 they
// lie between 1344 and 2784 samples, and the chain offset is 20 * 6 = 120 samples.
void designSpringLengths(double scale, double fs, int32_t* out) {
    const double chain = kSpringChainLength * springAllpassDelay(fs);
    double targets[kSpringLines], offsets[kSpringLines];
    for (int i = 0; i < kSpringLines; ++i) {
        const double f = std::clamp(i / 7.0 + 0.058571428571428566 * std::sin(1.9 * i + 0.3), 0.0, 1.0);
        targets[i] = std::pow(29.0 / 14.0, f) * 0.028 * fs * scale;
        offsets[i] = chain;
    }
    pickDelayLengths(targets, kSpringLines, out, nullptr, 0, 0.012, 0.06, offsets, 0.03, true);
}

double allpassChainGroupDelay(const LineLoopFilter& filter, double f, double D, double fs) {
    const double w = 2.0 * kPi * f / fs;
    double d = D;
    // D already counts every allpass at its nominal delay, so only the excess is added here;
    // adding full group delays would count the nominal part twice.
    for (int k = 0; k < filter.allpassCount && k < 2; ++k)
        d += excessDelay(filter.allpassDelay[k], filter.allpassGain[k], w);
    if (filter.chainCount > 0) d += filter.chainCount * excessDelay(filter.chainDelay, filter.chainGain, w);
    return d;
}

LineLoopFilter designSpringLineFilter(double lengthSamples, int32_t chainCount, double chainDelay, double chainGain,
                                      const LoopBands& bands, double fs) {
    // The chain fields must be set before lossDb is first called: it captures r by reference and
    // reads them through allpassChainGroupDelay.
    LineLoopFilter r;
    r.chainCount = chainCount;
    r.chainDelay = chainDelay;
    r.chainGain = chainGain;
    const double D = lengthSamples + chainCount * chainDelay;
    // Loss per pass for 60 dB in t seconds, with the pass as long as the loop's group delay at f.
    auto lossDb = [&](double f, double t) {
        // A loop of 2400 samples at 48 kHz takes 50 ms, so a 2 s decay needs -60 * 0.05 / 2 = -1.5
        // dB per pass. The lower bound on t avoids division by zero, and -120 dB bounds the loss.
        return std::max(-60.0 * allpassChainGroupDelay(r, f, D, fs) / (std::max(t, 1e-4) * fs), -120.0);
    };
    r.gainDb = lossDb(1000.0, bands.decay);
    // The shelf values are relative to gainDb, which therefore has to be computed first. Each is
    // measured an octave beyond its corner, where the chain's delay differs from that at 1 kHz.
    r.lowDb = lossDb(bands.lowFreq / 2.0, bands.decay * bands.lowMult) - r.gainDb;
    r.highDb = lossDb(std::min(2.0 * bands.highFreq, 0.45 * fs), bands.decay * bands.highMult) - r.gainDb;
    designLoopShelves(r, bands, fs);
    return r;
}

// Follows the design steps of updateControls without a tank, from the settled whole-sample lengths
// rather than gliding ones. Both output arrays need room for kSpringLines entries.
void springDecayModel(double size, double drip, const LoopBands& bands, double fs, LineLoopFilter* filters,
                      double* baseDelays) {
    const LoopBands floored = floorSpringBands(bands);
    int32_t lengths[kSpringLines];
    designSpringLengths(springLengthScale(size, floored.decay), fs, lengths);
    const int32_t m = springAllpassDelay(fs);
    const double g = springDispersionGain(drip);
    for (int i = 0; i < kSpringLines; ++i) {
        filters[i] = designSpringLineFilter(lengths[i], kSpringChainLength, m, g, floored, fs);
        baseDelays[i] = lengths[i] + kSpringChainLength * m;
    }
}

void SpringTank::prepare(double fs) {
    sampleRate_ = fs > 0.0 ? fs : 48000.0;
    const int32_t m = springAllpassDelay(sampleRate_);
    // The longest target is 58 ms at the top scale of about 1.252, or 72.6 ms, so 78.3 ms leaves
    // room above it.
    for (DelayLine& line : lines_) line.resize(ringSize(0.0783 * sampleRate_, 72));
    // A power of two lets the index wrap with a mask. For m = 6 the loop stops at 16, the first
    // power not below 10; the capacity must exceed m, or a slot would be overwritten before it is
    // read.
    uint32_t capacity = 1;
    while (capacity < static_cast<uint32_t>(m + 4)) capacity <<= 1;
    chainRing_.resize(static_cast<std::size_t>(kSpringChainLength) * capacity * kSpringLines);
    chainMask_ = capacity - 1;
    chainWrite_ = 0;
    for (auto& side : diffusers_)
        for (Allpass& ap : side) ap.ring.resize(ringSize(0.004 * sampleRate_, 6));
    outputHighPass_.setCoefficients(designHighPass(80.0, kButterworthQ, sampleRate_));
    outputLowPass_.setCoefficients(designLowPass(std::min(0.45 * sampleRate_, 4600.0), kButterworthQ, sampleRate_));
    lineDelays_.prepare(sampleRate_);
    freeze_.setRate(sampleRate_);
    // This replaces any earlier setWideVectors choice, so call that after prepare to keep 128-bit
    // runs.
    wideVectors_ = cpuFeatures().avx2;
    lengthsValid_ = false;
    reset();
}

// Clears the sound and filter states but keeps line lengths and coefficients. The freeze ramps
// settle on the current params_, so controls set beforehand apply at once.
void SpringTank::reset() {
    for (DelayLine& line : lines_) line.clear();
    chainRing_.clear();
    chainWrite_ = 0;
    for (auto& side : diffusers_)
        for (Allpass& ap : side) ap.clear();
    loopFilters_.reset();
    outputHighPass_.reset();
    outputLowPass_.reset();
    // A fixed seed: every instance modulates alike, so renders repeat bit for bit.
    rotation_.reset(23063u);
    // A zero counter makes the next sample run updateControls, and snap_ makes that update jump to
    // its targets instead of gliding.
    tickCounter_ = 0;
    freeze_.settle(params_.freeze);
    snap_ = true;
    energyPeak_ = {};
}

void SpringTank::updateControls() {
    const double fs = sampleRate_;
    const bool snapNow = snap_;
    snap_ = false;
    const int32_t m = springAllpassDelay(fs);
    const SlotControls& c = params_;
    const LoopBands bands = floorSpringBands({c.decay, c.lowMult, c.lowFreq, c.highMult, c.highFreq});

    const double scale = springLengthScale(c.size, bands.decay);
    // The exact comparison works because springLengthScale returns stepped values: small control
    // changes give the identical double.
    if (!lengthsValid_ || scale != cachedScale_) {
        std::array<int32_t, kSpringLines> targets{};
        designSpringLengths(scale, fs, targets.data());
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < 4; ++k)
                diffusers_[side][k].delay =
                    std::max<int32_t>(static_cast<int32_t>(std::lround(kDiffuserMs[side][k] * 0.001 * fs)), 1);
        chainDelay_ = m;
        lineDelays_.setTargets(targets, !lengthsValid_);
        cachedScale_ = scale;
        // Real bands are floored at 0.35 s and the diffuser time at 0.001 s, so -1 can never match
        // and forces both to be recomputed below.
        cachedBands_.decay = -1.0;
        diffuserTime_ = -1.0;
        lengthsValid_ = true;
    }
    if (drip_ != cachedDrip_) cachedBands_.decay = -1.0;

    const bool moved = lineDelays_.glide(snapNow);

    const double g = springDispersionGain(drip_);
    // While a line glides its loop length changes every tick, so its losses are redesigned to hold
    // the decay time. The tone correction comes after all lines are set.
    if (moved || !(bands == cachedBands_)) {
        for (int i = 0; i < kSpringLines; ++i) {
            const double delay = lineDelays_.delays()[i];
            loopFilters_.setLine(i, designSpringLineFilter(delay, kSpringChainLength, m, g, bands, fs),
                                delay + kSpringChainLength * m);
        }
        loopFilters_.designToneCorrection(bands, fs);
        cachedDrip_ = drip_;
        cachedBands_ = bands;
    }
    chainGain_ = g;

    const double t = std::max(dampedDecay(bands), 0.001);
    const double limit = 0.45 + 0.25 * std::clamp(c.diffusion, 0.0, 1.0);
    if (t != diffuserTime_ || limit != diffuserLimit_) {
        for (auto& side : diffusers_)
            for (int k = 0; k < 4; ++k) {
                // The first term would make the allpass ring down 120 dB in t, twice as fast as
                // the shortest band. At 48 kHz the 2.29 ms allpass has 110 samples; t = 0.35 s
                // gives about 0.91, so the limit, 0.45 to 0.70, decides. Odd stages get the
                // opposite sign.
                const double gain = std::min(std::pow(10.0, -6.0 * side[k].delay / (fs * t)), limit);
                side[k].gain = (k & 1) ? -gain : gain;
            }
        diffuserTime_ = t;
        diffuserLimit_ = limit;
    }

    rotation_.steer(c.modDepth, c.modRate, tickSeconds(fs), snapNow);
}

namespace {

// The dispersion chains of all lines over a run. An allpass of delay M reads what it wrote M samples before, so the
// samples of a run need not wait for each other on the 20-deep chain: the stages go in groups, each group over the
// whole run with its values held in registers, and consecutive samples overlap in the processor.
// u holds the run sample by sample with the eight lines side by side.
constexpr int kChainGroup = 4;

[[gnu::always_inline]] inline void disperseRun(float* ring, uint32_t mask, uint32_t write, int32_t delay, double gain,
                                               double (*u)[kSpringLines], int32_t m) {
    const std::size_t stride = static_cast<std::size_t>(mask + 1) * kSpringLines;
    const Double4 g = Double4{} + gain;
    for (int s0 = 0; s0 < kSpringChainLength; s0 += kChainGroup, ring += kChainGroup * stride)
        for (int32_t j = 0; j < m; ++j) {
            // j - delay may be negative; unsigned wrap and the mask still find the right slot.
            // With write 0, j 0, delay 6 and 16 slots it is slot 10. Once j reaches delay, the
            // slot read was filled earlier in this same run.
            const std::size_t readAt = ((write + static_cast<uint32_t>(j - delay)) & mask) * kSpringLines;
            const std::size_t writeAt = ((write + static_cast<uint32_t>(j)) & mask) * kSpringLines;
            Double4 x[2];
            __builtin_memcpy(x, u[j], sizeof x);
#pragma GCC unroll 20
            for (int s = 0; s < kChainGroup; ++s)
#pragma GCC unroll 2
                for (int h = 0; h < 2; ++h) {
                    Float4 r;
                    __builtin_memcpy(&r, ring + s * stride + readAt + 4 * h, sizeof r);
                    // One stored value per allpass is enough: y = old - g * x, and x + g * y goes
                    // into the ring. x must be replaced by y only after that store, since y is the
                    // next stage's input.
                    const Double4 y = __builtin_convertvector(r, Double4) - g * x[h];
                    const Float4 w = __builtin_convertvector(x[h] + g * y, Float4);
                    __builtin_memcpy(ring + s * stride + writeAt + 4 * h, &w, sizeof w);
                    x[h] = y;
                }
            __builtin_memcpy(u[j], x, sizeof x);
        }
}

// Loop filters A then B of every line over a run, W lines per vector, states held across the run; frozen, they are
// bypassed. u and o hold the run sample by sample with the eight lines side by side.
template <int W>
[[gnu::always_inline]] inline void filterLoops(BiquadBank<kSpringLines>& low, BiquadBank<kSpringLines>& high,
                                               const double* frozen, const double (*u)[kSpringLines], int32_t m,
                                               double (*o)[kSpringLines]) {
    using V = typename DoubleVector<W>::type;
    constexpr int kVectors = kSpringLines / W;
    // Coefficients and states are copied to locals for the run; only the states change, so only z1
    // and z2 are written back at the end.
    V b0[2][kVectors], b1[2][kVectors], b2[2][kVectors], a1[2][kVectors], a2[2][kVectors], z1[2][kVectors],
        z2[2][kVectors];
    BiquadBank<kSpringLines>* banks[2] = {&low, &high};
    for (int f = 0; f < 2; ++f)
        for (int v = 0; v < kVectors; ++v) {
            const BiquadBank<kSpringLines>& q = *banks[f];
            __builtin_memcpy(&b0[f][v], &q.b0[v * W], sizeof(V));
            __builtin_memcpy(&b1[f][v], &q.b1[v * W], sizeof(V));
            __builtin_memcpy(&b2[f][v], &q.b2[v * W], sizeof(V));
            __builtin_memcpy(&a1[f][v], &q.a1[v * W], sizeof(V));
            __builtin_memcpy(&a2[f][v], &q.a2[v * W], sizeof(V));
            __builtin_memcpy(&z1[f][v], &q.z1[v * W], sizeof(V));
            __builtin_memcpy(&z2[f][v], &q.z2[v * W], sizeof(V));
        }
    for (int32_t j = 0; j < m; ++j) {
        const V e = V{} + frozen[j];
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            V x, y;
            __builtin_memcpy(&x, &u[j][v * W], sizeof x);
            y = x;
            biquadStep(y, b0[0][v], b1[0][v], b2[0][v], a1[0][v], a2[0][v], z1[0][v], z2[0][v]);
            biquadStep(y, b0[1][v], b1[1][v], b2[1][v], a1[1][v], a2[1][v], z1[1][v], z2[1][v]);
            // Crossfades from filtered to unfiltered signal: e = 0 keeps the losses, e = 1 passes
            // x. The filters run in either case, so their states are current when a freeze ends.
            const V r = y + e * (x - y);
            __builtin_memcpy(&o[j][v * W], &r, sizeof r);
        }
    }
    for (int f = 0; f < 2; ++f)
        for (int v = 0; v < kVectors; ++v) {
            __builtin_memcpy(&banks[f]->z1[v * W], &z1[f][v], sizeof(V));
            __builtin_memcpy(&banks[f]->z2[v * W], &z2[f][v], sizeof(V));
        }
}

}

// Run stages. Each is inlined into both vector paths, so every path keeps the steps it always took.

// Freeze ramps and the input diffusers: the frozen share of each sample and the diffused inputs.
[[gnu::always_inline]] inline void SpringTank::diffuseInputs(const double* inL, const double* inR, int32_t m,
                                                             double* frozen, double* dl, double* dr) {
    // Stepped in a copy, which the stores to the run cannot alias.
    FreezeRamps ramps = freeze_;
    const bool freeze = params_.freeze;
    for (int32_t j = 0; j < m; ++j) {
        ramps.step(freeze);
        frozen[j] = ramps.frozenShare;
        dl[j] = ramps.inputGain * inL[j];
        dr[j] = ramps.inputGain * inR[j];
    }
    freeze_ = ramps;
    for (Allpass& ap : diffusers_[0]) ap.processBlock(dl, m);
    for (Allpass& ap : diffusers_[1]) ap.processBlock(dr, m);
}

// Line reads across the run that starts t0 samples into the control period, then the dispersion chains.
[[gnu::always_inline]] inline void SpringTank::readLines(int32_t t0, int32_t m, double (*u)[kSpringLines]) {
    for (int i = 0; i < kSpringLines; ++i) {
        const DelayLine& line = lines_[i];
        // Nothing is written to the lines until feedBack, so each read passes j, its place in the
        // run, to stand in for the samples not yet stored.
        if (lineDelays_.fractional(i)) {
            for (int32_t j = 0; j < m; ++j) u[j][i] = lagrangeRead(line, lineDelays_.position(i, t0 + j + 1), j);
        } else {
            const int32_t whole = lineDelays_.whole(i);
            for (int32_t j = 0; j < m; ++j) u[j][i] = line.readAhead(whole, j);
        }
    }
    disperseRun(chainRing_.data(), chainMask_, chainWrite_, chainDelay_, chainGain_, u, m);
    // disperseRun needs the run's start index for every stage group, so the index advances only
    // after the whole chain is done.
    chainWrite_ = (chainWrite_ + static_cast<uint32_t>(m)) & chainMask_;
}

// The output mix of the line pairs' differences, band-limited.
[[gnu::always_inline]] inline void SpringTank::mixOutputs(const double (*o)[kSpringLines], int32_t m, double* outL,
                                                          double* outR) {
    alignas(32) double left[kEngineBlock], right[kEngineBlock];
    for (int32_t j = 0; j < m; ++j) {
        const double* x = o[j];
        const double d0 = x[0] - x[1], d1 = x[2] - x[3], d2 = x[4] - x[5], d3 = x[6] - x[7];
        // Since kMixA² + kMixB² = 2, the scaled weights over the eight lines have a square sum of
        // 1 on each side, and the left and right weights are orthogonal.
        left[j] = kHadamardScale * (kMixA * d0 - kMixB * d1 + kMixB * d2 - kMixA * d3);
        right[j] = kHadamardScale * (kMixB * d0 + kMixA * d1 - kMixA * d2 - kMixB * d3);
    }
    stereoCascade(outputHighPass_, outputLowPass_, left, right, m);
    for (int32_t j = 0; j < m; ++j) {
        outL[j] = 1.5 * left[j];
        outR[j] = 1.5 * right[j];
    }
}

// Rotation, Hadamard feedback and the line inputs, line by line for the writes.
[[gnu::always_inline]] inline void SpringTank::feedBack(double (*o)[kSpringLines], const double* dl,
                                                        const double* dr, int32_t m) {
    alignas(32) double w[kSpringLines][kEngineBlock];
    for (int32_t j = 0; j < m; ++j) {
        double* x = o[j];
        for (int p = 0; p < 4; ++p) {
            // Lines are paired from the outside in: 0 with 7, 1 with 6, 2 with 5, 3 with 4. The
            // rotation keeps each pair's energy. Its angle then moves on by one step per sample,
            // using the old c and s for both updates.
            const double a = x[p], b = x[7 - p];
            const double c = rotation_.cosine[p], s = rotation_.sine[p];
            x[p] = a * c - b * s;
            x[7 - p] = b * c + a * s;
            rotation_.cosine[p] = c * rotation_.stepCosine[p] - s * rotation_.stepSine[p];
            rotation_.sine[p] = s * rotation_.stepCosine[p] + c * rotation_.stepSine[p];
        }
        hadamard8(x);
        double energy = 0.0;
        for (int i = 0; i < kSpringLines; ++i) {
            const double h = x[i] * kHadamardScale;
            // Energy is taken before the new input is added, so it measures what circulates in the
            // loop.
            energy += h * h;
            w[i][j] = h + kLeftSign[i] * dl[j] + kRightSign[i] * dr[j];
        }
        energyPeak_.add(energy);
    }
    for (int i = 0; i < kSpringLines; ++i) lines_[i].writeSpan(w[i], m);
}

template <int W>
[[gnu::always_inline]] inline int32_t SpringTank::run(const double* inL, const double* inR, int32_t n, double* outL,
                                                      double* outR) {
    if (tickCounter_ == 0) updateControls();
    const int32_t t0 = tickCounter_;
    // updateControls has to come first, as it may change the run limit. A run never crosses a
    // control period, so the counter reaches kEngineBlock exactly and wraps to 0 for the next
    // update.
    const int32_t m = std::min({n, kEngineBlock - t0, lineDelays_.runLimit()});
    tickCounter_ = (t0 + m) % kEngineBlock;

    alignas(32) double frozen[kEngineBlock], dl[kEngineBlock], dr[kEngineBlock];
    diffuseInputs(inL, inR, m, frozen, dl, dr);
    // Sample by sample, the eight lines side by side.
    alignas(32) double u[kEngineBlock][kSpringLines];
    readLines(t0, m, u);
    alignas(32) double o[kEngineBlock][kSpringLines];
    filterLoops<W>(loopFilters_.lowShelves(), loopFilters_.highShelves(), frozen, u, m, o);
    // All input of the run was copied into dl and dr before this first write to the outputs, so an
    // output may share its buffer with an input.
    mixOutputs(o, m, outL, outR);
    feedBack(o, dl, dr, m);
    return m;
}

// The AVX2 target applies to the stages inlined here, so this may be called only on a processor
// that has it; wideVectors_ guards the call.
__attribute__((target("avx2"))) int32_t SpringTank::runWide(const double* inL, const double* inR, int32_t n,
                                                            double* outL, double* outR) {
    return run<4>(inL, inR, n, outL, outR);
}

int32_t SpringTank::runNarrow(const double* inL, const double* inR, int32_t n, double* outL, double* outR) {
    return run<2>(inL, inR, n, outL, outR);
}

// A run may take fewer samples than offered and returns its count, by which all four pointers
// advance.
void SpringTank::process(const double* inL, const double* inR, int32_t n, double* outL, double* outR) {
    for (int32_t j = 0; j < n;)
        j += wideVectors_ ? runWide(inL + j, inR + j, n - j, outL + j, outR + j)
                         : runNarrow(inL + j, inR + j, n - j, outL + j, outR + j);
}

}
