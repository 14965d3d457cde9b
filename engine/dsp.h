#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>
#include <vector>

struct PFFFT_Setup;

namespace VbDsp {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kButterworthQ = 0.7071067811865476;
// ln 1000: a decay time's 60 dB as a natural-log amplitude ratio.
inline constexpr double kLn1000 = 6.907755278982137;
// Longest run of samples the engine hands its units at once; control values hold across one run.
inline constexpr int32_t kEngineBlock = 32;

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
    // Asks the cache for the n <= 32 samples read(d) gives `ahead` writes from now.
    void prefetchSpan(int32_t d, int32_t ahead) const {
        const float* b = buffer_.data();
        __builtin_prefetch(b + ((write_ + static_cast<uint32_t>(ahead) - static_cast<uint32_t>(d)) & mask_));
        __builtin_prefetch(b + ((write_ + static_cast<uint32_t>(ahead + 16) - static_cast<uint32_t>(d)) & mask_));
        __builtin_prefetch(b + ((write_ + static_cast<uint32_t>(ahead + 31) - static_cast<uint32_t>(d)) & mask_));
    }
    void writeSpan(const double* in, int32_t n) {
        const uint32_t first = std::min(static_cast<uint32_t>(n), mask_ + 1 - write_);
        float* b = buffer_.data() + write_;
        uint32_t j = 0;
        for (; j + 4 <= first; j += 4)
            _mm_storeu_ps(b + j,
                          _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(in + j)), _mm_cvtpd_ps(_mm_loadu_pd(in + j + 2))));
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
            const __m128d g = _mm_set1_pd(gain);
            const float* rb = b + r0;
            float* wb = b + w;
            for (; j + 4 <= n; j += 4) {
                const __m128 v4 = _mm_loadu_ps(rb + j);
                const __m128d v0 = _mm_cvtps_pd(v4), v1 = _mm_cvtps_pd(_mm_movehl_ps(v4, v4));
                __m128d x0, x1;
                if (source) {
                    const __m128 s4 = _mm_loadu_ps(source + j);
                    x0 = _mm_cvtps_pd(s4);
                    x1 = _mm_cvtps_pd(_mm_movehl_ps(s4, s4));
                } else {
                    x0 = _mm_loadu_pd(x + j);
                    x1 = _mm_loadu_pd(x + j + 2);
                }
                const __m128d y0 = _mm_sub_pd(v0, _mm_mul_pd(g, x0)), y1 = _mm_sub_pd(v1, _mm_mul_pd(g, x1));
                const __m128 w0 = _mm_cvtpd_ps(_mm_add_pd(x0, _mm_mul_pd(g, y0)));
                const __m128 w1 = _mm_cvtpd_ps(_mm_add_pd(x1, _mm_mul_pd(g, y1)));
                _mm_storeu_ps(wb + j, _mm_movelh_ps(w0, w1));
                _mm_storeu_pd(x + j, y0);
                _mm_storeu_pd(x + j + 2, y1);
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

struct BiquadCoefficients {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    bool operator==(const BiquadCoefficients&) const = default;
};

// Transposed direct form II.
struct Biquad {
    BiquadCoefficients c;
    double z1 = 0.0, z2 = 0.0;

    double tick(double x) {
        const double y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }
    void reset() { z1 = z2 = 0.0; }
    void setCoefficients(const BiquadCoefficients& k) { c = k; }
};

// Two cascaded biquads (the second may be null) on a left and a right channel at once, in place; each channel
// keeps its own filters and states, and every sample takes the same steps as Biquad::tick.
inline void stereoCascade(Biquad& l1, Biquad& r1, Biquad* l2, Biquad* r2, double* xl, double* xr, int32_t n) {
    auto coefficients = [](const Biquad& l, const Biquad& r, __m128d* k) {
        k[0] = _mm_set_pd(r.c.b0, l.c.b0);
        k[1] = _mm_set_pd(r.c.b1, l.c.b1);
        k[2] = _mm_set_pd(r.c.b2, l.c.b2);
        k[3] = _mm_set_pd(r.c.a1, l.c.a1);
        k[4] = _mm_set_pd(r.c.a2, l.c.a2);
    };
    __m128d k1[5], k2[5];
    coefficients(l1, r1, k1);
    __m128d z11 = _mm_set_pd(r1.z1, l1.z1), z12 = _mm_set_pd(r1.z2, l1.z2), z21 = _mm_setzero_pd(),
            z22 = _mm_setzero_pd();
    if (l2) {
        coefficients(*l2, *r2, k2);
        z21 = _mm_set_pd(r2->z1, l2->z1);
        z22 = _mm_set_pd(r2->z2, l2->z2);
    }
    for (int32_t j = 0; j < n; ++j) {
        const __m128d x = _mm_set_pd(xr[j], xl[j]);
        __m128d y = _mm_add_pd(_mm_mul_pd(k1[0], x), z11);
        z11 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(k1[1], x), _mm_mul_pd(k1[3], y)), z12);
        z12 = _mm_sub_pd(_mm_mul_pd(k1[2], x), _mm_mul_pd(k1[4], y));
        if (l2) {
            const __m128d u = y;
            y = _mm_add_pd(_mm_mul_pd(k2[0], u), z21);
            z21 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(k2[1], u), _mm_mul_pd(k2[3], y)), z22);
            z22 = _mm_sub_pd(_mm_mul_pd(k2[2], u), _mm_mul_pd(k2[4], y));
        }
        _mm_storel_pd(xl + j, y);
        _mm_storeh_pd(xr + j, y);
    }
    auto store = [](Biquad& l, Biquad& r, __m128d z1, __m128d z2) {
        _mm_storel_pd(&l.z1, z1);
        _mm_storeh_pd(&r.z1, z1);
        _mm_storel_pd(&l.z2, z2);
        _mm_storeh_pd(&r.z2, z2);
    };
    store(l1, r1, z11, z12);
    if (l2) store(*l2, *r2, z21, z22);
}

double clampFrequency(double f, double fs);
BiquadCoefficients designHighPass(double f, double q, double fs);
BiquadCoefficients designLowPass(double f, double q, double fs);
BiquadCoefficients designLowShelf(double f, double gainDb, double fs, double q);
BiquadCoefficients designHighShelf(double f, double gainDb, double fs, double q);

inline double onePoleCoefficient(double f, double fs) {
    return 1.0 - std::exp(-2.0 * kPi * std::max(1.0, f) / fs);
}

struct OnePole {
    double k = 1.0;
    double y = 0.0;
    double tick(double x) {
        y = y + (x - y) * k;
        return y;
    }
    void reset() { y = 0.0; }
};

struct XorShift32 {
    uint32_t state = 0x9E3779B9u;

    void seed(uint32_t s) { state = s ? s : 0x9E3779B9u; }
    uint32_t nextRaw() {
        uint32_t s = state;
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        state = s;
        return s;
    }
    double nextBipolar() { return static_cast<double>(nextRaw() >> 8) * (1.0 / 8388608.0) - 1.0; }
    double nextUnit() { return static_cast<double>(nextRaw() >> 8) * (1.0 / 16777216.0); }
};

// Raised-cosine interpolation between random points, one new point per cycle of rate.
struct SmoothRandom {
    uint32_t state = 0x9E3779B9u;
    double previous = 0.0;
    double target = 0.0;
    double phase = 0.0;

    void seed(uint32_t s);
    double next(double rate, double dt) {
        phase += rate * dt;
        while (phase >= 1.0) {
            previous = target;
            phase -= 1.0;
            target = bipolar();
        }
        return current();
    }
    double current() const { return previous + (target - previous) * (0.5 - 0.5 * std::cos(kPi * phase)); }

private:
    double bipolar() {
        XorShift32 r{state};
        const double v = r.nextBipolar();
        state = r.state;
        return v;
    }
};

// Unnormalized fast Walsh-Hadamard transforms, Sylvester order.
inline void hadamard8(double* x) {
    for (int h = 1; h < 8; h <<= 1)
        for (int i = 0; i < 8; i += 2 * h)
            for (int j = i; j < i + h; ++j) {
                const double a = x[j], b = x[j + h];
                x[j] = a + b;
                x[j + h] = a - b;
            }
}
// Stage by stage in pairs of lanes; the sums and differences are the same as one butterfly at a time.
inline void hadamard16(double* x) {
    __m128d v[8];
    for (int i = 0; i < 8; i += 2) {
        const __m128d a = _mm_loadu_pd(x + 2 * i), b = _mm_loadu_pd(x + 2 * i + 2);
        const __m128d p = _mm_unpacklo_pd(a, b), q = _mm_unpackhi_pd(a, b);
        const __m128d s = _mm_add_pd(p, q), d = _mm_sub_pd(p, q);
        v[i] = _mm_unpacklo_pd(s, d);
        v[i + 1] = _mm_unpackhi_pd(s, d);
    }
    auto butterfly = [&](int i, int j) {
        const __m128d a = v[i], b = v[j];
        v[i] = _mm_add_pd(a, b);
        v[j] = _mm_sub_pd(a, b);
    };
    for (int g = 0; g < 8; g += 2) butterfly(g, g + 1);
    for (int g = 0; g < 8; g += 4) {
        butterfly(g, g + 2);
        butterfly(g + 1, g + 3);
    }
    for (int g = 0; g < 4; ++g) butterfly(g, g + 4);
    for (int i = 0; i < 8; ++i) _mm_storeu_pd(x + 2 * i, v[i]);
}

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

bool isPrime(int64_t w);

// Integer delay lengths near the targets whose loop lengths avoid simple ratios with each other.
void pickDelayLengths(const double* targets, int n, int32_t* out, const int32_t* exclude, int excludeCount,
                      double ratioTolerance, double searchFraction, const double* offsets, double minimumRatioGap,
                      bool primesOnly);

// Floats from PFFFT's aligned allocator; move-only.
class AlignedBuffer {
public:
    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t count) { resize(count); }
    ~AlignedBuffer();
    AlignedBuffer(AlignedBuffer&& o) noexcept : data_(o.data_), count_(o.count_) {
        o.data_ = nullptr;
        o.count_ = 0;
    }
    AlignedBuffer& operator=(AlignedBuffer&& o) noexcept;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    void resize(std::size_t count);
    void clear();
    float* data() { return data_; }
    const float* data() const { return data_; }
    std::size_t size() const { return count_; }
    float& operator[](std::size_t i) { return data_[i]; }
    const float& operator[](std::size_t i) const { return data_[i]; }

private:
    float* data_ = nullptr;
    std::size_t count_ = 0;
};

// A PFFFT set-up for a real transform of one size.
class FftSetup {
public:
    FftSetup() = default;
    ~FftSetup();
    FftSetup(FftSetup&& o) noexcept : setup_(o.setup_), size_(o.size_) {
        o.setup_ = nullptr;
        o.size_ = 0;
    }
    FftSetup& operator=(FftSetup&& o) noexcept;
    FftSetup(const FftSetup&) = delete;
    FftSetup& operator=(const FftSetup&) = delete;

    void ensure(int32_t size);
    PFFFT_Setup* get() const { return setup_; }
    int32_t size() const { return size_; }

private:
    PFFFT_Setup* setup_ = nullptr;
    int32_t size_ = 0;
};

// Sets flush-to-zero and denormals-are-zero for its lifetime.
class DenormalGuard {
public:
    DenormalGuard();
    ~DenormalGuard();
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    uint32_t saved_;
};

// One sample of a tank's freeze ramps: frozen, the frozen share rises to 1 and the input gain falls to 0; else back.
inline void stepFreezeRamps(bool freeze, double& frozenShare, double& inputGain, double frozenStep, double inputStep) {
    if (freeze) {
        frozenShare = std::min(frozenShare + frozenStep, 1.0);
        inputGain = std::max(inputGain - inputStep, 0.0);
    } else {
        frozenShare = std::max(frozenShare - frozenStep, 0.0);
        inputGain = std::min(inputGain + inputStep, 1.0);
    }
}

inline double dbToGainOrZero(double db) { return db > -59.999999999 ? std::pow(10.0, db / 20.0) : 0.0; }
inline double releaseCoefficient(double ms, double fs) { return ms > 0.0 ? std::exp(-1.0 / (ms * 0.001 * fs)) : 0.0; }

}
