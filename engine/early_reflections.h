#pragma once
#include <array>
#include <cstdint>

#include "engine/constants.h"
#include "engine/delay_line.h"
#include "engine/filters.h"
#include "engine/simd.h"

namespace VbDsp {

inline constexpr int kMaxErTaps = 24;

struct ErTap {
    double ms = 0.0;
    double gain = 0.0;
    int32_t order = 1;
};

struct ErTapList {
    int32_t count = 0;
    std::array<ErTap, kMaxErTaps> taps{};
};

// Image-source taps of the algorithm's virtual room for one ear; empty for algorithms without a room.
ErTapList generateErTaps(int32_t algorithm, int32_t channel);
inline double erSizeScale(double size) { return std::clamp(size, 0.0, 1.0) + 0.5; }

using LanePair = Double2;

struct EarlyOutput {
    double earlyL = 0.0, earlyR = 0.0;
    double feedL = 0.0, feedR = 0.0;
};

// Early reflections played from two delay lines, grouped by reflection order.
class EarlyReflections {
public:
    // The weights of one ear folded with the read interpolation, taps grouped by order.
    struct TapPlan {
        std::array<int32_t, 4> orderStart{};
        std::array<int32_t, kMaxErTaps> offset{};
        // Each weight in both lanes, for two samples at a time: early at the offset, early one before it, then
        // the same for the feed.
        std::array<std::array<LanePair, 4>, kMaxErTaps> weights{};
    };

    void prepare(double fs);
    void reset();
    void setTaps(int32_t algorithm);
    void updateTaps(double scale, double decay, double fastDecay);
    // A run of 1..kEngineBlock samples; the taps hold for the run.
    void processBlock(const double* inL, const double* inR, int32_t n, double* earlyL, double* earlyR, double* feedL,
                      double* feedR);
    EarlyOutput tick(double inL, double inR);

    // Per ear (0 left, 1 right): the taps of the configured algorithm, and their delays in samples after Size,
    // output weights and tank-feed weights as of the last updateTaps.
    const ErTapList& taps(int ear) const { return ear ? rightTaps_ : leftTaps_; }
    const std::array<double, kMaxErTaps>& delays(int ear) const { return ear ? rightDelays_ : leftDelays_; }
    const std::array<double, kMaxErTaps>& gains(int ear) const { return ear ? rightGains_ : leftGains_; }
    const std::array<double, kMaxErTaps>& feedGains(int ear) const { return ear ? rightFeedGains_ : leftFeedGains_; }

private:
    double sampleRate_ = 48000.0;
    DelayLine left_, right_;
    ErTapList leftTaps_, rightTaps_;
    std::array<double, kMaxErTaps> leftDelays_{}, rightDelays_{};
    std::array<double, kMaxErTaps> leftGains_{}, rightGains_{};
    std::array<double, kMaxErTaps> leftFeedGains_{}, rightFeedGains_{};
    double cachedScale_ = 1.0;
    double cachedDecay_ = -1.0;
    double cachedFastDecay_ = -1.0;
    bool tapsValid_ = false;
    // Per ear: output orders 1..3, then feed orders 1..3.
    std::array<std::array<OnePole, 6>, 2> orderFilters_;
    std::array<TapPlan, 2> plans_;
};

}
