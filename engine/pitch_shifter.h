#pragma once
#include <cstdint>
#include <vector>

#include "engine/fft.h"
#include "engine/simd.h"

namespace VbDsp {

// Phase-vocoder transposer: Hann frames with a hop of a quarter frame, one sample in and one out per push.
class PitchShifter {
public:
    void prepare(double fs);
    void reset();
    // The frequency ratio, set every control tick.
    void setRatio(double ratio) { ratio_ = ratio; }

    double push(double x) {
        input_[position_] = static_cast<float>(x);
        const double y = output_[position_ + hop_ - fftSize_];
        if (++position_ == fftSize_) {
            position_ = fftSize_ - hop_;
            processFrame();
        }
        return y;
    }

    static int32_t frameSizeFor(double fs);
    // The bin loops take four bins per vector when wide and the processor has AVX2 (prepare's choice), else two,
    // with the same steps on every bin.
    void setWideVectors(bool wide) { wideVectors_ = wide && cpuFeatures().avx2; }
    bool wideVectors() const { return wideVectors_; }

    double sampleRate() const { return sampleRate_; }
    double ratio() const { return ratio_; }
    int32_t fftSize() const { return fftSize_; }
    int32_t hop() const { return hop_; }
    // Next write position in the analysis input.
    int32_t position() const { return position_; }
    const std::vector<double>& window() const { return window_; }
    // Of the last frame: its spectrum as resynthesised, and each bin's analysis magnitude and true frequency.
    const AlignedBuffer& spectrum() const { return spectrum_; }
    const std::vector<double>& magnitudes() const { return magnitude_; }
    const std::vector<double>& trueBins() const { return trueBin_; }

private:
    void processFrame();
    template <int W>
    void analyse();
    template <int W>
    void mapBins();
    template <int W>
    void synthesise();
    void analyseWide();
    void analyseNarrow();
    void synthesiseWide();
    void synthesiseNarrow();

    double sampleRate_ = 48000.0;
    int32_t fftSize_ = 2048;
    int32_t hop_ = 512;
    int32_t position_ = 1536;
    double ratio_ = 2.0;
    FftSetup fft_;
    std::vector<float> input_;
    std::vector<float> output_;
    std::vector<double> accumulator_;
    AlignedBuffer frame_, spectrum_, work_;
    std::vector<double> window_;
    std::vector<double> lastPhase_;
    std::vector<double> synthPhase_;
    std::vector<double> magnitude_;
    std::vector<double> trueBin_;
    std::vector<double> synthBin_;
    std::vector<double> synthMagnitude_;
    bool wideVectors_ = false;
};

}
