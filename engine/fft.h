#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

struct PFFFT_Setup;

// The engine's only way to PFFFT: real transforms on an FftSetup of size N (N floats in, N floats out).
// Unordered spectra are PFFFT's internal layout, valid only for fftConvolveAccumulate and fftInverse.
// The inverse is unscaled: forward then inverse gives N times the input.
namespace VbDsp {

// Floats from PFFFT's aligned allocator; move-only.
class AlignedBuffer {
public:
    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t count) { resize(count); }
    ~AlignedBuffer();
    AlignedBuffer(AlignedBuffer&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)), count_(std::exchange(o.count_, 0)) {}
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
    FftSetup(FftSetup&& o) noexcept : setup_(std::exchange(o.setup_, nullptr)), size_(std::exchange(o.size_, 0)) {}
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

// Sizes PFFFT accepts for real transforms: N = 2^a 3^b 5^c with N a multiple of 32.
bool fftSizeSupported(int n);

void fftForward(const FftSetup& setup, const float* in, float* out, float* work);
void fftInverse(const FftSetup& setup, const float* in, float* out, float* work);
// Ordered spectrum: out[0] = DC, out[1] = Nyquist, then interleaved (re, im) of bins 1 .. N/2-1.
void fftForwardOrdered(const FftSetup& setup, const float* in, float* out, float* work);
void fftInverseOrdered(const FftSetup& setup, const float* in, float* out, float* work);
// ab += a * b * scale, on unordered spectra.
void fftConvolveAccumulate(const FftSetup& setup, const float* a, const float* b, float* ab, float scale);
// The same with AVX2 and FMA, for processors that have them (fftWideKernelsAvailable); the fused steps round
// less often, so the result differs from fftConvolveAccumulate's within single-precision rounding.
void fftConvolveAccumulateWide(const FftSetup& setup, const float* a, const float* b, float* ab, float scale);
// One spectral product to accumulate: ab += a * b * scale. The accumulator is never one of the operands.
struct SpectralProduct {
    const float* a;
    const float* b;
    float* ab;
};
// Two products of the same size in one pass (distinct accumulators), each with the bits of
// fftConvolveAccumulate (and of fftConvolveAccumulateWide for the wide form); an operand the two share is read once.
void fftConvolveAccumulatePair(const FftSetup& setup, const SpectralProduct& p, const SpectralProduct& q, float scale);
void fftConvolveAccumulatePairWide(const FftSetup& setup, const SpectralProduct& p, const SpectralProduct& q,
                                   float scale);
bool fftWideKernelsAvailable();

float* fftAlignedAlloc(std::size_t count);
void fftAlignedFree(float* p);

}
