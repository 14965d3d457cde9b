#pragma once
#include <cstdint>

namespace VbDsp {

bool isPrime(int64_t w);

// Integer delay lengths near the targets whose loop lengths avoid simple ratios with each other.
void pickDelayLengths(const double* targets, int n, int32_t* out, const int32_t* exclude, int excludeCount,
                      double ratioTolerance, double searchFraction, const double* offsets, double minimumRatioGap,
                      bool primesOnly);

}
