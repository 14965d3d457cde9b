#pragma once

#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace pvbhost {

using namespace Steinberg;

// Owns the audio buses, the ProcessData and a ProcessContext for process calls.
class ProcessBuffers {
public:
    // Channel counts per input and output bus, and the largest block.
    ProcessBuffers(std::vector<int32> inputChannels, std::vector<int32> outputChannels, int32 maxSamples,
                   double sampleRate = 48000.0);
    ProcessBuffers(const ProcessBuffers&) = delete;
    ProcessBuffers& operator=(const ProcessBuffers&) = delete;

    float* input(int32 bus, int32 channel) { return inputData[size_t(bus)][size_t(channel)].data(); }
    float* output(int32 bus, int32 channel) { return outputData[size_t(bus)][size_t(channel)].data(); }
    Vst::AudioBusBuffers& inputBus(int32 bus) { return inputs[size_t(bus)]; }
    Vst::AudioBusBuffers& outputBus(int32 bus) { return outputs[size_t(bus)]; }
    int32 maxSamples() const { return maxBlock; }

    // Zeroes every channel.
    void clear();
    // The process data for a block of numSamples (at most maxSamples); outputs are zeroed first.
    Vst::ProcessData& prepare(int32 numSamples);
    Vst::ProcessData& data() { return processData; }

    void setInputChanges(Vst::IParameterChanges* changes) { processData.inputParameterChanges = changes; }
    void setOutputChanges(Vst::IParameterChanges* changes) { processData.outputParameterChanges = changes; }
    void setProcessMode(int32 mode) { processData.processMode = mode; }

    // Context: a null context pointer when off.
    void useContext(bool on) { contextOn = on; }
    Vst::ProcessContext& context() { return processContext; }
    void setTempo(double bpm);
    void clearTempo();
    void setPlaying(bool playing);
    void setRecording(bool recording);
    void setTimeSignature(int32 numerator, int32 denominator);
    // Moves the project position on by numSamples (samples and, with a tempo, quarter notes).
    void advance(int32 numSamples);

private:
    std::vector<std::vector<std::vector<float>>> inputData;
    std::vector<std::vector<std::vector<float>>> outputData;
    std::vector<std::vector<float*>> inputPointers;
    std::vector<std::vector<float*>> outputPointers;
    std::vector<Vst::AudioBusBuffers> inputs;
    std::vector<Vst::AudioBusBuffers> outputs;
    Vst::ProcessData processData;
    Vst::ProcessContext processContext{};
    int32 maxBlock;
    bool contextOn = true;
};

}  // namespace pvbhost
