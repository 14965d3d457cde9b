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
class ConvolutionEngine {
public:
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
    // False once the input has been silent for the response length plus the pipeline drain.
    bool isSounding() const { return silentCount_ < length_ + kSilentMargin; }
    // Runs and spectral products use 256-bit vectors when wide and the processor has AVX2 and FMA (set-up's
    // choice), else 128-bit ones.
    void setWideVectors(bool wide) { wideVectors_ = wide && fftWideKernelsAvailable(); }
    bool wideVectors() const { return wideVectors_; }

    // The response as set up: its rate, name, length of channel 0 and channel count, and the paths it plays.
    double sampleRate() const { return sampleRate_; }
    const std::string& name() const { return name_; }
    int32_t length() const { return length_; }
    int32_t channels() const { return channels_; }
    int32_t pathCount() const { return pathCount_; }
    const std::array<ConvolutionStage, kStageCount>& stages() const { return stages_; }
    // Samples since the last non-zero input, saturating at kSilentSaturation.
    int32_t silentCount() const { return silentCount_; }

private:
    friend bool setUpPartitionedConvolution(ConvolutionEngine& engine, const ImpulseResponse& response);

    void processPartitions(ConvolutionStage& stage);
    void runJob(ConvolutionStage& stage, int32_t job);
    void accumulatePair(ConvolutionStage& stage, int32_t firstPath, int32_t slot, int32_t partition);
    template <bool Wide>
    void playRun(const double* inL, const double* inR, int32_t n, double* outL, double* outR);
    void playRunWide(const double* inL, const double* inR, int32_t n, double* outL, double* outR);
    void playRunNarrow(const double* inL, const double* inR, int32_t n, double* outL, double* outR);

    double sampleRate_ = 48000.0;
    std::string name_;
    int32_t length_ = 0;
    int32_t channels_ = 0;
    int32_t pathCount_ = 2;
    std::array<int32_t, 4> pathInput_{};
    std::array<int32_t, 4> pathOutput_{};
    std::array<int32_t, 4> pathResponse_{};
    std::array<std::vector<double>, 4> headTaps_;
    // The same taps last to first, for the 128-bit path's dot products.
    std::array<std::array<double, kHeadTaps>, 4> headTapsReversed_{};
    // Per input channel the last 64 inputs, oldest first, followed by the run being played (and room for the
    // vector lanes past its end).
    double headHistory_[2][kHeadTaps + kTick + 4] = {};
    std::array<std::vector<float>, 2> inputHistory_;
    int32_t writeIndex_ = 0;
    int32_t samplePhase_ = 0;
    std::array<ConvolutionStage, kStageCount> stages_;
    int32_t silentCount_ = kSilentSaturation;
    bool wideVectors_ = false;
};

// Fills an empty engine for the response; false (engine unchanged) unless it has 1, 2 or 4 channels and samples.
bool setUpPartitionedConvolution(ConvolutionEngine& engine, const ImpulseResponse& response);

// Loads the selection and builds its convolver; null on failure, with the status saying why.
ConvolutionEngine* buildConvolutionEngine(const ImpulseSelection& selection, double sampleRate, ImpulseStatus& status);

void deleteConvolutionEngine(ConvolutionEngine* engine);

}
