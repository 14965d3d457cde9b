/*
 * Runs a 16-line feedback delay network in short runs, each split in two so that outside feeds can
 * depend on the run's own outputs. beginBlockRun reads the lines, damps them, sums the outputs and
 * leaves the rotated, Hadamard-mixed feedback in run members; endBlockRun adds the diffused input
 * and the feeds to it and writes the lines. The two must alternate, since the second reads the
 * length, gains and feedback the first stored. Controls are taken up in update, which runs when
 * tickCounter_ is zero and redesigns only what its cached inputs show to be stale. The free design
 * functions turn a tank type, size and decay into line lengths, allpass gains and filters.
 */
#include "engine/fdn_tank.h"

#include <cmath>

#include "engine/delay_lengths.h"
#include "engine/gains.h"
#include "engine/simd.h"

namespace VbDsp {

namespace {

// Entries in these four tables must be +1 or -1: endBlockRun only compares them and tests whether
// they are positive, so any other magnitude would be lost.
constexpr std::array<double, kFdnLines> kLeftInputSigns = {1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1};
constexpr std::array<double, kFdnLines> kRightInputSigns = {1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, -1, -1, 1, -1, 1};
constexpr std::array<double, kFdnLines> kLeftFeedSigns = {1, 1, -1, -1, 1, 1, -1, -1, -1, -1, 1, 1, -1, -1, 1, 1};
constexpr std::array<double, kFdnLines> kRightFeedSigns = {1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 1, 1, 1};
// Left and right output signs of each line.
alignas(16) constexpr std::array<std::array<double, 2>, kFdnLines> kOutputSigns = {{
    {1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {-1, 1}, {-1, -1}, {1, 1}, {1, -1},
    {1, -1}, {1, 1}, {-1, -1}, {-1, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1},
}};

const FdnTankType& tankTypeOf(TankType type) {
    // An out-of-range value falls to the nearest row, so 7 reads row 3 and -1 reads row 0, and the
    // table is never indexed outside its bounds.
    return kFdnTankTypeTable[static_cast<size_t>(std::clamp(static_cast<int32_t>(type), 0, kFdnTankTypes - 1))];
}

// The damping biquads of all lines over a run, W lines per vector and two vectors interleaved so that their
// recursions overlap, states held across the run; the same steps as Biquad::tick on every line.
template <int W>
[[gnu::always_inline]] inline void dampLines(BiquadBank<kFdnLines>& lo, BiquadBank<kFdnLines>& hi,
                                             const double (*a)[kFdnLines], double (*o)[kFdnLines], int32_t m) {
    using V = typename DoubleVector<W>::type;
    // The step of 2 * W must divide kFdnLines: W = 4 takes two passes of 8 lines, W = 2 takes four
    // passes of 4.
    for (int k = 0; k < kFdnLines; k += 2 * W) {
        // Coefficients and states are held in locals for the whole run; b, a and lz belong to the
        // low shelf, c, d and hz to the high shelf.
        V b0[2], b1[2], b2[2], a1[2], a2[2], c0[2], c1[2], c2[2], d1[2], d2[2], lz1[2], lz2[2], hz1[2], hz2[2];
        for (int h = 0; h < 2; ++h) {
            const int i = k + h * W;
            __builtin_memcpy(&b0[h], &lo.b0[i], sizeof(V));
            __builtin_memcpy(&b1[h], &lo.b1[i], sizeof(V));
            __builtin_memcpy(&b2[h], &lo.b2[i], sizeof(V));
            __builtin_memcpy(&a1[h], &lo.a1[i], sizeof(V));
            __builtin_memcpy(&a2[h], &lo.a2[i], sizeof(V));
            __builtin_memcpy(&c0[h], &hi.b0[i], sizeof(V));
            __builtin_memcpy(&c1[h], &hi.b1[i], sizeof(V));
            __builtin_memcpy(&c2[h], &hi.b2[i], sizeof(V));
            __builtin_memcpy(&d1[h], &hi.a1[i], sizeof(V));
            __builtin_memcpy(&d2[h], &hi.a2[i], sizeof(V));
            __builtin_memcpy(&lz1[h], &lo.z1[i], sizeof(V));
            __builtin_memcpy(&lz2[h], &lo.z2[i], sizeof(V));
            __builtin_memcpy(&hz1[h], &hi.z1[i], sizeof(V));
            __builtin_memcpy(&hz2[h], &hi.z2[i], sizeof(V));
        }
        for (int32_t j = 0; j < m; ++j)
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                V x;
                __builtin_memcpy(&x, &a[j][k + h * W], sizeof(V));
                // x is filtered in place, so the low shelf's output is the high shelf's input.
                biquadStep(x, b0[h], b1[h], b2[h], a1[h], a2[h], lz1[h], lz2[h]);
                biquadStep(x, c0[h], c1[h], c2[h], d1[h], d2[h], hz1[h], hz2[h]);
                __builtin_memcpy(&o[j][k + h * W], &x, sizeof(V));
            }
        // Only the states go back to the banks. Without this the next run would restart the
        // filters from old states and click.
        for (int h = 0; h < 2; ++h) {
            const int i = k + h * W;
            __builtin_memcpy(&lo.z1[i], &lz1[h], sizeof(V));
            __builtin_memcpy(&lo.z2[i], &lz2[h], sizeof(V));
            __builtin_memcpy(&hi.z1[i], &hz1[h], sizeof(V));
            __builtin_memcpy(&hi.z2[i], &hz2[h], sizeof(V));
        }
    }
}

}

double fdnLengthScale(TankType type, double size, double decay) {
    const FdnTankType& t = tankTypeOf(type);
    // Logarithmic mean of the shortest and longest line, which is the average of lengths spread
    // evenly in ratio between them. Hall gives 80 / ln(110 / 30), about 61.6 ms.
    const double m = (t.lineMaxMs - t.lineMinMs) / std::log(t.lineMaxMs / t.lineMinMs);
    const double a = 125.0 * decay / m;
    const double b = 0.75 + 0.5 * std::clamp(size, 0.0, 1.0);
    // The smaller of the decay and size limits wins, so a short decay shortens the lines whatever
    // the size. Hall with decay 0.2 and size 0.5 has a = 0.406 and b = 1.0, so f = 0.406. The
    // lower bound also keeps the logarithm finite when decay is 0.
    const double f = std::clamp(std::min(a, b), 0.3, 1.25);
    // Steps are about 0.5 % wide, so 0.406 becomes exp(-180 / 200) = 0.4066. Rounding happens
    // after the clamp, so the largest result is exp(45 / 200), about 1.252, slightly over 1.25;
    // the spare room in prepare's rings has to cover that.
    return std::exp(std::round(200.0 * std::log(f)) / 200.0);
}

FdnLengths designFdnLineLengths(TankType type, double scale, double fs) {
    const FdnTankType& t = tankTypeOf(type);
    std::array<double, kFdnLines> lineTargets{};
    std::array<double, kFdnLines> allpassTargets{};
    for (int i = 0; i < kFdnLines; ++i) {
        // Even steps of 1/15 plus a small sine offset that keeps the length ratios from being
        // uniform. The offset stays under half a step, so targets still rise with i; the clamp
        // holds them within the type's range.
        const double p = std::clamp(i / 15.0 + 0.024666666666666667 * std::sin(2.3 * i + 0.7), 0.0, 1.0);
        lineTargets[i] = t.lineMinMs * std::pow(t.lineMaxMs / t.lineMinMs, p) * scale * fs / 1000.0;
        // 7 and 16 share no factor, so each sixteenth of the range is used once while neighbouring
        // lines land far apart: i = 0, 1, 2 take slots 0, 7, 14. The 1/32 centres q in its slot.
        const double q = ((7 * i) % 16) / 16.0 + 1.0 / 32.0;
        // The scale is left out on purpose of the formula: allpass targets depend on type and
        // sample rate only, and stay put when size or decay changes.
        allpassTargets[i] = t.allpassMinMs * std::pow(t.allpassMaxMs / t.allpassMinMs, q) * fs / 1000.0;
    }
    FdnLengths out;
    // The allpasses must be picked before the lines, because the second call takes their lengths
    // both as integers and as per-line offsets.
    pickDelayLengths(allpassTargets.data(), kFdnLines, out.allpasses.data(), nullptr, 0, 0.012, 0.06, nullptr, 0.0,
                     false);
    std::array<double, kFdnLines> offsets{};
    for (int i = 0; i < kFdnLines; ++i) offsets[i] = out.allpasses[i];
    pickDelayLengths(lineTargets.data(), kFdnLines, out.lines.data(), out.allpasses.data(), kFdnLines, 0.012, 0.06,
                     offsets.data(), 0.03, true);
    return out;
}

double fdnLineAllpassGain(TankType type, double diffusion, int line) {
    const double h = type == TankType::kHall ? 0.25 : 0.2;
    const double g = h + (0.35 - h) * diffusion;
    return (line & 1) ? -g : g;
}

LineLoopFilter designFdnLineFilter(double lineDelay, int32_t allpassLength, double allpassGain, const LoopBands& bands,
                                   double fs) {
    LineLoopFilter f = designLineLoopFilter(lineDelay + allpassLength, bands, fs);
    f.allpassCount = 1;
    f.allpassDelay[0] = allpassLength;
    f.allpassGain[0] = allpassGain;
    return f;
}

void FdnTank::prepare(double fs) {
    // A zero, negative or NaN rate fails the comparison and falls back to 48 kHz, so the ring
    // sizes below stay usable.
    sampleRate_ = fs > 0.0 ? fs : 48000.0;
    // Hall's longest line, 110 ms at the largest length scale 1.25, with 8 % to spare; 72 samples cover the
    // interpolated read.
    for (auto& l : lines_) l.resize(ringSize(0.1485 * sampleRate_, 72));
    // The longest allpass or input diffuser (under 6 ms) with the same 8 % to spare.
    const uint32_t apSize = ringSize(0.00648 * sampleRate_, 6);
    for (auto& a : lineAllpasses_) a.ring.resize(apSize);
    for (auto& chain : inputDiffusers_)
        for (auto& a : chain) a.ring.resize(apSize);
    lineDelays_.prepare(sampleRate_);
    freeze_.setRate(sampleRate_);
    // This overwrites an earlier setWideVectors choice, so a caller that wants the narrow path has
    // to ask for it after prepare.
    wideVectors_ = cpuFeatures().avx2;
    // Lengths in samples depend on the rate, so the next update must design them again even if
    // type, size and decay are unchanged.
    lengthsValid_ = false;
    reset();
}

// Clears the sounding state but keeps the designed lengths, gains and their caches, so a reset
// alone does not force a new design.
void FdnTank::reset() {
    for (auto& l : lines_) l.clear();
    for (auto& a : lineAllpasses_) a.clear();
    for (auto& chain : inputDiffusers_)
        for (auto& a : chain) a.clear();
    loopFilters_.reset();
    // Fixed seeds: every instance modulates alike, so renders repeat bit for bit.
    rotation_.reset(5350327u);
    // Zero makes the next run start with a control update, so current controls apply from its
    // first sample.
    tickCounter_ = 0;
    freeze_.settle(params_.freeze);
    firstUpdate_ = true;
    energyPeak_ = {};
}

// Only marks the lengths as stale; the design work waits for the next control update, and the old
// lengths keep sounding until then. Setting the current type again changes nothing.
void FdnTank::setType(TankType type) {
    if (type != tankType_ || !lengthsValid_) {
        tankType_ = type;
        lengthsValid_ = false;
    }
}

void FdnTank::update() {
    const double fs = sampleRate_;
    const bool u = firstUpdate_;
    firstUpdate_ = false;

    // Spares the logarithms and exponential while nothing moved. The type belongs to the key
    // because its line range enters the scale; the initial -1 values match no tank type, so the
    // first update computes.
    if (!(scaleInputs_ == std::array<double, 3>{static_cast<double>(tankType_), params_.size, params_.decay})) {
        scaleInputs_ = {static_cast<double>(tankType_), params_.size, params_.decay};
        lengthScale_ = fdnLengthScale(tankType_, params_.size, params_.decay);
    }
    // Exact comparison works because the scale is quantised: a slowly moving size redesigns the
    // lengths only when it crosses one of the 0.5 % steps.
    if (!lengthsValid_ || lengthScale_ != cachedScale_) designLengths(lengthScale_);

    const double d = std::clamp(params_.diffusion, 0.0, 1.0);
    // The loop filters record the allpass gains, which follow diffusion, so a new diffusion has to
    // make the cached bands compare unequal and trigger their redesign below.
    if (d != cachedDiffusion_) cachedBands_.decay = -1.0;
    lineDelays_.glide(u);
    // Landing on the target counts as a move too, so the filters follow the final length.
    const bool moved = lineDelays_.changed();
    // Must come before designLoopFilters, which reads these gains back from the allpasses.
    for (int i = 0; i < kFdnLines; ++i) lineAllpasses_[i].gain = fdnLineAllpassGain(tankType_, d, i);
    const LoopBands bands{params_.decay, params_.lowMult, params_.lowFreq, params_.highMult, params_.highFreq};
    if (moved || !(bands == cachedBands_)) designLoopFilters(bands, d);
    refreshDiffuserGains(d);

    rotation_.steer(params_.modDepth, params_.modRate, tickSeconds(fs), u);
}

void FdnTank::designLengths(double scale) {
    const double fs = sampleRate_;
    const FdnTankType& type = tankTypeOf(tankType_);
    const FdnLengths lengths = designFdnLineLengths(tankType_, scale, fs);
    allpassLengths_ = lengths.allpasses;
    for (int i = 0; i < kFdnLines; ++i) lineAllpasses_[i].delay = allpassLengths_[i];
    diffuserCount_ = type.diffuserCount;
    for (int i = 0; i < kFdnMaxDiffusers; ++i) {
        // Rooms, halls and chambers have 0 ms in their last two slots, so the floor of 1 keeps
        // those delays valid although the slots are not run. Room's first left entry, 1.29 ms at
        // 48 kHz, is 61.92 and rounds to 62.
        inputDiffusers_[0][i].delay = std::max(1L, std::lround(type.leftDiffuserMs[i] * fs / 1000.0));
        inputDiffusers_[1][i].delay = std::max(1L, std::lround(type.rightDiffuserMs[i] * fs / 1000.0));
    }
    outputGain_ = type.outputGain;
    // New diffuser delays need new gains, yet the gain cache is keyed on k and decay alone; -1
    // matches no k from the table and forces the refresh later in the same update.
    cachedDiffuserGain_ = -1.0;
    // The flag is true for the first design after prepare or a type change, and false for a mere
    // change of scale. It has to be read before lengthsValid_ is set below.
    lineDelays_.setTargets(lengths.lines, !lengthsValid_);
    cachedScale_ = scale;
    cachedBands_.decay = -1.0;
    lengthsValid_ = true;
}

void FdnTank::designLoopFilters(const LoopBands& bands, double diffusion) {
    const double fs = sampleRate_;
    for (int i = 0; i < kFdnLines; ++i) {
        // Takes the delay as it is now, possibly in mid-glide, not the target, so the damping
        // keeps matching the loop while its length moves.
        const double delay = lineDelays_.delays()[i];
        loopFilters_.setLine(i, designFdnLineFilter(delay, allpassLengths_[i], lineAllpasses_[i].gain, bands, fs),
                            delay + allpassLengths_[i]);
    }
    loopFilters_.designToneCorrection(bands, fs);
    cachedBands_ = bands;
    cachedDiffusion_ = diffusion;
}

void FdnTank::refreshDiffuserGains(double diffusion) {
    const FdnTankType& type = tankTypeOf(tankType_);
    const double k = type.diffuserGain0 + (type.diffuserGain1 - type.diffuserGain0) * diffusion;
    // The floor keeps the division below finite when the decay is zero.
    const double l = std::max(0.001, dampedDecay(params_));
    if (k == cachedDiffuserGain_ && l == cachedDiffuserDecay_) return;
    for (auto& chain : inputDiffusers_)
        for (int i = 0; i < kFdnMaxDiffusers; ++i) {
            // The gain is capped so that a short decay is not outlasted by the diffusers' own
            // ringing. A 230-sample delay at 48 kHz with l = 0.2 gives 10^(-0.14375), about 0.718,
            // below a k of 0.78; with l = 2 it gives 0.967 and k applies.
            const double g = std::min(std::pow(10.0, -6.0 * chain[i].delay / (l * sampleRate_)), k);
            chain[i].gain = (i & 1) ? -g : g;
        }
    cachedDiffuserGain_ = k;
    cachedDiffuserDecay_ = l;
}

// Run stages. Each is inlined into both vector paths, so every path keeps the steps it always took.

[[gnu::always_inline]] inline void FdnTank::rampInputs(const double* inL, const double* inR, int32_t m,
                                                      double* frozen) {
    double* g = runInputGain_.data();
    double* dl = runDiffusedL_.data();
    double* dr = runDiffusedR_.data();
    // The comparisons are exact, so a ramp still a hair away from its end takes the stepping path
    // until it lands.
    if (!params_.freeze && freeze_.frozenShare == 0.0 && freeze_.inputGain == 1.0) {
        // Settled: the ramps would leave both values where they are.
        for (int32_t j = 0; j < m; ++j) {
            frozen[j] = 0.0;
            g[j] = 1.0;
            dl[j] = inL[j] * 1.0;
            dr[j] = inR[j] * 1.0;
        }
    } else {
        // Stepped in a copy, which the stores to the run cannot alias.
        FreezeRamps ramps = freeze_;
        const bool freeze = params_.freeze;
        for (int32_t j = 0; j < m; ++j) {
            ramps.step(freeze);
            frozen[j] = ramps.frozenShare;
            // Kept for each sample because endBlockRun scales the feeds with the same gain later.
            g[j] = ramps.inputGain;
            dl[j] = inL[j] * ramps.inputGain;
            dr[j] = inR[j] * ramps.inputGain;
        }
        freeze_ = ramps;
    }
    // The gain is applied ahead of the diffusers, so what they already hold still runs out into
    // the lines while a freeze fades the input.
    for (int i = 0; i < diffuserCount_; ++i) {
        inputDiffusers_[0][i].processBlock(dl, m);
        inputDiffusers_[1][i].processBlock(dr, m);
    }
}

// Line reads and line allpasses, line by line across the run that starts t0 samples into the control period.
[[gnu::always_inline]] inline void FdnTank::readLines(int32_t t0, int32_t m, double (*line)[kEngineBlock]) {
    for (int k = 0; k < kFdnLines; ++k) {
        const int32_t whole = lineDelays_.whole(k);
        // While a delay is fractional each sample gets its own interpolated position, with t0 + j
        // + 1 counted from the start of the control period. j is passed along because nothing is
        // written to the ring until the run ends.
        if (lineDelays_.fractional(k)) {
            for (int32_t j = 0; j < m; ++j)
                line[k][j] = lagrangeRead(lines_[k], lineDelays_.position(k, t0 + j + 1), j);
            lineAllpasses_[k].processBlock(line[k], m);
        } else if (const float* span = lines_[k].spanPointer(whole, m)) {
            // When the whole run lies in one piece in the ring, the allpass reads it there
            // directly and the copy is saved.
            lineAllpasses_[k].processBlock(line[k], m, span);
        } else {
            // No single span was available, so the samples are copied out first and then filtered
            // in place.
            lines_[k].readSpan(whole, m, line[k]);
            lineAllpasses_[k].processBlock(line[k], m);
        }
        lines_[k].prefetchSpan(whole, m);
    }
}

namespace {

// Line by line to sample by sample, two by two; odd runs carry one padding sample.
[[gnu::always_inline]] inline void transposeToSamples(double (*line)[kEngineBlock], int32_t m,
                                                      double (*a)[kFdnLines]) {
    // The padding is written at index m, which is inside the row only if kEngineBlock is even, as
    // an odd m is then at most kEngineBlock - 1.
    if (m & 1)
        for (int k = 0; k < kFdnLines; ++k) line[k][m] = 0.0;
    for (int32_t j = 0; j < m; j += 2)
        for (int k = 0; k < kFdnLines; k += 2) {
            Double2 p = load2(&line[k][j]), q = load2(&line[k + 1][j]);
            // p starts as samples j and j + 1 of line k, q as those of line k + 1; afterwards p
            // holds both lines at j and q both at j + 1.
            transpose2(p, q);
            store2(&a[j][k], p);
            store2(&a[j + 1][k], q);
        }
}

// Sample by sample back to line by line over the pairs of the run; odd runs carry one padding sample.
[[gnu::always_inline]] inline void transposeToLines(double (*o)[kFdnLines], int32_t m, int32_t pairs,
                                                    double (*y)[kEngineBlock]) {
    // dampLines fills m rows only, so row m would otherwise be read uninitialised. With m = 5
    // there are 3 pairs, covering rows 0 to 5.
    if (m & 1) std::fill(o[m], o[m] + kFdnLines, 0.0);
    for (int32_t j = 0; j < 2 * pairs; j += 2)
        for (int k = 0; k < kFdnLines; k += 2) {
            Double2 p = load2(&o[j][k]), q = load2(&o[j + 1][k]);
            transpose2(p, q);
            store2(&y[k][j], p);
            store2(&y[k + 1][j], q);
        }
}

// Frozen, the damping is bypassed.
[[gnu::always_inline]] inline void bypassDampingWhenFrozen(const double* frozen, const double (*line)[kEngineBlock],
                                                           int32_t m, double (*y)[kEngineBlock]) {
    // A share between 0 and 1 blends from the damped to the undamped signal. The filters run
    // regardless, so their states are current when the freeze ends.
    for (int32_t j = 0; j < m; ++j)
        if (frozen[j] != 0.0)
            for (int k = 0; k < kFdnLines; ++k) y[k][j] = y[k][j] + (line[k][j] - y[k][j]) * frozen[j];
}

// The output signs are +-1, so each sum is a chain of additions and subtractions in line order.
[[gnu::always_inline]] inline void sumOutputs(const double (*y)[kEngineBlock], int32_t m, int32_t pairs,
                                              double outputGain, double* outL, double* outR) {
    for (int32_t j = 0; j < 2 * pairs; j += 2) {
        Double2 sl{}, sr{};
#pragma GCC unroll 16
        for (int k = 0; k < kFdnLines; ++k) {
            const Double2 v = load2(&y[k][j]);
            sl = addOrSubtract(sl, v, kOutputSigns[k][0] > 0);
            sr = addOrSubtract(sr, v, kOutputSigns[k][1] > 0);
        }
        // 0.25 is 1 / sqrt(16), which keeps the level of a sum of 16 unrelated lines equal to that
        // of one line.
        const Double2 gain = splat2(outputGain * 0.25);
        const Double2 l = gain * sl, r = gain * sr;
        outL[j] = l[0];
        outR[j] = r[0];
        // The caller's buffers need hold only m samples, so the padding half of an odd run must
        // not be stored; tick passes pointers to single doubles.
        if (j + 1 < m) {
            outL[j + 1] = l[1];
            outR[j + 1] = r[1];
        }
    }
}

// Hadamard transform, the same butterflies as hadamard16: the first three stages within each half, then the
// last across the halves with the 0.25 scale.
[[gnu::always_inline]] inline void hadamardFeedback(double (*y)[kEngineBlock], int32_t pairs,
                                                    std::array<std::array<double, kEngineBlock>, kFdnLines>& h) {
    auto butterflies8 = [&](double (*rows)[kEngineBlock], int32_t j) {
        Double2 v[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) v[k] = load2(&rows[k][j]);
#pragma GCC unroll 3
        // The spans 1, 2 and 4 pair rows 0-1, then 0-2, then 0-4, and so on. Results go back into
        // y, so y no longer holds line signals afterwards and the outputs must have been summed
        // before.
        for (int s = 1; s < 8; s <<= 1)
#pragma GCC unroll 4
            for (int i = 0; i < 8; i += 2 * s)
#pragma GCC unroll 4
                for (int k = i; k < i + s; ++k) {
                    const Double2 e = v[k], f = v[k + s];
                    v[k] = e + f;
                    v[k + s] = e - f;
                }
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) store2(&rows[k][j], v[k]);
    };
    const Double2 quarter = splat2(0.25);
    for (int32_t j = 0; j < 2 * pairs; j += 2) {
        butterflies8(y, j);
        butterflies8(y + 8, j);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const Double2 e = load2(&y[k][j]), f = load2(&y[k + 8][j]);
            store2(&h[k][j], (e + f) * quarter);
            store2(&h[k + 8][j], (e - f) * quarter);
        }
    }
}

}

// Rotation of each sample in the run, advancing sample by sample; then line p against line 15 - p.
[[gnu::always_inline]] inline void FdnTank::rotatePairs(int32_t m, int32_t pairs, double (*y)[kEngineBlock]) {
    alignas(16) double rc[kFdnPairs][kEngineBlock], rs[kFdnPairs][kEngineBlock];
    Double2 c[4], s[4], sc[4], ss[4];
    for (int q = 0; q < 4; ++q) {
        c[q] = load2(rotation_.cosine.data() + 2 * q);
        s[q] = load2(rotation_.sine.data() + 2 * q);
        sc[q] = load2(rotation_.stepCosine.data() + 2 * q);
        ss[q] = load2(rotation_.stepSine.data() + 2 * q);
    }
    // The angles are laid out per sample first, so that the second loop can work on two samples at
    // a time.
    for (int32_t j = 0; j < 2 * pairs; ++j) {
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            storeLow(&rc[2 * q][j], c[q]);
            storeHigh(&rc[2 * q + 1][j], c[q]);
            storeLow(&rs[2 * q][j], s[q]);
            storeHigh(&rs[2 * q + 1][j], s[q]);
        }
        // In an odd run the padding sample gets an angle but does not advance the rotation. With m
        // = 5, six angles are stored and five steps taken, so the motion does not depend on how
        // runs are cut.
        if (j == m) break;
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            // Angle addition: the current angle advances by the step angle. The new cosine waits
            // in c1 because the sine still needs the old one.
            const Double2 c1 = c[q] * sc[q] - s[q] * ss[q];
            s[q] = s[q] * sc[q] + c[q] * ss[q];
            c[q] = c1;
        }
    }
    for (int q = 0; q < 4; ++q) {
        store2(rotation_.cosine.data() + 2 * q, c[q]);
        store2(rotation_.sine.data() + 2 * q, s[q]);
    }
    for (int p = 0; p < kFdnPairs; ++p)
        for (int32_t j = 0; j < 2 * pairs; j += 2) {
            // An orthogonal rotation of the two lines keeps their joint energy, so the modulation
            // does not alter the decay. p against 15 - p covers each line once over the eight
            // pairs.
            const Double2 cj = load2(&rc[p][j]), sj = load2(&rs[p][j]);
            const Double2 u = load2(&y[p][j]), v = load2(&y[15 - p][j]);
            store2(&y[p][j], cj * u - sj * v);
            store2(&y[15 - p][j], sj * u + cj * v);
        }
}

// Feedback energy per sample, summed line by line in order.
[[gnu::always_inline]] inline void FdnTank::measureEnergy(int32_t m) {
    for (int32_t j = 0; j < m; j += 2) {
        Double2 energy{};
        for (int k = 0; k < kFdnLines; ++k) {
            // Taken after rotation and mixing, which preserve energy, so the sum equals that of
            // the damped line signals up to rounding. The run's new input is not part of it.
            const Double2 h = load2(&runFeedback_[k][j]);
            energy = energy + h * h;
        }
        energyPeak_.add(energy[0]);
        if (j + 1 < m) energyPeak_.add(energy[1]);
    }
}

template <bool Wide>
[[gnu::always_inline]] inline int32_t FdnTank::beginBlockRun(const double* inL, const double* inR, int32_t n,
                                                          double* outL, double* outR) {
    // Has to precede the run length below, because an update can change the line delays that limit
    // it.
    if (tickCounter_ == 0) update();
    const int32_t t0 = tickCounter_;
    const int32_t m = std::min({n, kEngineBlock - t0, lineDelays_.runLimit()});
    // Wraps to zero exactly at the end of a control period, since m never passes it; that zero
    // triggers the next update.
    tickCounter_ = (t0 + m) % kEngineBlock;
    runLength_ = m;

    alignas(16) double frozen[kEngineBlock];
    rampInputs(inL, inR, m, frozen);
    alignas(16) double line[kFdnLines][kEngineBlock];
    readLines(t0, m, line);
    // Aligned to 32 bytes because the wide path handles four doubles, 32 bytes, at a time.
    alignas(32) double a[kEngineBlock][kFdnLines];
    transposeToSamples(line, m, a);
    alignas(32) double o[kEngineBlock][kFdnLines];
    dampLines<Wide ? 4 : 2>(loopFilters_.lowShelves(), loopFilters_.highShelves(), a, o, m);
    // From here on line by line, two samples per vector.
    const int32_t pairs = (m + 1) / 2;
    alignas(16) double y[kFdnLines][kEngineBlock];
    transposeToLines(o, m, pairs, y);
    bypassDampingWhenFrozen(frozen, line, m, y);
    // Outputs come from what the lines already held, not from this run's input, which enters in
    // endBlockRun. They must be taken before the next two steps overwrite y.
    sumOutputs(y, m, pairs, outputGain_, outL, outR);
    rotatePairs(m, pairs, y);
    hadamardFeedback(y, pairs, runFeedback_);
    measureEnergy(m);
    return m;
}

template <bool Wide>
[[gnu::always_inline]] inline void FdnTank::endBlockRun(const double* feedL, const double* feedR) {
    const int32_t m = runLength_;
    // Each line's input is s0 (((dL + s1 dR) + s2 feedL) + s3 feedR) for signs relative to its left-input sign
    // s0; negation is exact, so the eight sign patterns are summed once and shared by the lines.
    alignas(16) double sums[8][kEngineBlock];
    for (int32_t j = 0; j < m; ++j) {
        const double fl = feedL[j] * runInputGain_[j], fr = feedR[j] * runInputGain_[j];
        const double dl = runDiffusedL_[j], dr = runDiffusedR_[j];
        // Bit 0 of c flips the right input, bit 1 the left feed and bit 2 the right feed.
        for (int c = 0; c < 8; ++c) {
            const double p = (c & 1) ? dl - dr : dl + dr;
            const double q = (c & 2) ? p - fl : p + fl;
            sums[c][j] = (c & 4) ? q - fr : q + fr;
        }
    }
    alignas(16) double w[kEngineBlock];
    for (int k = 0; k < kFdnLines; ++k) {
        const double s0 = kLeftInputSigns[k];
        const int c = (kRightInputSigns[k] != s0 ? 1 : 0) | (kLeftFeedSigns[k] != s0 ? 2 : 0) |
                      (kRightFeedSigns[k] != s0 ? 4 : 0);
        const double* in = sums[c];
        const double* h = runFeedback_[k].data();
        if (s0 > 0)
            for (int32_t j = 0; j < m; ++j) w[j] = in[j] + h[j];
        else
            for (int32_t j = 0; j < m; ++j) w[j] = h[j] - in[j];
        lines_[k].writeSpan(w, m);
    }
    // A second call without a new run would then process zero samples instead of writing the same
    // feedback twice.
    runLength_ = 0;
}

// May run only on processors with AVX2, which holds because wideVectors_ is set only when
// cpuFeatures reports it. The target leaves out FMA: fused multiply-adds would round differently
// and break the equality with the narrow path.
__attribute__((target("avx2"))) int32_t FdnTank::beginBlockWide(const double* inL, const double* inR, int32_t n,
                                                               double* outL, double* outR) {
    return beginBlockRun<true>(inL, inR, n, outL, outR);
}

int32_t FdnTank::beginBlockNarrow(const double* inL, const double* inR, int32_t n, double* outL, double* outR) {
    return beginBlockRun<false>(inL, inR, n, outL, outR);
}

__attribute__((target("avx2"))) void FdnTank::endBlockWide(const double* feedL, const double* feedR) {
    endBlockRun<true>(feedL, feedR);
}

void FdnTank::endBlockNarrow(const double* feedL, const double* feedR) { endBlockRun<false>(feedL, feedR); }

}
