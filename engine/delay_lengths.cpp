/*
 * Chooses integer delay lengths one target at a time, testing candidates at growing distance from
 * the rounded target and keeping the one with the lowest penalty. Each candidate is scored against
 * the lengths already in out, so the order of the targets affects the result. Repeated and
 * excluded lengths are dropped outright, while close or simple ratios only add penalty.
 */
#include "engine/delay_lengths.h"

#include <algorithm>
#include <cmath>

namespace VbDsp {

// Above 3, a prime is one less or one more than a multiple of 6, so testing d and d + 2 in steps
// of 6 is enough.
bool isPrime(int64_t w) {
    if (w < 2) return false;
    if (w == 2 || w == 3) return true;
    if (w % 2 == 0 || w % 3 == 0) return false;
    for (int64_t d = 5; d * d <= w; d += 6)
        if (w % d == 0 || w % (d + 2) == 0) return false;
    return true;
}

void pickDelayLengths(const double* targets, int n, int32_t* out, const int32_t* exclude, int excludeCount,
                      double ratioTolerance, double searchFraction, const double* offsets, double minimumRatioGap,
                      bool primesOnly) {
    for (int k = 0; k < n; ++k) {
        const int64_t g = std::lround(std::max(targets[k], 2.0));
        const int64_t span = static_cast<int64_t>(std::ceil(static_cast<double>(g) * searchFraction));
        const double offK = offsets ? offsets[k] : 0.0;
        bool found = false;
        int64_t best = 0, bestStep = 0;
        double bestPenalty = 0.0;

        auto consider = [&](int64_t w, int64_t step) {
            if (w < 2) return;
            if (primesOnly && !isPrime(w)) return;
            for (int m = 0; m < k; ++m)
                if (out[m] == w) return;
            for (int e = 0; e < excludeCount; ++e)
                if (exclude[e] == w) return;
            double penalty = 0.0;
            for (int m = 0; m < k; ++m) {
                const double d = out[m] + (offsets ? offsets[m] : 0.0);
                const double e = static_cast<double>(w) + offK;
                const double f = std::max(d, e) / std::min(d, e);
                // At 1000 against 1, one gap that is too small outweighs simple ratios with up to
                // 999 earlier lines.
                if (f - 1.0 < minimumRatioGap) {
                    penalty += 1000.0;
                    continue;
                }
                bool nearSimple = false;
                // Catches f near gg / hh: a ratio of 1.5 matches at gg 3 and hh 2, since 2 * 1.5 /
                // 3 is 1.
                for (int gg = 2; gg <= 5 && !nearSimple; ++gg)
                    for (int hh = 1; hh < gg; ++hh)
                        if (std::fabs(hh * f / gg - 1.0) < ratioTolerance) {
                            nearSimple = true;
                            break;
                        }
                if (nearSimple) penalty += 1.0;
            }
            if (!found || penalty < bestPenalty || (penalty == bestPenalty && step < bestStep)) {
                found = true;
                best = w;
                bestPenalty = penalty;
                bestStep = step;
            }
        };

        for (int64_t s = 0;; ++s) {
            consider(g + s, s);
            if (s >= 1 && s <= span + 2) consider(g - s, s);
            if (found && bestPenalty == 0.0) break;
            const int64_t next = s + 1;
            if (next <= span + 2) continue;
            if (!found) continue;
            if (bestPenalty >= 1000.0 && next <= 2 * (span + 2)) continue;
            break;
        }
        out[k] = static_cast<int32_t>(best);
    }
}

}
