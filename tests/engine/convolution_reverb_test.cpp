/*
 * Plays an impulse and noise through the whole reverb engine with the convolution algorithm
 * selected, once with a convolver installed and once without. The engine is configured and
 * prepared first, and the convolver is built for the same sample rate.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "engine/convolution_engine.h"
#include "engine/reverb_engine.h"
#include "engine_render.h"

namespace {

using namespace VbDsp;

double energy(const pvbtest::Stereo& s, std::size_t from, std::size_t to) {
    double e = 0.0;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i)
        e += double(s.left[i]) * s.left[i] + double(s.right[i]) * s.right[i];
    return e;
}

TEST(ConvolutionReverb, BuiltInSoundsThroughTheEngineAndEndsWithItsLength) {
    ReverbEngine e;
    e.setSettings(pvbtest::openSettings(kAlgorithmConvolution));
    e.prepare(48000.0);
    ImpulseStatus status;
    ConvolutionEngine* booth = buildConvolutionEngine({1, 6, ""}, 48000.0, status);
    ASSERT_NE(booth, nullptr);
    // Installing hands back the convolver that was there before, which is null for a new engine.
    EXPECT_EQ(e.installConvolver(booth), nullptr);
    const std::size_t length = static_cast<std::size_t>(booth->length());

    const pvbtest::Stereo out = pvbtest::render(e, pvbtest::impulse(length + 48000, 0.5f));
    const double body = energy(out, 0, length);
    EXPECT_GT(body, 0.05);
    // Left and right carry the two decorrelated channels of the response.
    double cross = 0.0;
    // Divided by the total energy, this sum would reach 0.5 for two identical channels, so 0.2
    // excludes a mono result.
    for (std::size_t i = 0; i < length; ++i) cross += double(out.left[i]) * out.right[i];
    EXPECT_LT(std::fabs(cross) / body, 0.2);
    // Nothing after the response has ended but the cut filters' ringing.
    EXPECT_LT(energy(out, length + 4800, out.size()), body * 1e-8);

    // Installing null hands the convolver back, and the caller then has to delete it.
    deleteConvolutionEngine(e.installConvolver(nullptr));
}

TEST(ConvolutionReverb, WithoutConvolverTheWetPathIsSilent) {
    ReverbEngine e;
    e.setSettings(pvbtest::openSettings(kAlgorithmConvolution));
    e.prepare(48000.0);
    const pvbtest::Stereo out = pvbtest::render(e, pvbtest::noise(4800, 0.5f));
    // The comparison with zero is exact, so neither dry signal nor noise from the filters may
    // reach the output.
    EXPECT_EQ(energy(out, 0, out.size()), 0.0);
}

}
