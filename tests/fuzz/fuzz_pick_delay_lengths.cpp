/*
 * Feeds the delay-length picker one to eight targets read from the input's 16-bit words and traps
 * if a returned length is below 2.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/delay_lengths.h"

// Arbitrary targets and search settings: the picker must always terminate with lengths >= 2.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    double targets[8] = {};
    const int n = static_cast<int>(size % 8) + 1;
    for (int i = 0; i < n; ++i) {
        uint16_t v = 0;
        // Targets past the end of the input stay 0: three bytes give n = 4 with one word read.
        if (size >= static_cast<size_t>(2 * i + 2)) std::memcpy(&v, data + 2 * i, 2);
        targets[i] = v % 6000;
    }
    const bool primes = size > 0 && (data[0] & 1);
    int32_t out[8] = {};
    VbDsp::pickDelayLengths(targets, n, out, nullptr, 0, 0.012, 0.06, nullptr, 0.03, primes);
    for (int i = 0; i < n; ++i)
        if (out[i] < 2) __builtin_trap();
    return 0;
}
