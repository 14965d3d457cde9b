#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/impulse_analysis.h"
#include "engine/impulse_records.h"
#include "plugin/controller_state.h"
#include "plugin/meter_snapshot.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/reaper/ireaperhostapplication.h"
#include "pluginterfaces/vst/ivstdataexchange.h"
#include "public.sdk/source/vst/utility/dataexchange.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "webview/bindings.h"
#include "webview/controller_bindings.h"

namespace PellionVB {

class PellionVBController;

// Makes and deletes one of a controller's page-function sets that live above the plug-in (editor/).
struct BindingsFactory {
    webbridge::Bindings* (*create)(PellionVBController& controller) = nullptr;
    void (*destroy)(webbridge::Bindings* bindings) = nullptr;
};

// Makes the editor view (editor/) for a controller, its title and its bindings; one reference, or null.
using EditorViewFactory = Steinberg::IPlugView* (*)(PellionVBController* controller, const std::string& title,
                                                   std::vector<webbridge::Bindings*> bindings);

// What the module hands each controller it makes. A controller made without a part goes without it: no product or
// preset page functions, no editor view.
struct EditorParts {
    BindingsFactory productBindings;
    BindingsFactory presetBindings;
    EditorViewFactory editorView = nullptr;
};

// The processor state applied value by value through the controller's setParamNormalized, with the
// processor's own reading rules; selection gets the impulse record. False for bytes that are no
// processor state.
bool applyProcessorState(const uint8_t* data, std::size_t size, PellionVBController& controller,
                         VbDsp::ImpulseSelection& selection);

// The edit controller: the 43 host parameters, the controller state, the impulse-response selection
// with its display analysis, and the meters received from the processor.
class PellionVBController : public Steinberg::Vst::EditControllerEx1, public Steinberg::Vst::IDataExchangeReceiver {
public:
    explicit PellionVBController(EditorParts parts = {});
    ~PellionVBController() override;

    void editorDestroyed(Steinberg::Vst::EditorView* editor) override;

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID tag,
                                                     Steinberg::Vst::ParamValue value) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    void PLUGIN_API queueOpened(Steinberg::Vst::DataExchangeUserContextID userContextID, Steinberg::uint32 blockSize,
                                Steinberg::TBool& dispatchOnBackgroundThread) override;
    void PLUGIN_API queueClosed(Steinberg::Vst::DataExchangeUserContextID userContextID) override;
    void PLUGIN_API onDataExchangeBlocksReceived(Steinberg::Vst::DataExchangeUserContextID userContextID,
                                                 Steinberg::uint32 numBlocks, Steinberg::Vst::DataExchangeBlock* blocks,
                                                 Steinberg::TBool onBackgroundThread) override;

    // The meters merged since the previous take.
    MeterSnapshot takeMeterSnapshot();
    // The rate of the last meter block, 0 before the first.
    double getReportedSampleRate();
    // The host tempo of the last meter block, 0 before the first or when the host gave none.
    double getReportedTempo();

    // The page-function sets every editor view binds, in binding order (parameters, product, presets);
    // made on first use and kept until the controller is destroyed.
    std::vector<webbridge::Bindings*> editorBindings();
    webbridge::WebviewControllerBindings* getWebviewBindings() const { return webviewBindings.get(); }

    VbDsp::ImpulseSelection getImpulseSelection();
    // Stores the selection, tells the processor and marks the host's project dirty.
    void setImpulseSelection(const VbDsp::ImpulseSelection& selection);
    // The display analysis and status of the current selection, loaded again only when it changed.
    void cachedImpulseInfo(VbDsp::ImpulseAnalysis& analysis, VbDsp::ImpulseStatus& status);

    // Remembers the name with the current values of the preset parameters.
    void setPresetSnapshot(const std::string& name);
    PresetSnapshot getPresetSnapshot();
    void clearPresetSnapshotIfNamed(const std::string& name);

    void sendEditorOpen(bool open);
    void sendSetImpulse(const VbDsp::ImpulseSelection& selection);

    Reaper::IReaperHostApplication* getReaperHost() const { return reaperHost; }
    Reaper::GetMediaTrackInfoValueFunction getMediaTrackInfoFunction() const { return getMediaTrackInfoValue; }
    const std::string& getEditorTitle() const { return editorTitle; }

    OBJ_METHODS(PellionVBController, EditControllerEx1)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Vst::IDataExchangeReceiver)
    END_DEFINE_INTERFACES(EditControllerEx1)
    REFCOUNT_METHODS(EditControllerEx1)

private:
    Steinberg::Vst::DataExchangeReceiverHandler dataExchange;
    std::mutex meterMutex;
    MeterSnapshot meters;
    std::unique_ptr<webbridge::WebviewControllerBindings> webviewBindings;
    const EditorParts editorParts;
    webbridge::Bindings* vbBindings = nullptr;      // made and deleted by editorParts.productBindings
    webbridge::Bindings* presetBindings = nullptr;  // made and deleted by editorParts.presetBindings
    Steinberg::IPtr<Reaper::IReaperHostApplication> reaperHost;
    Reaper::GetMediaTrackInfoValueFunction getMediaTrackInfoValue = nullptr;
    std::mutex presetMutex;
    PresetSnapshot presetSnapshot;
    const std::string editorTitle = "PellionVB";
    std::mutex impulseMutex;
    VbDsp::ImpulseSelection impulseSelection;
    VbDsp::ImpulseSelection cachedSelection;
    VbDsp::ImpulseStatus cachedStatus;
    VbDsp::ImpulseAnalysis cachedAnalysis;
    bool impulseCacheValid = false;
    bool applyingComponentState = false;
};

}
