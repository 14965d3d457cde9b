#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/fft.h"
#include "engine/impulse_records.h"
#include "engine/partitioned_stage.h"

namespace VbDsp {

// One uniformly partitioned frequency-domain stage of block B, covering taps from B on.
struct ConvolutionStage : PartitionedStage {
    std::array<AlignedBuffer, 4> spectra;  // per response channel, P * 2B, unordered
};

// Zero-latency convolver for a response of 1, 2 or 4 channels: a 64-tap direct head plus four stages of blocks
// 64, 512, 4096 and 16384, whose FFT work is spread over the 64-sample ticks of the following block.
// Built and freed on the message thread; tick runs on the audio thread and never allocates.
struct ConvolutionEngine {
    static constexpr int kHeadTaps = 64;
    static constexpr int kTick = 64;
    static constexpr int kStageCount = 4;
    static constexpr int32_t kStageBlocks[kStageCount] = {64, 512, 4096, 16384};
    static constexpr int32_t kInputHistory = 32768;
    static constexpr int32_t kSilentSaturation = 1 << 30;
    // Samples after the last non-zero input that the longest pipeline still needs to drain.
    static constexpr int32_t kSilentMargin = 32832;

    ConvolutionEngine() = default;
    ConvolutionEngine(const ConvolutionEngine&) = delete;
    ConvolutionEngine& operator=(const ConvolutionEngine&) = delete;

    void tick(double inL, double inR, double& outL, double& outR) { process(&inL, &inR, 1, &outL, &outR); }
    // n samples at once, in runs up to each 64-sample tick end; the same result as n ticks.
    void process(const double* inL, const double* inR, int32_t n, double* outL, double* outR);
    void reset();
    void processPartitions(ConvolutionStage& stage);
    // False once the input has been silent for the response length plus the pipeline drain.
    bool isSounding() const { return silentCount < length + kSilentMargin; }

    double sampleRate = 48000.0;
    std::string name;
    int32_t length = 0;
    int32_t channels = 0;
    int32_t pathCount = 2;
    std::array<int32_t, 4> pathInput{};
    std::array<int32_t, 4> pathOutput{};
    std::array<int32_t, 4> pathResponse{};
    std::array<std::vector<double>, 4> headTaps;
    // The same taps last to first, for the 128-bit path's dot products.
    std::array<std::array<double, kHeadTaps>, 4> headTapsReversed{};
    // Per input channel the last 64 inputs, oldest first, followed by the run being played (and room for the
    // vector lanes past its end).
    double headHistory[2][kHeadTaps + kTick + 4] = {};
    std::array<std::vector<float>, 2> inputHistory;
    int32_t writeIndex = 0;
    int32_t samplePhase = 0;
    std::array<ConvolutionStage, kStageCount> stages;
    int32_t silentCount = kSilentSaturation;
    // Set at set-up where the processor has AVX2 and FMA: runs and spectral products then use 256-bit vectors.
    bool wideVectors = false;

    void runJob(ConvolutionStage& stage, int32_t job);
    void accumulatePair(ConvolutionStage& stage, int32_t firstPath, int32_t slot, int32_t partition);
    template <bool Wide>
    void playRun(const double* inL, const double* inR, int32_t n, double* outL, double* outR);
    void playRunWide(const double* inL, const double* inR, int32_t n, double* outL, double* outR);
    void playRunNarrow(const double* inL, const double* inR, int32_t n, double* outL, double* outR);
};

// Fills an empty engine for the response; false (engine unchanged) unless it has 1, 2 or 4 channels and samples.
bool setUpPartitionedConvolution(ConvolutionEngine& engine, const ImpulseResponse& response);

// Loads the selection and builds its convolver; null on failure, with the status saying why.
ConvolutionEngine* buildConvolutionEngine(const ImpulseSelection& selection, double sampleRate, ImpulseStatus& status);

void deleteConvolutionEngine(ConvolutionEngine* engine);

}
