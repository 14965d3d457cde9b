#pragma once
#include <cstdint>
#include <vector>

#include "engine/fft.h"

namespace VbDsp {

// Phase-vocoder transposer: Hann frames with a hop of a quarter frame, one sample in and one out per push.
struct PitchShifter {
    double sampleRate = 48000.0;
    int32_t fftSize = 2048;
    int32_t hop = 512;
    int32_t position = 1536;
    double ratio = 2.0;
    FftSetup fft;
    std::vector<float> input;
    std::vector<float> output;
    std::vector<double> accumulator;
    AlignedBuffer frame, spectrum, work;
    std::vector<double> window;
    std::vector<double> lastPhase;
    std::vector<double> synthPhase;
    std::vector<double> magnitude;
    std::vector<double> trueBin;
    std::vector<double> synthBin;
    std::vector<double> synthMagnitude;

    void prepare(double fs);
    void reset();

    double push(double x) {
        input[position] = static_cast<float>(x);
        const double y = output[position + hop - fftSize];
        if (++position == fftSize) {
            position = fftSize - hop;
            processFrame();
        }
        return y;
    }

    static int32_t frameSizeFor(double fs);
    // Set by prepare where the processor has AVX2; the bin loops then take four bins per vector instead of two,
    // with the same steps on every bin.
    bool wideVectors = false;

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
};

}
