#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "engine/constants.h"
#include "engine/early_reflections.h"
#include "engine/random.h"
#include "tests/support/alloc_counter.h"

namespace pvbtest {

struct RunPattern {
    const char* name;
    std::vector<int32_t> runs;  // repeated until the input is used up
};

inline std::vector<RunPattern> runPatterns() {
    using VbDsp::kEngineBlock;
    return {{"single samples", {1}},
            {"sevens", {7}},
            {"whole runs", {kEngineBlock}},
            {"mixed", {3, kEngineBlock, 1, 17, 7, 2, kEngineBlock - 1, 5}}};
}

struct StereoInput {
    std::vector<double> left, right;
};

inline StereoInput noiseInput(size_t n) {
    StereoInput in{std::vector<double>(n), std::vector<double>(n)};
    VbDsp::XorShift32 rng;
    for (size_t i = 0; i < n; ++i) {
        in.left[i] = rng.nextBipolar();
        in.right[i] = rng.nextBipolar() * 0.5;
    }
    return in;
}

// Plays the input through one unit in runs and through a copy a tick at a time, and fails at the first sample
// where any output differs in any bit, or when a run allocates, frees or locks. before(unit, run, at, n) sets
// both units' controls before each run.
template <class Unit, class Before>
void expectRunsMatchTicks(Unit& blocked, Unit& ticked, const StereoInput& in, const std::vector<int32_t>& runs,
                          Before before) {
    std::array<double, VbDsp::kEngineBlock> earlyL{}, earlyR{}, feedL{}, feedR{};
    const size_t length = in.left.size();
    auto bits = [](double x) { return std::bit_cast<uint64_t>(x); };
    size_t at = 0;
    for (int run = 0; at < length; ++run) {
        const auto n = static_cast<int32_t>(std::min<size_t>(runs[run % runs.size()], length - at));
        before(ticked, run, at, n);
        before(blocked, run, at, n);
        AllocCounts counts;
        {
            AllocScope scope;
            blocked.processBlock(in.left.data() + at, in.right.data() + at, n, earlyL.data(), earlyR.data(),
                                 feedL.data(), feedR.data());
            counts = scope.counts();
        }
        ASSERT_TRUE(counts.clean()) << "run at sample " << at;
        for (int32_t t = 0; t < n; ++t, ++at) {
            const VbDsp::EarlyOutput o = ticked.tick(in.left[at], in.right[at]);
            ASSERT_EQ(bits(earlyL[t]), bits(o.earlyL)) << "sample " << at;
            ASSERT_EQ(bits(earlyR[t]), bits(o.earlyR)) << "sample " << at;
            ASSERT_EQ(bits(feedL[t]), bits(o.feedL)) << "sample " << at;
            ASSERT_EQ(bits(feedR[t]), bits(o.feedR)) << "sample " << at;
        }
    }
}

}
