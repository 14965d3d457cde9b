/*
 * Wraps PFFFT for the rest of the engine: transforms, spectral products and the owners of its
 * memory and set-ups. A convolution takes both signals through fftForward, adds their product into
 * an accumulator spectrum, and brings that back with fftInverse. FftSetup::ensure has to run
 * before any of these, since they pass its set-up on unchecked. AlignedBuffer and FftSetup each
 * free what they hold on destruction and when moved into.
 */
#include "engine/fft.h"
#include "engine/spectral_pair.h"

#include <pffft.h>

#include <cassert>
#include <cstring>
#include <initializer_list>
#include <new>

namespace VbDsp {

// Strips the factors 2, 3 and 5 and accepts if 1 remains: 96 passes, 224 leaves 7 and fails, 48
// fails the test for 32. Zero must be turned away first, as dividing it would never end.
bool fftSizeSupported(int n) {
    if (n <= 0 || n % 32 != 0) return false;
    int m = n;
    for (int p : {2, 3, 5})
        while (m % p == 0) m /= p;
    return m == 1;
}

void fftForward(const FftSetup& s, const float* in, float* out, float* work) {
    pffft_transform(s.get(), in, out, work, PFFFT_FORWARD);
}
void fftInverse(const FftSetup& s, const float* in, float* out, float* work) {
    pffft_transform(s.get(), in, out, work, PFFFT_BACKWARD);
}
void fftForwardOrdered(const FftSetup& s, const float* in, float* out, float* work) {
    pffft_transform_ordered(s.get(), in, out, work, PFFFT_FORWARD);
}
void fftInverseOrdered(const FftSetup& s, const float* in, float* out, float* work) {
    pffft_transform_ordered(s.get(), in, out, work, PFFFT_BACKWARD);
}
void fftConvolveAccumulate(const FftSetup& s, const float* a, const float* b, float* ab, float scale) {
    pffft_zconvolve_accumulate(s.get(), a, b, ab, scale);
}

namespace {

using Float4 = float __attribute__((vector_size(16)));

// Copying through memcpy avoids aliasing trouble and asks no alignment of p.
Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One 8-float group of ab += a * b * scale, in the steps and order of PFFFT's own kernel, for its bits.
[[gnu::always_inline]] inline void convolveAccumulate8(const float* a, const float* b, float* ab, int32_t i,
                                                       Float4 k) {
    const Float4 ar = load4(a + i), ai = load4(a + i + 4), br = load4(b + i), bi = load4(b + i + 4);
    const Float4 re = ar * br - ai * bi;
    const Float4 im = ai * br + ar * bi;
    const Float4 sr = re * k + load4(ab + i), si = im * k + load4(ab + i + 4);
    std::memcpy(ab + i, &sr, sizeof sr);
    std::memcpy(ab + i + 4, &si, sizeof si);
}

}

void fftConvolveAccumulatePair(const FftSetup& setup, const SpectralProduct& p, const SpectralProduct& q,
                               float scale) {
    const Float4 k = {scale, scale, scale, scale};
    accumulateSpectralPair<8>(setup.size(), p, q, scale, [k](const float* a, const float* b, float* ab, int32_t i) {
        convolveAccumulate8(a, b, ab, i, k);
    });
}

float* fftAlignedAlloc(std::size_t count) {
    void* p = pffft_aligned_malloc(count * sizeof(float));
    // Turns a null return into an exception, so callers get a usable pointer or none.
    if (!p) throw std::bad_alloc();
    return static_cast<float*>(p);
}
void fftAlignedFree(float* p) { pffft_aligned_free(p); }

AlignedBuffer::~AlignedBuffer() { fftAlignedFree(data_); }

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& o) noexcept {
    // Without this test a self-move would free the storage and then keep the dangling pointer.
    if (this != &o) {
        fftAlignedFree(data_);
        data_ = std::exchange(o.data_, nullptr);
        count_ = std::exchange(o.count_, 0);
    }
    return *this;
}

// Old contents are dropped even when the count is unchanged, and the new floats start at zero. The
// members are emptied before allocating, so a throw leaves an empty buffer rather than a freed
// pointer.
void AlignedBuffer::resize(std::size_t count) {
    fftAlignedFree(data_);
    data_ = nullptr;
    count_ = 0;
    if (count == 0) return;
    data_ = fftAlignedAlloc(count);
    count_ = count;
    clear();
}

void AlignedBuffer::clear() {
    if (data_) std::memset(data_, 0, count_ * sizeof(float));
}

FftSetup::~FftSetup() {
    if (setup_) pffft_destroy_setup(setup_);
}

FftSetup& FftSetup::operator=(FftSetup&& o) noexcept {
    if (this != &o) {
        if (setup_) pffft_destroy_setup(setup_);
        setup_ = std::exchange(o.setup_, nullptr);
        size_ = std::exchange(o.size_, 0);
    }
    return *this;
}

void FftSetup::ensure(int32_t size) {
    // Repeated calls with the same size cost nothing; a new size invalidates pointers obtained
    // from get().
    if (setup_ && size_ == size) return;
    if (setup_) pffft_destroy_setup(setup_);
    // Cleared first so that a throw below can't lead the destructor to destroy the old set-up
    // twice.
    setup_ = nullptr;
    size_ = 0;
    assert(fftSizeSupported(size));
    setup_ = pffft_new_setup(size, PFFFT_REAL);
    if (!setup_) throw std::bad_alloc();
    size_ = size;
}

}
