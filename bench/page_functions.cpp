#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "editor/vb_bindings.h"
#include "plugin/meter_block.h"
#include "plugin/parameter_table.h"
#include "plugin/settings_mapping.h"
#include "support/recording_webview.h"
#include "support/temp_home.h"
#include "tools/host/host_application.h"

namespace {

using namespace Steinberg;
using nlohmann::json;

// A controller with its product functions bound on a recording page, as the editor binds them.
struct Page {
    pvbtest::TempHome home;
    IPtr<pvbhost::HostApplication> host = owned(new pvbhost::HostApplication);
    IPtr<PellionVB::PellionVBController> controller = owned(new PellionVB::PellionVBController);
    pvbtest::RecordingWebview page;
    PellionVB::VbBindings bindings{controller.get()};

    Page() {
        controller->initialize(static_cast<Vst::IHostApplication*>(host.get()));
        bindings.Bind(&page);
    }
    ~Page() { controller->terminate(); }

    // One call as the page makes it, reply script included.
    void call(const char* message) {
        page.postPageMessage(message);
        page.evaluatedScripts.clear();
    }
};

// One poll with one full meter block (32 history points) arrived since the last, reply script included.
void getVbMeters(benchmark::State& state) {
    Page p;
    PellionVB::MeterBlock block;
    block.historyCount = PellionVB::kMeterHistoryPoints;
    block.sampleRate = 48000.0f;
    uint8_t bytes[PellionVB::kMeterBlockSize];
    PellionVB::writeMeterBlock(block, bytes);
    Vst::DataExchangeBlock exchange{bytes, PellionVB::kMeterBlockSize, 0};
    for (auto _ : state) {
        p.controller->onDataExchangeBlocksReceived(0, 1, &exchange, false);
        p.call(R"({"id":1,"method":"getVbMeters","params":[]})");
    }
}
BENCHMARK(getVbMeters);

// The default 160 points for Hall, with built-in reflections or the Room Designer's; "changing" moves Decay
// before every call, as while a knob is dragged, so each call computes the curve anew.
void getDecayCurve(benchmark::State& state) {
    Page p;
    p.controller->setParamNormalized(PellionVB::ParamId::kAlgorithm,
                                     PellionVB::algorithmToNormalized(VbDsp::kAlgorithmHall));
    p.controller->setParamNormalized(PellionVB::ParamId::kRoomDesigner, state.range(0) ? 1.0 : 0.0);
    const bool changing = state.range(1) != 0;
    int step = 0;
    for (auto _ : state) {
        if (changing) p.controller->setParamNormalized(PellionVB::ParamId::kDecay, 0.3 + 0.001 * (++step % 100));
        p.call(R"({"id":1,"method":"getDecayCurve","params":[]})");
    }
}
BENCHMARK(getDecayCurve)->ArgNames({"roomDesigner", "changing"})->ArgsProduct({{0, 1}, {0, 1}});

}
