/*
 * Turns a virtual shoebox room into a short list of delayed, signed echoes per ear and plays them
 * from one ring per channel. Mirror images of a source give the taps, which updateTaps converts
 * into sample offsets and interpolation weights grouped by reflection order. Each run is written
 * into the rings first, then read back, summed per order and low-passed into an early output and a
 * separately weighted feed output. Call prepare and setTaps before updateTaps; until updateTaps
 * has run after either of them, processBlock only records its input and returns silence.
 */
#include "engine/early_reflections.h"
#include "engine/random.h"

#include <cmath>

namespace VbDsp {

namespace {

// Source and listener positions are fractions of the matching dimension. The millisecond window
// applies before the timing jitter, and maxTaps must not exceed kMaxErTaps, the size of the array
// it fills.
struct ErRoom {
    double length, width, height;
    double sourceL, sourceW0, sourceW1, sourceH;
    double listenerL, listenerW, listenerH;
    double coefficient;
    double minMs, maxMs;
    int32_t maxTaps;
    uint32_t seedStep, seedBase;
};

constexpr ErRoom kRoomRoom{7.3, 5.1, 3.37, 0.31, 0.57, 0.43, 0.43, 0.69, 0.46, 0.37, 0.8, 0.8, 48.0, 24, 31, 8196};
constexpr ErRoom kHallRoom{31.3, 21.7, 13.9, 0.31, 0.57, 0.43, 0.43, 0.69, 0.46, 0.37, 0.86, 0.8, 95.0, 16, 17, 18961};
constexpr ErRoom kChamberRoom{6.7, 4.3, 3.1, 0.21, 0.37, 0.63, 0.55, 0.78, 0.61, 0.47, 0.9, 0.5, 36.0, 24, 13, 50339};

constexpr double kMsPerMetre = 2.9154518950437316;

// Even n shifts the source by whole room lengths, odd n mirrors it. With size 10 and s 3, n = 1
// gives 17, the reflection in the wall at 10, and n = -1 gives -3, the reflection in the wall at
// 0.
double imageCoordinate(int n, double size, double s) { return (n & 1) ? (n + 1) * size - s : n * size + s; }

struct Image {
    double ms;
    double gain;
    int32_t order;
};

}

ErTapList generateErTaps(int32_t algorithm, int32_t channel) {
    ErTapList list;
    const ErRoom* room = nullptr;
    switch (algorithm) {
        case 1: room = &kRoomRoom; break;
        case 2: room = &kHallRoom; break;
        case 3: room = &kChamberRoom; break;
        default: return list;
    }
    const ErRoom& r = *room;
    const double sx = r.sourceL * r.length;
    // The ears share a listener position and differ in where the source sits across the width, and
    // in the random seed below.
    const double sy = (channel == 0 ? r.sourceW0 : r.sourceW1) * r.width;
    const double sz = r.sourceH * r.height;
    const double lx = r.listenerL * r.length, ly = r.listenerW * r.width, lz = r.listenerH * r.height;
    const double d0 = std::sqrt((sx - lx) * (sx - lx) + (sy - ly) * (sy - ly) + (sz - lz) * (sz - lz));

    // Orders 1 to 3 give 6 + 18 + 38 = 62 images, so 64 slots are enough; a higher order limit
    // would need more.
    std::array<Image, 64> images{};
    int count = 0;
    for (int k = -3; k <= 3; ++k)
        for (int l = -3; l <= 3; ++l)
            for (int m = -3; m <= 3; ++m) {
                const int order = std::abs(k) + std::abs(l) + std::abs(m);
                if (order < 1 || order > 3 || count >= 64) continue;
                const double x = imageCoordinate(k, r.length, sx) - lx;
                const double y = imageCoordinate(l, r.width, sy) - ly;
                const double z = imageCoordinate(m, r.height, sz) - lz;
                const double d = std::sqrt(x * x + y * y + z * z);
                // Time and level are relative to the direct path: arrival is the extra distance
                // beyond d0, and the gain is one wall coefficient per bounce times the distance
                // ratio d0 / d.
                images[count++] = {(d - d0) * kMsPerMetre, std::pow(r.coefficient, order) * d0 / d, order};
            }
    // Sorting by arrival makes the maxTaps limit below keep the earliest reflections.
    std::sort(images.begin(), images.begin() + count, [](const Image& a, const Image& b) { return a.ms < b.ms; });

    XorShift32 rng;
    // The fixed seed makes the taps repeatable, so reconfiguring the same algorithm gives the same
    // pattern.
    rng.seed(r.seedStep * static_cast<uint32_t>(channel) + r.seedBase);
    for (int i = 0; i < count && list.count < r.maxTaps; ++i) {
        const Image& im = images[i];
        if (im.ms < r.minMs || im.ms > r.maxMs) continue;
        // Three draws are taken per kept tap, after the window test, so changing the window or the
        // tap limit also changes which random values later taps receive. Jitter scales time and
        // gain by 0.85 to 1.15, which can leave the final list slightly out of time order.
        const double u1 = rng.nextUnit();
        const double u2 = rng.nextUnit();
        const double u3 = rng.nextUnit();
        const double sign = u2 >= 0.5 ? 1.0 : -1.0;
        list.taps[list.count++] = {im.ms * (0.85 + 0.3 * u1), sign * (0.85 + 0.3 * u3) * im.gain, im.order};
    }
    double sum = 0.0;
    for (int i = 0; i < list.count; ++i) sum += list.taps[i].gain * list.taps[i].gain;
    // Scales the list to unit energy; an empty list has a zero sum and must skip the division.
    if (sum > 0.0) {
        const double norm = std::sqrt(sum);
        for (int i = 0; i < list.count; ++i) list.taps[i].gain /= norm;
    }
    return list;
}

void EarlyReflections::prepare(double fs) {
    sampleRate_ = fs > 0.0 ? fs : 48000.0;
    // A run is written ahead of its reads, so the rings hold one run more than the longest tap.
    const uint32_t size = ringSize(0.163875 * sampleRate_, 16 + kEngineBlock);
    left_.resize(size);
    right_.resize(size);
    constexpr double kOrderCorners[3] = {9000.0, 6000.0, 4000.0};
    for (auto& ear : orderFilters_)
        for (int i = 0; i < 6; ++i) ear[i].k = onePoleCoefficient(std::min(kOrderCorners[i % 3], 0.4 * sampleRate_), sampleRate_);
    // Delays in samples depend on the rate, so the old plan can't be reused.
    tapsValid_ = false;
    reset();
}

void EarlyReflections::reset() {
    left_.clear();
    right_.clear();
    for (auto& ear : orderFilters_)
        for (auto& f : ear) f.reset();
}

void EarlyReflections::setTaps(int32_t algorithm) {
    leftTaps_ = generateErTaps(algorithm, 0);
    rightTaps_ = generateErTaps(algorithm, 1);
    tapsValid_ = false;
}

void EarlyReflections::updateTaps(double scale, double decay, double fastDecay) {
    if (tapsValid_ && scale == cachedScale_ && decay == cachedDecay_ && fastDecay == cachedFastDecay_) return;
    cachedScale_ = scale;
    cachedDecay_ = decay;
    cachedFastDecay_ = fastDecay;
    const double a = std::max(decay, 0.01);
    const double b = std::max(fastDecay, 0.01);
    auto weigh = [&](const ErTapList& taps, std::array<double, kMaxErTaps>& delays, std::array<double, kMaxErTaps>& gains,
                     std::array<double, kMaxErTaps>& feeds, TapPlan& plan) {
        for (int i = 0; i < taps.count; ++i) {
            // The floor of one sample keeps the near read at or behind the current input; an
            // offset of 0 would read a slot not yet written.
            const double d = std::max(scale * taps.taps[i].ms * sampleRate_ / 1000.0, 1.0);
            const double t = d / sampleRate_;
            delays[i] = d;
            // The weight falls by 60 dB when the tap's delay equals the decay time, so later taps
            // are quieter.
            gains[i] = taps.taps[i].gain * std::exp(-kLn1000 * t / a);
            feeds[i] = taps.taps[i].gain * std::exp(-kLn1000 * t / b);
        }
        int32_t k = 0;
        for (int32_t order = 1; order <= 3; ++order) {
            plan.orderStart[order - 1] = k;
            for (int i = 0; i < taps.count; ++i) {
                if (std::clamp(taps.taps[i].order, 1, 3) != order) continue;
                // The whole part picks the pair of samples and the fraction splits the weight: a
                // delay of 100.25 gives offset 100, near share 0.75 and far share 0.25. Plan
                // entries are indexed by k in order groups, while delays and gains keep the list
                // index i.
                const auto n = static_cast<int32_t>(delays[i]);
                const double f = delays[i] - n;
                plan.offset[k] = n;
                const double earlyNear = gains[i] * (1.0 - f), feedNear = feeds[i] * (1.0 - f);
                const double earlyFar = gains[i] * f, feedFar = feeds[i] * f;
                plan.weights[k] = {LanePair{earlyNear, earlyNear}, LanePair{earlyFar, earlyFar},
                                   LanePair{feedNear, feedNear}, LanePair{feedFar, feedFar}};
                ++k;
            }
        }
        plan.orderStart[3] = k;
    };
    weigh(leftTaps_, leftDelays_, leftGains_, leftFeedGains_, plans_[0]);
    weigh(rightTaps_, rightDelays_, rightGains_, rightFeedGains_, plans_[1]);
    tapsValid_ = true;
}

namespace {

// The n + 1 samples of a ring ending at the newest that a run's tap at this offset reads, with the run rounded up
// to whole vectors; copied out when they wrap round the ring's end.
const float* tapSpan(const DelayLine& line, uint32_t begin, int32_t length, float* copy) {
    const uint32_t mask = line.mask();
    const float* buffer = line.data();
    // Callers may pass a start that has wrapped below zero; masking brings it back into the
    // power-of-two ring.
    begin &= mask;
    if (begin + static_cast<uint32_t>(length) <= mask + 1) return buffer + begin;
    for (int32_t t = 0; t < length; ++t) copy[t] = buffer[(begin + static_cast<uint32_t>(t)) & mask];
    return copy;
}

// The early and feed sums of taps [first, end) over samples [t, t + 2V) of the run, stored as {early, feed}.
template <int V>
void sumTaps(const float* const* spans, const EarlyReflections::TapPlan& plan, int32_t first, int32_t end, int32_t t,
             double (*sums)[2]) {
    Double2 e[V], f[V];
    for (int v = 0; v < V; ++v) e[v] = f[v] = Double2{};
    for (int32_t i = first; i < end; ++i) {
        Double2 far[V], near[V];
        // Far starts one sample earlier in the ring than near, which is why a span holds one
        // sample more than the run.
        widenFloats<V>(spans[i] + t, far);
        widenFloats<V>(spans[i] + t + 1, near);
        const LanePair* w = plan.weights[i].data();
        for (int v = 0; v < V; ++v) {
            e[v] = e[v] + (near[v] * w[0] + far[v] * w[1]);
            f[v] = f[v] + (near[v] * w[2] + far[v] * w[3]);
        }
    }
    for (int v = 0; v < V; ++v) {
        // Until here each vector holds two consecutive samples of one sum; the transpose pairs
        // early with feed for each sample, as the filter loop expects.
        transpose2(e[v], f[v]);
        store2(sums[t + 2 * v], e[v]);
        store2(sums[t + 2 * v + 1], f[v]);
    }
}

// One ear over a run already written into its ring: taps summed by order across time, then the order filters.
void earlyEar(const DelayLine& line, const EarlyReflections::TapPlan& plan, std::array<OnePole, 6>& filters,
              int32_t n, double* early, double* feed) {
    constexpr int32_t kSpanLength = kEngineBlock + 2;
    float copies[kMaxErTaps][kSpanLength];
    const float* spans[kMaxErTaps];
    // An odd run is rounded up to a full pair, so 5 becomes 6: one pass of four, then one of two.
    // The extra sample is summed but never reaches the filters or outputs.
    const int32_t whole = (n + 1) & ~1;
    // Sample t of the run reads offset - 1 - t behind the newest at the near weight and one more at the far one.
    const uint32_t first = line.writeIndex() - static_cast<uint32_t>(n);
    for (int32_t i = 0; i < plan.orderStart[3]; ++i)
        spans[i] = tapSpan(line, first - static_cast<uint32_t>(plan.offset[i]), whole + 1, copies[i]);

    // Per order and sample: {early, feed}.
    alignas(16) double sums[3][kEngineBlock][2];
    for (int o = 0; o < 3; ++o) {
        int32_t t = 0;
        for (; t + 4 <= whole; t += 4) sumTaps<2>(spans, plan, plan.orderStart[o], plan.orderStart[o + 1], t, sums[o]);
        for (; t < whole; t += 2) sumTaps<1>(spans, plan, plan.orderStart[o], plan.orderStart[o + 1], t, sums[o]);
    }

    // The early and feed filters of an order side by side.
    Double2 k[3], y[3];
    for (int o = 0; o < 3; ++o) {
        k[o] = Double2{filters[o].k, filters[3 + o].k};
        y[o] = Double2{filters[o].y, filters[3 + o].y};
    }
    for (int32_t t = 0; t < n; ++t) {
        Double2 out{};
        for (int o = 0; o < 3; ++o) {
            // Same step as OnePole::tick, with early in the low lane and feed in the high one.
            y[o] = y[o] + (load2(sums[o][t]) - y[o]) * k[o];
            out = out + y[o];
        }
        storeLow(early + t, out);
        storeHigh(feed + t, out);
    }
    // Hands the filter states back so the next run continues without a jump.
    for (int o = 0; o < 3; ++o) {
        storeLow(&filters[o].y, y[o]);
        storeHigh(&filters[3 + o].y, y[o]);
    }
}

}

void EarlyReflections::processBlock(const double* inL, const double* inR, int32_t n, double* earlyL, double* earlyR,
                                    double* feedL, double* feedR) {
    // Both inputs are stored before any output is written, so an output may share a buffer with an
    // input.
    for (int32_t t = 0; t < n; ++t) {
        left_.write(static_cast<float>(inL[t]));
        right_.write(static_cast<float>(inR[t]));
    }
    // The rings were still fed above, so past input is available once the plan becomes valid.
    if (!tapsValid_) {
        std::fill(earlyL, earlyL + n, 0.0);
        std::fill(earlyR, earlyR + n, 0.0);
        std::fill(feedL, feedL + n, 0.0);
        std::fill(feedR, feedR + n, 0.0);
        return;
    }
    earlyEar(left_, plans_[0], orderFilters_[0], n, earlyL, feedL);
    earlyEar(right_, plans_[1], orderFilters_[1], n, earlyR, feedR);
}

EarlyOutput EarlyReflections::tick(double inL, double inR) {
    EarlyOutput r;
    // A run of one sample shares the rings and filter states with block calls, so the two can be
    // mixed.
    processBlock(&inL, &inR, 1, &r.earlyL, &r.earlyR, &r.feedL, &r.feedR);
    return r;
}

}
