#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/constants.h"
#include "engine/simd.h"

namespace VbDsp {

// Power-of-two float ring; reads wrap by masking.
class DelayLine {
public:
    void resize(uint32_t minimum);
    void clear();
    void write(float x) {
        buffer_[write_] = x;
        write_ = (write_ + 1) & mask_;
    }
    float read(int32_t d) const { return buffer_[(write_ - static_cast<uint32_t>(d)) & mask_]; }
    // What read(d) will give `ahead` writes from now, for samples already in the ring.
    float readAhead(int32_t d, int32_t ahead) const {
        return buffer_[(write_ + static_cast<uint32_t>(ahead) - static_cast<uint32_t>(d)) & mask_];
    }
    // What read(d) gives over the next n writes, oldest first; n <= d keeps every read ahead of those writes.
    void readSpan(int32_t d, int32_t n, double* out) const {
        const uint32_t start = (write_ - static_cast<uint32_t>(d)) & mask_;
        const uint32_t first = std::min(static_cast<uint32_t>(n), mask_ + 1 - start);
        const float* b = buffer_.data() + start;
        for (uint32_t j = 0; j < first; ++j) out[j] = b[j];
        for (uint32_t j = first; j < static_cast<uint32_t>(n); ++j) out[j] = buffer_[j - first];
    }
    // The samples readSpan(d, n) would give, in place, or null where they wrap around the end of the ring.
    const float* spanPointer(int32_t d, int32_t n) const {
        const uint32_t start = (write_ - static_cast<uint32_t>(d)) & mask_;
        return start + static_cast<uint32_t>(n) <= mask_ + 1 ? buffer_.data() + start : nullptr;
    }
    // Asks the cache for the n <= kEngineBlock samples read(d) gives `ahead` writes from now.
    void prefetchSpan(int32_t d, int32_t ahead) const {
        const float* b = buffer_.data();
        __builtin_prefetch(b + ((write_ + static_cast<uint32_t>(ahead) - static_cast<uint32_t>(d)) & mask_));
        __builtin_prefetch(b + ((write_ + static_cast<uint32_t>(ahead + kEngineBlock / 2) - static_cast<uint32_t>(d)) & mask_));
        __builtin_prefetch(b + ((write_ + static_cast<uint32_t>(ahead + kEngineBlock - 1) - static_cast<uint32_t>(d)) & mask_));
    }
    void writeSpan(const double* in, int32_t n) {
        const uint32_t first = std::min(static_cast<uint32_t>(n), mask_ + 1 - write_);
        float* b = buffer_.data() + write_;
        uint32_t j = 0;
        for (; j + 4 <= first; j += 4) narrow4(b + j, loadu2(in + j), loadu2(in + j + 2));
        for (; j < first; ++j) b[j] = static_cast<float>(in[j]);
        for (uint32_t j = first; j < static_cast<uint32_t>(n); ++j) buffer_[j - first] = static_cast<float>(in[j]);
        write_ = (write_ + static_cast<uint32_t>(n)) & mask_;
    }
    uint32_t capacity() const { return static_cast<uint32_t>(buffer_.size()); }
    uint32_t mask() const { return mask_; }
    uint32_t writeIndex() const { return write_; }
    // Moves the write position over n samples stored through data().
    void advance(uint32_t n) { write_ = (write_ + n) & mask_; }
    float* data() { return buffer_.data(); }
    const float* data() const { return buffer_.data(); }

private:
    std::vector<float> buffer_ = std::vector<float>(1, 0.0f);
    uint32_t mask_ = 0;
    uint32_t write_ = 0;
};

// The smallest ring that holds `samples` plus a margin of extra samples (DelayLine::resize rounds it up).
inline uint32_t ringSize(double samples, uint32_t margin) { return static_cast<uint32_t>(std::ceil(samples)) + margin; }

// Schroeder allpass (z^-D - g) / (1 - g z^-D).
class Allpass {
public:
    DelayLine ring;
    int32_t delay = 1;
    double gain = 0.5;

    double tick(double x) {
        const double v = ring.read(delay);
        const double y = v - gain * x;
        ring.write(static_cast<float>(x + gain * y));
        return y;
    }
    // n ticks in place. With a delay of four or more and no wrap in the run, four samples at a time: their
    // reads all precede their writes. `source` (optional) is a float span to take the input from instead of x.
    void processBlock(double* x, int32_t n, const float* source = nullptr) {
        float* b = ring.data();
        const uint32_t mask = ring.mask(), w = ring.writeIndex();
        int32_t j = 0;
        const uint32_t r0 = (w - static_cast<uint32_t>(delay)) & mask;
        if (delay >= 4 && r0 + static_cast<uint32_t>(n) <= mask + 1 && w + static_cast<uint32_t>(n) <= mask + 1) {
            const Double2 g = splat2(gain);
            const float* rb = b + r0;
            float* wb = b + w;
            for (; j + 4 <= n; j += 4) {
                Double2 v0, v1, x0, x1;
                widen4(rb + j, v0, v1);
                if (source) {
                    widen4(source + j, x0, x1);
                } else {
                    x0 = loadu2(x + j);
                    x1 = loadu2(x + j + 2);
                }
                const Double2 y0 = v0 - g * x0, y1 = v1 - g * x1;
                narrow4(wb + j, x0 + g * y0, x1 + g * y1);
                storeu2(x + j, y0);
                storeu2(x + j + 2, y1);
            }
        }
        for (; j < n; ++j) {
            const double in = source ? static_cast<double>(source[j]) : x[j];
            const double y = static_cast<double>(b[(w + static_cast<uint32_t>(j - delay)) & mask]) - gain * in;
            b[(w + static_cast<uint32_t>(j)) & mask] = static_cast<float>(in + gain * y);
            x[j] = y;
        }
        ring.advance(static_cast<uint32_t>(n));
    }
    void clear() { ring.clear(); }
};

// Four-point third-order Lagrange read at a fractional delay, `ahead` writes from now.
inline double lagrangeRead(const DelayLine& ring, double position, int32_t ahead = 0) {
    const int32_t n = static_cast<int32_t>(position);
    const double t = position - n;
    const double ym1 = ring.readAhead(n - 1, ahead);
    const double y0 = ring.readAhead(n, ahead);
    const double y1 = ring.readAhead(n + 1, ahead);
    const double y2 = ring.readAhead(n + 2, ahead);
    const double k1 = y1 - ym1 / 3.0 - y0 / 2.0 - y2 / 6.0;
    const double k2 = (ym1 + y1) / 2.0 - y0;
    const double k3 = (y0 - y1) / 2.0 + (y2 - ym1) / 6.0;
    return ((k3 * t + k2) * t + k1) * t + y0;
}

}
