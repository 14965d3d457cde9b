/*
 * Gives an audio effect its buses and default answers to the host's processing calls. Each add
 * method appends a new bus to one of four lists, and its position there is the index that the
 * getters and the arrangement calls use. setupProcessing records the host's settings in
 * processSetup. The process method itself does no work here, so a derived class has to override
 * it.
 */
#include "public.sdk/source/vst/vstaudioeffect.h"

namespace Steinberg {
namespace Vst {

// Gives processSetup usable values until the host calls setupProcessing.
AudioEffect::AudioEffect() {
    processSetup.maxSamplesPerBlock = 1024;
    processSetup.processMode = kRealtime;
    processSetup.sampleRate = 44100.0;
    processSetup.symbolicSampleSize = kSample32;
}

AudioBus* AudioEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType, int32 flags) {
    auto* bus = new AudioBus(name, busType, flags, arr);
    // Passing false makes the smart pointer adopt the reference created by new instead of adding
    // one. The returned raw pointer is borrowed and lasts only while something, normally the list,
    // holds the bus.
    audioInputs.push_back(IPtr<Bus>(bus, false));
    return bus;
}

AudioBus* AudioEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType, int32 flags) {
    auto* bus = new AudioBus(name, busType, flags, arr);
    audioOutputs.push_back(IPtr<Bus>(bus, false));
    return bus;
}

// The cast relies on this list holding only AudioBus objects. An index out of range gives null.
AudioBus* AudioEffect::getAudioInput(int32 index) { return static_cast<AudioBus*>(busAt(kAudio, kInput, index)); }

AudioBus* AudioEffect::getAudioOutput(int32 index) { return static_cast<AudioBus*>(busAt(kAudio, kOutput, index)); }

EventBus* AudioEffect::addEventInput(const TChar* name, int32 channels, BusType busType, int32 flags) {
    auto* bus = new EventBus(name, busType, flags, channels);
    eventInputs.push_back(IPtr<Bus>(bus, false));
    return bus;
}

EventBus* AudioEffect::addEventOutput(const TChar* name, int32 channels, BusType busType, int32 flags) {
    auto* bus = new EventBus(name, busType, flags, channels);
    eventOutputs.push_back(IPtr<Bus>(bus, false));
    return bus;
}

EventBus* AudioEffect::getEventInput(int32 index) { return static_cast<EventBus*>(busAt(kEvent, kInput, index)); }

EventBus* AudioEffect::getEventOutput(int32 index) { return static_cast<EventBus*>(busAt(kEvent, kOutput, index)); }

// Accepts any arrangement; a plug-in with fixed layouts overrides this.
tresult PLUGIN_API AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                    SpeakerArrangement* outputs, int32 numOuts) {
    // All checks come before the first change, so a refused call leaves every arrangement as it
    // was. Fewer entries than buses are accepted: with two inputs and numIns 1, the second input
    // keeps its arrangement.
    if (numIns < 0 || numOuts < 0) return kInvalidArgument;
    if (numIns > static_cast<int32>(audioInputs.size()) || numOuts > static_cast<int32>(audioOutputs.size()))
        return kResultFalse;
    if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kInvalidArgument;
    for (int32 i = 0; i < numIns; ++i) getAudioInput(i)->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i) getAudioOutput(i)->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    AudioBus* bus = dir == kInput ? getAudioInput(index) : (dir == kOutput ? getAudioOutput(index) : nullptr);
    if (!bus) return kInvalidArgument;
    arr = bus->getArrangement();
    return kResultTrue;
}

// setupProcessing asks this method too, so an override that accepts 64-bit samples widens both.
tresult PLUGIN_API AudioEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API AudioEffect::setupProcessing(ProcessSetup& setup) {
    processSetup.maxSamplesPerBlock = setup.maxSamplesPerBlock;
    processSetup.processMode = setup.processMode;
    processSetup.sampleRate = setup.sampleRate;
    // The sample size is stored only once it is accepted; the other three settings are stored
    // either way.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
    processSetup.symbolicSampleSize = setup.symbolicSampleSize;
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::setProcessing(TBool /*state*/) { return kNotImplemented; }
tresult PLUGIN_API AudioEffect::process(ProcessData& /*data*/) { return kNotImplemented; }

}  // namespace Vst
}  // namespace Steinberg
