#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "engine/constants.h"

namespace VbDsp {

// The delays of N feedback lines gliding toward whole-sample targets, one step per control update (a 60 ms time
// constant, at most 2.56 samples). Within an update, reads move linearly from the delay where it began to the one
// where it ends; a settled line is read at its integer delay.
template <int N>
class GlidingLines {
public:
    GlidingLines() { prepare(48000.0); }
    void prepare(double fs) { glide_ = 1.0 - std::exp(-tickSeconds(fs) / 0.06); }
    // New targets; with jump every delay takes its target at once, without a glide.
    void setTargets(const std::array<int32_t, N>& targets, bool jump) {
        targets_ = targets;
        if (jump)
            for (int i = 0; i < N; ++i) delay_[i] = start_[i] = targets_[i];
    }
    // One control update: each delay steps toward its target and lands on it when within 0.001; with snap it
    // jumps there. Returns whether a line took a glide step.
    bool glide(bool snap) {
        bool stepped = false;
        changed_ = false;
        for (int i = 0; i < N; ++i) {
            start_[i] = delay_[i];
            const bool step = !snap && std::fabs(targets_[i] - delay_[i]) >= 0.001;
            if (step) {
                delay_[i] += std::clamp((targets_[i] - delay_[i]) * glide_, -2.56, 2.56);
            } else {
                delay_[i] = targets_[i];
                if (snap) start_[i] = targets_[i];
            }
            whole_[i] = static_cast<int32_t>(delay_[i]);
            fractional_[i] = delay_[i] != start_[i] || delay_[i] != std::floor(delay_[i]);
            stepped = stepped || step;
            changed_ = changed_ || delay_[i] != start_[i];
        }
        runLimit_ = kEngineBlock;
        for (int i = 0; i < N; ++i) {
            const int32_t shortest =
                fractional_[i] ? static_cast<int32_t>(std::min(start_[i], delay_[i])) - 1 : whole_[i];
            runLimit_ = std::clamp(shortest, 1, runLimit_);
        }
        return stepped;
    }
    // Whether the last update moved a delay: a glide step or the landing on its target.
    bool changed() const { return changed_; }
    // The longest run, 1 .. kEngineBlock samples, in which every line is read before it is written.
    int32_t runLimit() const { return runLimit_; }
    // Whether line i is read with interpolation in this update: its delay moves or has a fractional part.
    bool fractional(int i) const { return fractional_[i]; }
    // The integer delay of a line read without interpolation.
    int32_t whole(int i) const { return whole_[i]; }
    // Where the reads of line i stand `samples` (1 .. kEngineBlock) into the control period.
    double position(int i, int32_t samples) const {
        return start_[i] + (delay_[i] - start_[i]) * tickFraction(samples);
    }
    const std::array<int32_t, N>& targets() const { return targets_; }
    // The delays at the end of the last update and at its start.
    const std::array<double, N>& delays() const { return delay_; }
    const std::array<double, N>& starts() const { return start_; }

private:
    double glide_ = 0.0;
    std::array<int32_t, N> targets_{};
    std::array<double, N> delay_{};
    std::array<double, N> start_{};
    std::array<int32_t, N> whole_{};
    std::array<bool, N> fractional_{};
    bool changed_ = false;
    int32_t runLimit_ = 1;
};

}
