/*
 * Connects the audio engine to a VST3 host: parameter changes, states and messages come in, audio,
 * meter blocks and the tail length go out. Parameter values are shared between process and the
 * state calls, and a dirty flag makes the next block turn them into engine settings. Convolvers
 * are built and freed outside process: a new one waits in pendingConvolver until process hands it
 * to the engine, and a retired one goes back through trashConvolver. setupProcessing has to come
 * before activation and audio, because it fixes the sample rate and the chunk size that the
 * buffers depend on.
 */
#include "plugin/processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/convolution_engine.h"
#include "engine/decay_model.h"
#include "engine/denormals.h"
#include "plugin/input_guard.h"
#include "plugin/messages.h"
#include "plugin/plugin_ids.h"
#include "plugin/settings_mapping.h"
#include "plugin/state_format.h"
#include "pluginterfaces/base/fstrdefs.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace PellionVB {
namespace {

// Stands in for the main input when the host supplies none; its length limits the pieces in
// processAudio.
constexpr float kSilence[kSilentPiece] = {};

// Accepts null, because exchanging an empty slot yields null.
void freeConvolver(VbDsp::ConvolutionEngine* convolver) {
    if (convolver) VbDsp::deleteConvolutionEngine(convolver);
}

}

PellionVBProcessor::PellionVBProcessor()
    : dataExchange(this, [](DataExchangeHandler::Config& config, const ProcessSetup&) {
          config.blockSize = static_cast<uint32>(kMeterBlockSize);
          config.numBlocks = kMeterBlockCount;
          config.alignment = kMeterBlockAlignment;
          return true;
      }) {
    setControllerClass(kControllerUID);
    // Four slots of maxChunk samples: main left, main right, sidechain left, sidechain right.
    guardedInput.resize(4 * static_cast<std::size_t>(maxChunk));
    // The defaults are stored at once, so that getState and getTailSamples have valid values even
    // if no state is ever restored.
    ParameterValues defaults;
    resetParametersToDefaults(defaults);
    values.assign(defaults);
    settingsDirty = true;
}

// Covers a host that destroys the object without terminate; after terminate the slots are already
// empty.
PellionVBProcessor::~PellionVBProcessor() { releaseImpulses(); }

VbSettings PellionVBProcessor::currentSettings() const { return settingsFromParameters(values.snapshot()); }

// The order of the buses matters: activateBus and processAudio take input 0 as main and input 1 as
// sidechain. The sidechain has no default-active flag, so it stays unused until the host activates
// it.
tresult PLUGIN_API PellionVBProcessor::initialize(FUnknown* context) {
    if (AudioEffect::initialize(context) != kResultOk) return kResultFalse;
    addAudioInput(STR16("Stereo In"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    addAudioOutput(STR16("Stereo Out"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    addAudioInput(STR16("Sidechain"), SpeakerArr::kStereo, kAux, 0);
    return kResultOk;
}

tresult PLUGIN_API PellionVBProcessor::terminate() {
    releaseImpulses();
    return AudioEffect::terminate();
}

tresult PLUGIN_API PellionVBProcessor::connect(IConnectionPoint* other) {
    tresult result = AudioEffect::connect(other);
    if (result != kResultOk) return result;
    // Follows only a successful base connection; disconnect undoes the two in reverse order.
    dataExchange.onConnect(other, getHostContext());
    return kResultOk;
}

tresult PLUGIN_API PellionVBProcessor::disconnect(IConnectionPoint* other) {
    dataExchange.onDisconnect(other);
    return AudioEffect::disconnect(other);
}

tresult PLUGIN_API PellionVBProcessor::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    tresult result = AudioEffect::activateBus(type, dir, index, state);
    // Only the audio input bus with index 1 counts, and only once the base class has accepted the
    // change.
    if (result == kResultTrue && type == kAudio && dir == kInput && index == 1) sidechainActive = state != 0;
    return result;
}

// The single output must be stereo; the main input and the optional sidechain may each be mono or
// stereo. Everything is checked before the base class is asked, so a refused layout changes
// nothing.
tresult PLUGIN_API PellionVBProcessor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                          SpeakerArrangement* outputs, int32 numOuts) {
    auto monoOrStereo = [](SpeakerArrangement a) { return a == SpeakerArr::kMono || a == SpeakerArr::kStereo; };
    if (numOuts != 1 || !outputs || outputs[0] != SpeakerArr::kStereo) return kResultFalse;
    if (numIns < 1 || numIns > 2 || !inputs) return kResultFalse;
    for (int32 i = 0; i < numIns; ++i)
        if (!monoOrStereo(inputs[i])) return kResultFalse;
    tresult result = AudioEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
    // Kept for processAudio, which then feeds the left channel to both sides.
    if (result == kResultTrue) mainInputMono = inputs[0] == SpeakerArr::kMono;
    return result;
}

tresult PLUGIN_API PellionVBProcessor::canProcessSampleSize(int32 symbolicSampleSize) {
    // processAudio reads and writes the 32-bit channel buffers only.
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API PellionVBProcessor::getLatencySamples() { return 0; }

tresult PLUGIN_API PellionVBProcessor::setupProcessing(ProcessSetup& setup) {
    tresult result = AudioEffect::setupProcessing(setup);
    if (result != kResultOk) return result;
    sampleRate = setup.sampleRate > 0.0 ? setup.sampleRate : 48000.0;
    // At least 1, since this is the chunk length and the size of each guard slot.
    maxChunk = std::max<int32>(1, setup.maxSamplesPerBlock);
    guardedInput.assign(4 * static_cast<std::size_t>(maxChunk), 0.0f);
    engine.prepare(sampleRate);

    VbDsp::ImpulseSelection selection;
    double loadedRate = 0.0;
    {
        // The selection is copied out because applyImpulseSelection locks the same mutex, which
        // cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(impulseMutex);
        selection = impulseSelection;
        loadedRate = loadedImpulseRate;
    }
    // A convolver belongs to the rate it was built for. One loaded at 44100 is rebuilt when the
    // host moves to 48000; a repeated setup at the same rate keeps it.
    if (selection.kind != VbDsp::kImpulseKindNone && loadedRate != sampleRate) {
        // A convolver still waiting was built for the old rate, and process would put it in place
        // of the new one.
        freeConvolver(pendingConvolver.exchange(nullptr));
        // Installed directly, because VST3 hosts call setupProcessing only while processing is
        // off.
        applyImpulseSelection(selection, true);
    }

    configureMeterIntervals(meters, sampleRate, maxChunk);
    settingsDirty = true;
    return kResultOk;
}

tresult PLUGIN_API PellionVBProcessor::setActive(TBool state) {
    if (state) {
        engine.reset();
        clearMeters();
        settingsDirty = true;
        // processSetup was stored by the base class in setupProcessing, which is why setup has to
        // come first.
        dataExchange.onActivate(processSetup);
    } else {
        dataExchange.onDeactivate();
    }
    return AudioEffect::setActive(state);
}

void PellionVBProcessor::clearMeters() { PellionVB::clearMeters(meters); }

void PellionVBProcessor::sendMeterBlock() {
    DataExchangeBlock block = dataExchange.getCurrentOrNewBlock();
    // With no usable block the reading is counted as dropped instead of waited for, as this runs
    // inside the audio call.
    if (block.blockID == InvalidDataExchangeBlockID || !block.data || block.size < kMeterBlockSize) {
        meterBlockDropped(meters);
        return;
    }
    MeterFacts facts;
    facts.freeze = settings.freeze;
    facts.sidechainActive = sidechainActive;
    facts.sampleRate = sampleRate;
    facts.tempoBpm = tempo;
    facts.predelayMs = engine.predelayMs();
    facts.transportStopped = transportStopped;
    // The published copies are read here, so the audio thread never takes impulseMutex.
    facts.impulseStatus = publishedImpulseStatus.load();
    facts.impulseChannels = publishedImpulseChannels.load();
    facts.impulseSeconds = publishedImpulseSeconds.load();
    // The block must be filled before sendCurrentBlock hands it over.
    writeMeterBlock(makeMeterBlock(meters, facts), static_cast<uint8_t*>(block.data));
    dataExchange.sendCurrentBlock();
    meterBlockSent(meters);
}

// Builds the convolver for a selection and passes it on. With installNow it goes straight into the
// engine, which requires that process is not running; otherwise it waits in pendingConvolver for
// the next block that can take it.
void PellionVBProcessor::applyImpulseSelection(const VbDsp::ImpulseSelection& selection, bool installNow) {
    // Frees what the audio thread has retired, which also makes room for the next one.
    freeConvolver(trashConvolver.exchange(nullptr));

    VbDsp::ImpulseStatus status;
    VbDsp::ConvolutionEngine* convolver = nullptr;
    if (selection.kind != VbDsp::kImpulseKindNone)
        convolver = VbDsp::buildConvolutionEngine(selection, sampleRate, status);
    {
        // The lock is taken only after the build, which may be long. Selection, status and rate
        // change together, so setState never compares a new selection with an old rate.
        std::lock_guard<std::mutex> lock(impulseMutex);
        impulseSelection = selection;
        impulseStatus = status;
        loadedImpulseRate = sampleRate;
    }
    publishedImpulseStatus = status.status;
    publishedImpulseChannels = status.channels;
    publishedImpulseSeconds = static_cast<float>(status.seconds);

    if (installNow) {
        freeConvolver(engine.installConvolver(convolver));
    } else {
        // If an earlier convolver was never picked up, the exchange returns it and it is freed
        // here. As process also uses exchange, exactly one side gets each pointer.
        freeConvolver(pendingConvolver.exchange(convolver));
        // The audio thread may have filled the trash slot while this one was building; with the trash full and
        // a convolver retired, it could not take the new one until the next selection.
        freeConvolver(trashConvolver.exchange(nullptr));
    }
}

// Empties all five places that can own a convolver: the engine's current, retired and next ones
// and the two hand-over slots. Must not run alongside process, which moves pointers between them.
void PellionVBProcessor::releaseImpulses() {
    freeConvolver(engine.installConvolver(nullptr));
    freeConvolver(engine.takeRetiredConvolver());
    freeConvolver(engine.takeNextConvolver());
    freeConvolver(pendingConvolver.exchange(nullptr));
    freeConvolver(trashConvolver.exchange(nullptr));
}

tresult PLUGIN_API PellionVBProcessor::process(ProcessData& data) {
    // Lives until process returns, so it covers the settings update as well as the audio.
    VbDsp::DenormalGuard denormals;

    bool stored = false;
    IParameterChanges* changes = data.inputParameterChanges;
    if (changes && changes->getParameterCount() > 0) {
        stored = values.tryUpdate([changes](ParameterValues& v) {
            bool any = false;
            const int32 count = changes->getParameterCount();
            for (int32 i = 0; i < count; ++i) {
                IParamValueQueue* queue = changes->getParameterData(i);
                if (!queue) continue;
                int32 points = queue->getPointCount();
                int32 offset = 0;
                ParamValue value = 0.0;
                // Only the last point of each queue is used, so a change holds for the whole
                // block: with points at samples 0, 64 and 200, the value at 200 applies from
                // sample 0.
                if (points > 0 && queue->getPoint(points - 1, offset, value) == kResultTrue &&
                    setParameterValue(v, queue->getParameterId(), value))
                    any = true;
            }
            return any;
        });
    }

    // The exchange stands first so that it runs even when stored is true; otherwise the flag would
    // survive and cause a second rebuild. Clearing it before the values are read means that a
    // state restored meanwhile sets it again for the next block.
    if (settingsDirty.exchange(false) || stored) {
        ParameterValues now;
        // A state being restored right now: these settings may be mixed, the next block builds them again.
        if (!values.tryRead(now)) settingsDirty = true;
        settings = settingsFromParameters(now);
        engine.setSettings(settings);
    }

    // Moved only into an empty slot, since storing over a pointer would lose the convolver it
    // owns. Otherwise the engine keeps the retired one until a later block.
    if (engine.hasRetiredConvolver() && trashConvolver.load() == nullptr)
        trashConvolver.store(engine.takeRetiredConvolver());
    // While the engine cannot take another convolver, the new one stays in the pending slot.
    if (engine.canAcceptNextConvolver())
        if (VbDsp::ConvolutionEngine* next = pendingConvolver.exchange(nullptr)) engine.setNextConvolver(next);

    const ProcessContext* context = data.processContext;
    // A tempo of 0 stands for a host that reports none.
    tempo = context && (context->state & ProcessContext::kTempoValid) ? context->tempo : 0.0;
    engine.setTempo(tempo);
    // Stopped means that a context exists and shows neither playing nor recording; without a
    // context the answer is false.
    transportStopped =
        context && (context->state & (ProcessContext::kPlaying | ProcessContext::kRecording)) == 0;

    processAudio(data);
    return kResultOk;
}

void PellionVBProcessor::processAudio(ProcessData& data) {
    const int32 total = data.numSamples;
    // Hosts may call with zero samples just to deliver parameters. Those were handled in process,
    // so nothing is left to do.
    if (data.numInputs < 1 || data.numOutputs < 1 || total <= 0 || !data.outputs) return;
    AudioBusBuffers& out = data.outputs[0];
    if (!out.channelBuffers32 || out.numChannels < 2 || !out.channelBuffers32[0] || !out.channelBuffers32[1]) return;
    float* outL = out.channelBuffers32[0];
    float* outR = out.channelBuffers32[1];

    // Null pointers mean no main input, which leads to the silent branch below, so the engine
    // still runs and a tail can ring out.
    const float* inL = nullptr;
    const float* inR = nullptr;
    const AudioBusBuffers* main = data.inputs ? &data.inputs[0] : nullptr;
    if (main && main->channelBuffers32 && main->numChannels >= 1 && main->channelBuffers32[0]) {
        inL = main->channelBuffers32[0];
        inR = main->numChannels >= 2 && main->channelBuffers32[1] ? main->channelBuffers32[1] : inL;
        // Sharing one pointer marks the input as mono; the chunk loop compares the pointers and
        // checks such a channel once.
        if (mainInputMono || main->numChannels == 1) inR = inL;
    }

    const float* sideL = nullptr;
    const float* sideR = nullptr;
    if (sidechainActive && data.numInputs >= 2 && data.inputs) {
        const AudioBusBuffers& side = data.inputs[1];
        if (side.channelBuffers32 && side.numChannels >= 1 && side.channelBuffers32[0]) {
            sideL = side.channelBuffers32[0];
            sideR = side.numChannels >= 2 && side.channelBuffers32[1] ? side.channelBuffers32[1] : sideL;
        }
    }

    const bool open = editorOpen.load(std::memory_order_relaxed);
    // Clears on the change from closed to open, so that the editor does not start with readings
    // from its last session.
    if (open && !editorWasOpen) clearMeters();
    editorWasOpen = open;
    // The engine may write up to maxChunk values per call into these buffers, so smaller ones
    // switch metering off and null is passed instead.
    const bool metering = open && meters.wetLevelBuffer.size() >= static_cast<std::size_t>(maxChunk);
    float* wet = metering ? meters.wetLevelBuffer.data() : nullptr;
    float* duck = metering ? meters.duckBuffer.data() : nullptr;

    // Keeps null as null, because a shifted null pointer would no longer read as a missing input.
    auto offset = [](const float* p, int32 at) { return p ? p + at : nullptr; };
    // NaN, infinity and absurd levels from the host never reach the engine, where they would last the whole tail.
    auto guarded = [this](const float* in, int32 n, int32 slot) -> const float* {
        // Normal input is passed through without a copy. Otherwise the cleaned copy goes to its
        // own slot: with maxChunk 512, slot 2 starts at sample 1024.
        if (!in || !inputNeedsGuard(in, n)) return in;
        float* clean = guardedInput.data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(maxChunk);
        guardInput(in, clean, n);
        return clean;
    };
    // A host block longer than maxChunk has to be split, because the guard slots and the meter
    // buffers hold only maxChunk samples.
    forEachChunk(total, maxChunk, [&](int32 pos, int32 n) {
        const float* l = guarded(offset(inL, pos), n, 0);
        const float* r = inR == inL ? l : guarded(offset(inR, pos), n, 1);
        const float* sl = guarded(offset(sideL, pos), n, 2);
        const float* sr = sideR == sideL ? sl : guarded(offset(sideR, pos), n, 3);
        // Measured before processBlock, since a host may use the same memory for input and output,
        // and the input would then be overwritten.
        if (metering) accumulateInputPeaks(meters, l, r, n);
        if (l) {
            engine.processBlock(l, r, sl, sr, outL + pos, outR + pos, n, wet, duck);
        } else {
            // kSilence is only kSilentPiece long, so the chunk is cut again. The sidechain, output
            // and meter pointers move along by p, and the last piece takes the remaining n - p
            // samples.
            for (int32 p = 0; p < n; p += kSilentPiece) {
                int32 m = std::min(kSilentPiece, n - p);
                engine.processBlock(kSilence, kSilence, offset(sl, p), offset(sr, p), outL + pos + p, outR + pos + p, m,
                                    wet ? wet + p : nullptr, duck ? duck + p : nullptr);
            }
        }
        if (metering)
            accumulateOutputMeters(meters, outL + pos, outR + pos, n, [this](MeterState&) { sendMeterBlock(); });
    });

    // The engine writes two channels; further ones would otherwise keep whatever the host left in
    // them.
    for (int32 c = 2; c < out.numChannels; ++c)
        if (float* extra = out.channelBuffers32[c]) std::memset(extra, 0, sizeof(float) * static_cast<std::size_t>(total));
    // One bit per channel: 3 marks left and right as silent.
    out.silenceFlags = engine.isOutputSilent() ? 3 : 0;
}

// Works from a fresh snapshot and not from the settings member, which process rewrites.
uint32 PLUGIN_API PellionVBProcessor::getTailSamples() {
    // Freeze gives an endless tail except with the gated and convolution algorithms, which get a
    // computed length.
    VbSettings s = currentSettings();
    if (s.freeze && s.algorithm != VbDsp::kAlgorithmGated && s.algorithm != VbDsp::kAlgorithmConvolution)
        return kInfiniteTail;
    double seconds = VbDsp::tailSeconds(s, sampleRate, publishedImpulseSeconds.load());
    double samples = std::ceil(std::max(seconds, 0.0) * sampleRate);
    // The largest 32-bit value is kInfiniteTail, so a long finite tail stops one below it.
    // Normally 2.5 seconds at 48000 Hz give 120000 samples.
    return samples >= 4294967295.0 ? 0xFFFFFFFEu : static_cast<uint32>(samples);
}

tresult PLUGIN_API PellionVBProcessor::notify(IMessage* message) {
    if (!message) return kInvalidArgument;
    if (isMessage(*message, kEditorOpenMessage)) {
        editorOpen = readEditorOpen(message->getAttributes());
        return kResultOk;
    }
    if (isMessage(*message, kSetImpulseMessage)) {
        IAttributeList* attributes = message->getAttributes();
        if (!attributes) return kInvalidArgument;
        // Goes through the pending slot, since audio may be running when the message arrives.
        applyImpulseSelection(readSetImpulse(*attributes), false);
        return kResultOk;
    }
    return AudioEffect::notify(message);
}

tresult PLUGIN_API PellionVBProcessor::setState(IBStream* stream) {
    if (!stream) return kResultFalse;
    Bytes bytes = readStreamLimited(stream, kProcessorStateReadLimit);
    VbDsp::ImpulseSelection selection;
    // The state is read into a copy, so one that cannot be read leaves the current values and
    // impulse as they were.
    ParameterValues restored = values.snapshot();
    if (!readProcessorState(bytes.data(), bytes.size(), restored, &selection)) return kResultFalse;
    values.assign(restored);
    // Uses the restored algorithm, so this has to follow the successful read.
    selection = withDefaultImpulse(selection, normalizedToAlgorithm(parameterValue(restored, ParamId::kAlgorithm)));
    bool unchanged;
    {
        std::lock_guard<std::mutex> lock(impulseMutex);
        // The rate is compared too, because the same selection at another rate needs a new
        // convolver. When both match, the costly rebuild is skipped.
        unchanged = selection == impulseSelection && loadedImpulseRate == sampleRate;
    }
    if (!unchanged) applyImpulseSelection(selection, false);
    // Set after the values are assigned, so the block that sees the flag finds the new values.
    settingsDirty = true;
    return kResultOk;
}

tresult PLUGIN_API PellionVBProcessor::getState(IBStream* stream) {
    if (!stream) return kResultFalse;
    VbDsp::ImpulseSelection selection;
    {
        // Only the copy is made under the lock; writing to the host's stream may take long.
        std::lock_guard<std::mutex> lock(impulseMutex);
        selection = impulseSelection;
    }
    Bytes bytes = writeProcessorState(values.snapshot(), &selection);
    int32 written = 0;
    // A short write counts as a failure, since a state cut off at the end could not be relied on
    // later.
    if (stream->write(bytes.data(), static_cast<int32>(bytes.size()), &written) != kResultOk ||
        written < static_cast<int32>(bytes.size()))
        return kResultFalse;
    return kResultOk;
}

}
