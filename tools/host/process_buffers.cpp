/*
 * Allocates sample storage once and wires it into the structures a process call takes: ProcessData
 * points to the bus array, each bus to its channel pointers, and those to the samples. A block
 * runs as prepare, the process call, then advance, which moves the context's clocks. The state
 * flags in the context tell the plug-in which of its fields to believe, so the setters change
 * flags along with values.
 */
#include "tools/host/process_buffers.h"

#include <algorithm>

namespace pvbhost {

namespace {

// The outer vectors get their final size before any address is taken. Resizing them or a channel
// later would leave the stored pointers dangling.
void build(const std::vector<int32>& channels, int32 maxSamples, std::vector<std::vector<std::vector<float>>>& data,
           std::vector<std::vector<float*>>& pointers, std::vector<Vst::AudioBusBuffers>& buses) {
    data.resize(channels.size());
    pointers.resize(channels.size());
    buses.resize(channels.size());
    for (size_t b = 0; b < channels.size(); ++b) {
        // A negative channel count becomes zero channels, and each channel holds at least one
        // sample so that its pointer refers to real storage.
        data[b].assign(size_t(std::max(channels[b], 0)), std::vector<float>(size_t(std::max(maxSamples, 1)), 0.f));
        for (auto& ch : data[b]) pointers[b].push_back(ch.data());
        buses[b].numChannels = static_cast<int32>(data[b].size());
        buses[b].silenceFlags = 0;
        buses[b].channelBuffers32 = pointers[b].empty() ? nullptr : pointers[b].data();
    }
}

}  // namespace

ProcessBuffers::ProcessBuffers(std::vector<int32> inputChannels, std::vector<int32> outputChannels, int32 maxSamples,
                               double sampleRate)
    : maxBlock(maxSamples) {
    build(inputChannels, maxSamples, inputData, inputPointers, inputs);
    build(outputChannels, maxSamples, outputData, outputPointers, outputs);
    processData.processMode = Vst::kRealtime;
    processData.symbolicSampleSize = Vst::kSample32;
    processData.numInputs = static_cast<int32>(inputs.size());
    processData.numOutputs = static_cast<int32>(outputs.size());
    processData.inputs = inputs.empty() ? nullptr : inputs.data();
    processData.outputs = outputs.empty() ? nullptr : outputs.data();
    processContext.sampleRate = sampleRate;
    processContext.timeSigNumerator = 4;
    processContext.timeSigDenominator = 4;
    processContext.state = Vst::ProcessContext::kTimeSigValid | Vst::ProcessContext::kContTimeValid;
}

void ProcessBuffers::clear() {
    for (auto* side : {&inputData, &outputData})
        for (auto& bus : *side)
            for (auto& ch : bus) std::fill(ch.begin(), ch.end(), 0.f);
}

Vst::ProcessData& ProcessBuffers::prepare(int32 numSamples) {
    // Capped to the allocated length: with a maximum of 512, a request for 600 gives a block of
    // 512.
    processData.numSamples = std::min(numSamples, maxBlock);
    for (auto& bus : outputData)
        for (auto& ch : bus) std::fill(ch.begin(), ch.end(), 0.f);
    // The plug-in may have set silence flags in the previous block, and they would no longer
    // match.
    for (auto& bus : outputs) bus.silenceFlags = 0;
    // Chosen here, so a call to useContext takes effect at the next prepare.
    processData.processContext = contextOn ? &processContext : nullptr;
    return processData;
}

void ProcessBuffers::setTempo(double bpm) {
    processContext.tempo = bpm;
    // The musical position is marked valid together with the tempo because advance needs a tempo
    // to move it.
    processContext.state |= Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kProjectTimeMusicValid;
}

void ProcessBuffers::clearTempo() {
    processContext.tempo = 0;
    processContext.state &= ~uint32(Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kProjectTimeMusicValid);
}

void ProcessBuffers::setPlaying(bool playing) {
    if (playing)
        processContext.state |= Vst::ProcessContext::kPlaying;
    else
        processContext.state &= ~uint32(Vst::ProcessContext::kPlaying);
}

void ProcessBuffers::setRecording(bool recording) {
    if (recording)
        processContext.state |= Vst::ProcessContext::kRecording;
    else
        processContext.state &= ~uint32(Vst::ProcessContext::kRecording);
}

void ProcessBuffers::setTimeSignature(int32 numerator, int32 denominator) {
    processContext.timeSigNumerator = numerator;
    processContext.timeSigDenominator = denominator;
    processContext.state |= Vst::ProcessContext::kTimeSigValid;
}

void ProcessBuffers::advance(int32 numSamples) {
    // Continuous time runs even while stopped; the project position below moves only during
    // playback.
    processContext.continousTimeSamples += numSamples;
    if (!(processContext.state & Vst::ProcessContext::kPlaying)) return;
    processContext.projectTimeSamples += numSamples;
    // Samples become quarter notes: 24000 samples at 120 bpm and 48000 Hz give 24000 * 120 / 60 /
    // 48000 = 1.
    if ((processContext.state & Vst::ProcessContext::kTempoValid) && processContext.sampleRate > 0)
        processContext.projectTimeMusic += numSamples * processContext.tempo / 60.0 / processContext.sampleRate;
}

}  // namespace pvbhost
