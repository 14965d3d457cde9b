/*
 * Drives the engine's block processing through its algorithms, crossfades, freeze, sleep and
 * wake-up while counting memory and lock operations. Buffers, engine and prepare come before the
 * counting scope, so the counts cover only setSettings and processBlock. The expectations run
 * after the counts have been copied.
 */
#include <gtest/gtest.h>

#include "engine/reverb_engine.h"
#include "engine_render.h"
#include "support/alloc_counter.h"

using namespace VbDsp;
using pvbtest::Stereo;

TEST(AudioThread, ProcessBlockNeverAllocatesOrLocks) {
    const Stereo noise = pvbtest::noise(48000, 0.5f, 4);
    const Stereo silence(48000 * 2);
    const Stereo click = pvbtest::impulse(4800);
    Stereo out(48000 * 2);
    std::vector<float> wet(out.size()), duck(out.size());
    for (int32_t a = 0; a < kAlgorithmCount; ++a) {
        SCOPED_TRACE(kAlgorithmNames[a]);
        ReverbEngine e;
        pvbtest::changeSettings(e, [&](VbSettings& v) { v.algorithm = a; v.earlyLevelDb = 0.0; v.duckAmountDb = 6.0; });
        e.prepare(48000.0);
        auto run = [&](const Stereo& in, size_t count, int32_t block) {
            // The last block is shortened to fit: 48000 samples in blocks of 512 end with one of
            // 384.
            for (size_t i = 0; i < count; i += block) {
                const auto n = static_cast<int32_t>(std::min<size_t>(block, count - i));
                e.processBlock(in.left.data() + i, in.right.data() + i, in.left.data() + i, nullptr,
                               out.left.data() + i, out.right.data() + i, n, wet.data() + i, duck.data() + i);
            }
        };
        VbSettings s = e.settings();
        pvbtest::AllocScope scope;
        run(noise, noise.size(), 512);
        // Every algorithm change crossfades, including a second change in the middle of one.
        for (int32_t b = 0; b < kAlgorithmCount; ++b) {
            s.algorithm = b;
            // Designer, size and decay change along with the algorithm, so a slot is refilled with
            // different values as well as another mode.
            s.roomDesigner = (b % 3) == 0;
            s.size = 0.1 * b;
            s.decay = 0.5 + b;
            e.setSettings(s);
            run(silence, 1200, 256);
            run(noise, noise.size(), 128);
        }
        s.algorithm = a;
        s.freeze = true;
        e.setSettings(s);
        run(noise, noise.size(), 64);
        s.freeze = false;
        // A short decay lets the tail left by the freeze die out within the four seconds of
        // silence that follow.
        s.decay = 0.2;
        e.setSettings(s);
        // Sleep, then wake on one sample.
        run(silence, silence.size(), 512);
        run(silence, silence.size(), 512);
        // The state is kept in a bool because a failing expectation here would build its message
        // inside the counted stretch.
        const bool slept = e.sleeping();
        run(click, click.size(), 512);
        const bool woke = !e.sleeping();
        const pvbtest::AllocCounts counts = scope.counts();
        EXPECT_TRUE(slept);
        EXPECT_TRUE(woke);
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                    << counts.locks << " locks";
    }
}
