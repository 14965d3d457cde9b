/*
 * Declares the plug-in's audio component, built on the VST 3 SDK's AudioEffect, and a template
 * that walks a sample count in bounded pieces. The host drives the class through the overridden
 * SDK calls. One object holds the parameter store, the settings record, the reverb engine and the
 * impulse selection, so those calls share this state. Fields that are std::atomic may be read and
 * written from different threads without a lock; the plain ones have no such protection, so code
 * that touches them needs a lock or a single owning thread.
 */
#pragma once
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "engine/impulse_records.h"
#include "engine/reverb_engine.h"
#include "engine/settings.h"
#include "plugin/meter_block.h"
#include "plugin/parameter_store.h"
#include "plugin/parameter_table.h"
#include "public.sdk/source/vst/utility/dataexchange.h"
#include "public.sdk/source/vst/vstaudioeffect.h"

namespace PellionVB {

// Splits a host block into engine chunks of at most maxChunk samples.
template <class Fn>
void forEachChunk(int32_t total, int32_t maxChunk, Fn&& fn) {
    // The body moves pos on by n, so the loop header has no step of its own; a total of zero or
    // less never calls fn. For total 10000 and maxChunk 4096, fn gets (0, 4096), (4096, 4096) and
    // (8192, 1808).
    for (int32_t pos = 0; pos < total;) {
        // maxChunk must be at least 1: with 0 the piece is empty and pos would never reach total.
        int32_t n = total - pos < maxChunk ? total - pos : maxChunk;
        fn(pos, n);
        pos += n;
    }
}

inline constexpr int32_t kSilentPiece = 256;

class PellionVBProcessor : public Steinberg::Vst::AudioEffect {
public:
    PellionVBProcessor();
    ~PellionVBProcessor() override;

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* stream) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* stream) override;
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    void applyImpulseSelection(const VbDsp::ImpulseSelection& selection, bool installNow);
    void releaseImpulses();
    VbSettings currentSettings() const;

private:
    void processAudio(Steinberg::Vst::ProcessData& data);
    void clearMeters();
    void sendMeterBlock();

    ParameterStore values;
    std::atomic<bool> settingsDirty{true};
    bool sidechainActive = false;
    bool mainInputMono = false;
    VbSettings settings;
    VbDsp::ReverbEngine engine;
    std::mutex impulseMutex;
    VbDsp::ImpulseSelection impulseSelection;
    VbDsp::ImpulseStatus impulseStatus;
    double loadedImpulseRate = 0.0;
    // Three separate atomics: each one reads whole, but a reader can see a new length beside an
    // old status, since nothing ties the three stores together.
    std::atomic<float> publishedImpulseSeconds{0.0f};
    std::atomic<int32_t> publishedImpulseStatus{0};
    std::atomic<int32_t> publishedImpulseChannels{0};
    // An atomic raw pointer deletes nothing when it is overwritten or destroyed, so an owned
    // engine left in either slot has to be exchanged out and deleted by code.
    std::atomic<VbDsp::ConvolutionEngine*> pendingConvolver{nullptr};
    std::atomic<VbDsp::ConvolutionEngine*> trashConvolver{nullptr};
    double sampleRate = 48000.0;
    int32_t maxChunk = 4096;
    // Clean copies of the four input channels of one chunk, used only when the host's hold bad samples.
    std::vector<float> guardedInput;

    Steinberg::Vst::DataExchangeHandler dataExchange;

    // Meters run only while the controller's editor is open.
    std::atomic<bool> editorOpen{false};
    bool editorWasOpen = false;
    MeterState meters;

    double tempo = 0.0;
    bool transportStopped = false;
};

}
