/*
 * Serves the host as the plug-in's edit controller: it restores and writes state, merges incoming
 * meter blocks, and keeps the impulse selection and the last preset beside the parameters. Values
 * from a processor state and direct parameter changes both pass through setParamNormalized, where
 * a switch to Convolution can bring in a default impulse. Messages tell the processor about a new
 * selection and about an editor opening or closing. Separate mutexes guard the meters, the preset
 * snapshot and the impulse data with its cache; only cachedImpulseInfo holds two at once, impulse
 * before meter, and new code must keep that order.
 */
#include "plugin/controller.h"

#include <cstring>

#include "engine/impulse_loading.h"
#include "plugin/messages.h"
#include "plugin/parameter_registration.h"
#include "plugin/settings_mapping.h"
#include "plugin/state_format.h"
#include "plugin/ui_size.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace PellionVB {
namespace {

constexpr int32_t kDisplayPoints = 240;

int32_t currentAlgorithm(PellionVBController& controller) {
    return normalizedToAlgorithm(controller.getParamNormalized(ParamId::kAlgorithm));
}

}

bool applyProcessorState(const uint8_t* data, std::size_t size, PellionVBController& controller,
                         VbDsp::ImpulseSelection& selection) {
    // Each decoded value goes through the controller's own override, so setComponentState raises
    // applyingComponentState around this call.
    return decodeProcessorState(
        data, size, [&controller](uint32_t id, double value) { controller.setParamNormalized(id, value); },
        &selection);
}

PellionVBController::PellionVBController(EditorParts parts) : dataExchange(this), editorParts(parts) {}

PellionVBController::~PellionVBController() {
    // A set exists only if its factory had both create and destroy, so destroy needs no check
    // here. webviewBindings is a member and is still alive while these two are deleted.
    if (vbBindings) editorParts.productBindings.destroy(vbBindings);
    if (presetBindings) editorParts.presetBindings.destroy(presetBindings);
}

void PellionVBController::editorDestroyed(EditorView*) {
    // The page functions outlive the view, so they have to let go of its webview here; the next
    // view gets the same sets again.
    if (webviewBindings) webviewBindings->DetachWebview();
    sendEditorOpen(false);
}

tresult PLUGIN_API PellionVBController::initialize(FUnknown* context) {
    const tresult result = EditControllerEx1::initialize(context);
    if (result != kResultOk) return result;
    registerControllerUiSize(this);
    getMediaTrackInfoValue = nullptr;
    reaperHost = nullptr;
    if (context) {
        Reaper::IReaperHostApplication* reaper = nullptr;
        if (context->queryInterface(Reaper::IReaperHostApplication::iid, reinterpret_cast<void**>(&reaper)) ==
                kResultOk &&
            reaper) {
            // queryInterface has already added a reference; owned takes that one over instead of
            // adding a second, and reaperHost releases it. In hosts without this interface both
            // REAPER members stay null.
            reaperHost = owned(reaper);
            void* function = reaper->getReaperApi("GetMediaTrackInfo_Value");
            getMediaTrackInfoValue = reinterpret_cast<Reaper::GetMediaTrackInfoValueFunction>(function);
        }
    }
    registerParameters(parameters);
    return kResultOk;
}

tresult PLUGIN_API PellionVBController::terminate() {
    if (webviewBindings) webviewBindings->UnsubscribeAll();
    forgetControllerUiSize(this);
    getMediaTrackInfoValue = nullptr;
    reaperHost = nullptr;
    return EditControllerEx1::terminate();
}

tresult PLUGIN_API PellionVBController::notify(IMessage* message) {
    // Meter data can arrive as ordinary messages, so the data exchange handler looks first and
    // only what it declines reaches the base class.
    if (dataExchange.onMessage(message)) return kResultOk;
    return ComponentBase::notify(message);
}

void PLUGIN_API PellionVBController::queueOpened(DataExchangeUserContextID, uint32, TBool& dispatchOnBackgroundThread) {
    // False asks for the blocks on the main thread rather than a background one.
    dispatchOnBackgroundThread = false;
}

void PLUGIN_API PellionVBController::queueClosed(DataExchangeUserContextID) {}

void PLUGIN_API PellionVBController::onDataExchangeBlocksReceived(DataExchangeUserContextID, uint32 numBlocks,
                                                                  DataExchangeBlock* blocks, TBool) {
    if (!blocks) return;
    std::lock_guard<std::mutex> lock(meterMutex);
    for (uint32 i = 0; i < numBlocks; ++i) mergeMeterBlock(meters, blocks[i].data, blocks[i].size);
}

MeterSnapshot PellionVBController::takeMeterSnapshot() {
    std::lock_guard<std::mutex> lock(meterMutex);
    // The qualified name picks the free function; unqualified, the member of the same name would
    // hide it.
    return PellionVB::takeMeterSnapshot(meters);
}

double PellionVBController::getReportedSampleRate() {
    std::lock_guard<std::mutex> lock(meterMutex);
    return static_cast<double>(meters.sampleRate);
}

double PellionVBController::getReportedTempo() {
    std::lock_guard<std::mutex> lock(meterMutex);
    return static_cast<double>(meters.tempoBpm);
}

std::vector<webbridge::Bindings*> PellionVBController::editorBindings() {
    if (!webviewBindings) webviewBindings = std::make_unique<webbridge::WebviewControllerBindings>(this);
    const auto make = [this](const BindingsFactory& factory, webbridge::Bindings*& made) {
        // A factory lacking either function is skipped, and a set already made is reused, so
        // opening a second view creates nothing new.
        if (!made && factory.create && factory.destroy) made = factory.create(*this);
    };
    make(editorParts.productBindings, vbBindings);
    make(editorParts.presetBindings, presetBindings);
    std::vector<webbridge::Bindings*> bindings{webviewBindings.get()};
    if (vbBindings) bindings.push_back(vbBindings);
    if (presetBindings) bindings.push_back(presetBindings);
    return bindings;
}

tresult PLUGIN_API PellionVBController::setComponentState(IBStream* state) {
    if (!state) return kResultFalse;
    const Bytes bytes = readStreamLimited(state, kProcessorStateReadLimit);
    VbDsp::ImpulseSelection selection;
    // While this is set, setParamNormalized does not react to the algorithm value. Otherwise a
    // state with Convolution could send the processor a default impulse before the state's own
    // selection has been stored below.
    applyingComponentState = true;
    const bool accepted = applyProcessorState(bytes.data(), bytes.size(), *this, selection);
    applyingComponentState = false;
    if (!accepted) return kResultFalse;
    // The default is settled only now, once all parameters are in, because it depends on the
    // restored algorithm. No message goes out from here.
    const VbDsp::ImpulseSelection chosen = withDefaultImpulse(selection, currentAlgorithm(*this));
    std::lock_guard<std::mutex> lock(impulseMutex);
    impulseSelection = chosen;
    return kResultOk;
}

tresult PLUGIN_API PellionVBController::setState(IBStream* state) {
    if (!state) return kResultFalse;
    const Bytes bytes = readStreamLimited(state, kControllerStateReadLimit);
    UiSizeState uiSize;
    // A state without a usable size leaves the current size alone, whereas one without a usable
    // preset replaces the snapshot with an empty one.
    if (readUiSizeFromState(bytes.data(), bytes.size(), kControllerStateMagic, kChunkContainerMagic, kUiszChunkId,
                            uiSize))
        storeUiSizeState(this, uiSize);
    PresetSnapshot snapshot = readPresetSnapshotFromState(bytes.data(), bytes.size());
    std::lock_guard<std::mutex> lock(presetMutex);
    presetSnapshot = std::move(snapshot);
    return kResultOk;
}

tresult PLUGIN_API PellionVBController::getState(IBStream* state) {
    if (!state) return kResultFalse;
    Bytes bytes = writeControllerState(getUiSizeState(this), getPresetSnapshot());
    int32 written = 0;
    const tresult result = state->write(bytes.data(), static_cast<int32>(bytes.size()), &written);
    // A short write counts as failure even when the stream itself reports success.
    return result == kResultOk && written == static_cast<int32>(bytes.size()) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API PellionVBController::setParamNormalized(ParamID tag, ParamValue value) {
    // The base class stores the value first, so currentAlgorithm below already sees the new
    // algorithm.
    const tresult result = EditControllerEx1::setParamNormalized(tag, value);
    // Only Convolution can change the selection, so other algorithms never take the impulse lock.
    if (tag == ParamId::kAlgorithm && !applyingComponentState &&
        currentAlgorithm(*this) == VbDsp::kAlgorithmConvolution) {
        const VbDsp::ImpulseSelection current = getImpulseSelection();
        const VbDsp::ImpulseSelection chosen = withDefaultImpulse(current, VbDsp::kAlgorithmConvolution);
        // A differing kind means that a default was filled in; with an impulse already chosen,
        // nothing is stored or sent.
        if (chosen.kind != current.kind) {
            {
                std::lock_guard<std::mutex> lock(impulseMutex);
                impulseSelection = chosen;
            }
            // Sent after the lock is released: the mutex is not recursive, so a
            // getImpulseSelection call made in response on this thread would otherwise deadlock.
            sendSetImpulse(chosen);
        }
    }
    return result;
}

IPlugView* PLUGIN_API PellionVBController::createView(FIDString name) {
    if (!name || std::strcmp(name, ViewType::kEditor) != 0 || !editorParts.editorView) return nullptr;
    std::vector<webbridge::Bindings*> bindings = editorBindings();
    sendEditorOpen(true);
    return editorParts.editorView(this, editorTitle, std::move(bindings));
}

VbDsp::ImpulseSelection PellionVBController::getImpulseSelection() {
    std::lock_guard<std::mutex> lock(impulseMutex);
    return impulseSelection;
}

void PellionVBController::setImpulseSelection(const VbDsp::ImpulseSelection& selection) {
    {
        std::lock_guard<std::mutex> lock(impulseMutex);
        impulseSelection = selection;
    }
    sendSetImpulse(selection);
    // componentHandler2 is null in hosts that do not offer that interface.
    if (componentHandler2) componentHandler2->setDirty(true);
}

void PellionVBController::cachedImpulseInfo(VbDsp::ImpulseAnalysis& analysis, VbDsp::ImpulseStatus& status) {
    // Copied before locking, since getImpulseSelection takes the same mutex. If the selection
    // changes in between, the result is cached under the older one and the next call loads again.
    const VbDsp::ImpulseSelection selection = getImpulseSelection();
    std::lock_guard<std::mutex> lock(impulseMutex);
    if (!impulseCacheValid || !(cachedSelection == selection)) {
        const double reported = getReportedSampleRate();
        // No meter block has arrived yet when the reported rate is 0, so 48000 stands in for it.
        const double rate = reported > 0.0 ? reported : 48000.0;
        cachedStatus = VbDsp::ImpulseStatus{};
        cachedAnalysis = VbDsp::ImpulseAnalysis{};
        if (selection.kind != VbDsp::kImpulseKindNone) {
            VbDsp::ImpulseResponse response;
            if (VbDsp::loadImpulse(selection, rate, response, cachedStatus))
                cachedAnalysis = VbDsp::analyzeImpulse(response, kDisplayPoints);
        }
        cachedSelection = selection;
        // Set after a failed load too: its status is kept and the load is not repeated until the
        // selection changes.
        impulseCacheValid = true;
    }
    analysis = cachedAnalysis;
    status = cachedStatus;
}

void PellionVBController::setPresetSnapshot(const std::string& name) {
    PresetSnapshot snapshot;
    snapshot.name = name;
    // The values are gathered before locking, so presetMutex is held only for the move and never
    // across parameter calls.
    for (const ParameterSpec& spec : kParameterSpecs)
        if (spec.inPreset) snapshot.values.push_back({spec.id, getParamNormalized(spec.id)});
    std::lock_guard<std::mutex> lock(presetMutex);
    presetSnapshot = std::move(snapshot);
}

PresetSnapshot PellionVBController::getPresetSnapshot() {
    std::lock_guard<std::mutex> lock(presetMutex);
    return presetSnapshot;
}

void PellionVBController::clearPresetSnapshotIfNamed(const std::string& name) {
    std::lock_guard<std::mutex> lock(presetMutex);
    // A snapshot that carries another name is left as it is.
    if (presetSnapshot.name == name) {
        presetSnapshot.name.clear();
        presetSnapshot.values.clear();
    }
}

void PellionVBController::sendEditorOpen(bool open) {
    IPtr<IMessage> message = owned(allocateMessage());
    // Without a message object from the host, nothing is sent and the caller is not told.
    if (!message) return;
    message->setMessageID(kEditorOpenMessage);
    if (IAttributeList* attributes = message->getAttributes()) writeEditorOpen(*attributes, open);
    sendMessage(message);
}

void PellionVBController::sendSetImpulse(const VbDsp::ImpulseSelection& selection) {
    IPtr<IMessage> message = owned(allocateMessage());
    if (!message) return;
    message->setMessageID(kSetImpulseMessage);
    // If the message has no attribute list, it still goes out with just its ID.
    if (IAttributeList* attributes = message->getAttributes()) writeSetImpulse(*attributes, selection);
    sendMessage(message);
}

}
