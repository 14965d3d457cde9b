#pragma once
#include <array>
#include <cstdint>

#include "engine/filters.h"

namespace VbDsp {

// Decay times and shelf corners that set a loop's damping.
struct LoopBands {
    double decay = 1.8;
    double lowMult = 1.0;
    double lowFreq = 300.0;
    double highMult = 0.6;
    double highFreq = 4500.0;
    bool operator==(const LoopBands&) const = default;
};

// Damping design of one feedback loop; lowShelf already carries the broadband loop gain.
struct LineLoopFilter {
    BiquadCoefficients lowShelf;
    BiquadCoefficients highShelf;
    double gainDb = 0.0;
    double lowDb = 0.0;
    double highDb = 0.0;
    int32_t allpassCount = 0;
    std::array<double, 2> allpassDelay{};
    std::array<double, 2> allpassGain{};
    int32_t chainCount = 0;
    double chainDelay = 0.0;
    double chainGain = 0.0;
};

struct ToneCorrection {
    BiquadCoefficients lowShelf;
    BiquadCoefficients highShelf;
    double lowDb = 0.0;
    double highDb = 0.0;
};

LineLoopFilter designLineLoopFilter(double loopDelay, const LoopBands& bands, double fs);
// Sets the shelves of a loop from its gainDb, lowDb and highDb; the low shelf carries the broadband gain.
void designLoopShelves(LineLoopFilter& f, const LoopBands& bands, double fs);
// Shelves that undo the length-weighted average coloration of one pass through the loops.
ToneCorrection toneCorrectionFilters(const LineLoopFilter* lines, const double* loopLengths, int count,
                                     const LoopBands& bands, double fs);

// One biquad per line, stored side by side so that runs filter all lines as vector code.
template <int N>
struct BiquadBank {
    alignas(16) std::array<double, N> b0{}, b1{}, b2{}, a1{}, a2{}, z1{}, z2{};

    BiquadBank() { b0.fill(1.0); }
    void setCoefficients(int k, const BiquadCoefficients& c) {
        b0[k] = c.b0;
        b1[k] = c.b1;
        b2[k] = c.b2;
        a1[k] = c.a1;
        a2[k] = c.a2;
    }
    BiquadCoefficients coefficients(int k) const { return {b0[k], b1[k], b2[k], a1[k], a2[k]}; }
    void reset() {
        z1.fill(0.0);
        z2.fill(0.0);
    }
};

// The damping of N feedback loops: each line's design, its two shelves as biquads side by side, its loop length,
// and the tone correction that undoes the loops' average coloration on the late output.
template <int N>
class LoopFilterSet {
public:
    // Line k takes design f over a loop of loopLength samples; the biquad states stay as they are.
    void setLine(int k, const LineLoopFilter& f, double loopLength) {
        lines_[k] = f;
        low_.setCoefficients(k, f.lowShelf);
        high_.setCoefficients(k, f.highShelf);
        loopLengths_[k] = loopLength;
    }
    // The tone correction over the lines as they stand.
    void designToneCorrection(const LoopBands& bands, double fs) {
        tone_ = toneCorrectionFilters(lines_.data(), loopLengths_.data(), N, bands, fs);
    }
    void reset() {
        low_.reset();
        high_.reset();
    }
    const std::array<LineLoopFilter, N>& lines() const { return lines_; }
    const std::array<double, N>& loopLengths() const { return loopLengths_; }
    const ToneCorrection& toneCorrection() const { return tone_; }
    // The low shelves (with the loop gains) and the high shelves, for the owner's filter runs.
    BiquadBank<N>& lowShelves() { return low_; }
    BiquadBank<N>& highShelves() { return high_; }
    const BiquadBank<N>& lowShelves() const { return low_; }
    const BiquadBank<N>& highShelves() const { return high_; }

private:
    std::array<LineLoopFilter, N> lines_;
    BiquadBank<N> low_;
    BiquadBank<N> high_;
    std::array<double, N> loopLengths_{};
    ToneCorrection tone_;
};

}
