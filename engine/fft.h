#pragma once
#include <cstddef>

#include "engine/dsp.h"

// The engine's only way to PFFFT: real transforms on an FftSetup of size N (N floats in, N floats out).
// Unordered spectra are PFFFT's internal layout, valid only for fftConvolveAccumulate and fftInverse.
// The inverse is unscaled: forward then inverse gives N times the input.
namespace VbDsp {

// Sizes PFFFT accepts for real transforms: N = 2^a 3^b 5^c with N a multiple of 32.
bool fftSizeSupported(int n);

void fftForward(const FftSetup& setup, const float* in, float* out, float* work);
void fftInverse(const FftSetup& setup, const float* in, float* out, float* work);
// Ordered spectrum: out[0] = DC, out[1] = Nyquist, then interleaved (re, im) of bins 1 .. N/2-1.
void fftForwardOrdered(const FftSetup& setup, const float* in, float* out, float* work);
void fftInverseOrdered(const FftSetup& setup, const float* in, float* out, float* work);
// ab += a * b * scale, on unordered spectra.
void fftConvolveAccumulate(const FftSetup& setup, const float* a, const float* b, float* ab, float scale);

float* fftAlignedAlloc(std::size_t count);
void fftAlignedFree(float* p);

}
