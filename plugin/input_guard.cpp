#include "plugin/input_guard.h"

#include <cstring>

namespace PellionVB {
namespace {

uint32_t magnitudeBits(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits & 0x7FFFFFFFu;
}

const uint32_t kLimitBits = magnitudeBits(kMaxInputMagnitude);

}

bool inputNeedsGuard(const float* in, int32_t n) {
    // The difference wraps into the top bit exactly when a magnitude (NaN and infinity included) exceeds the limit.
    uint32_t flags = 0;
    for (int32_t i = 0; i < n; ++i) flags |= kLimitBits - magnitudeBits(in[i]);
    return (flags & 0x80000000u) != 0;
}

void guardInput(const float* in, float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const float x = in[i];
        out[i] = x != x ? 0.0f : (x > kMaxInputMagnitude ? kMaxInputMagnitude : (x < -kMaxInputMagnitude ? -kMaxInputMagnitude : x));
    }
}

}
