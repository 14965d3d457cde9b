#pragma once
#include <cstdint>

namespace PellionVB {

// Largest input magnitude passed to the engine (+80 dBFS): beyond it the tanks' sums can overflow.
inline constexpr float kMaxInputMagnitude = 10000.0f;

// True when a sample is NaN, infinite or beyond kMaxInputMagnitude. One branch-free pass over the bits.
bool inputNeedsGuard(const float* in, int32_t n);

// Copies the samples with NaN as 0 and everything else clamped to +-kMaxInputMagnitude.
void guardInput(const float* in, float* out, int32_t n);

}
