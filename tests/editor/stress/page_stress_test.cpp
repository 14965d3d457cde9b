// The page polling the meters at 60 Hz, drawing the decay curve and editing parameters on the main thread while
// the bundle's processor keeps processing on another. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "editor/editor_parts.h"
#include "editor/vb_bindings.h"
#include "engine/random.h"
#include "plugin/parameter_table.h"
#include "support/bundle_rig.h"
#include "support/page_call.h"
#include "support/recording_webview.h"
#include "tools/host/component_handler.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using nlohmann::json;

namespace {

// Polls of the page; PVB_STRESS_POLLS shortens or lengthens the run.
int pollCount() {
    // An unset, non-numeric, zero or negative value gives the default of 240 polls, which with the
    // 16 ms sleeps last at least 3.84 seconds.
    const char* text = std::getenv("PVB_STRESS_POLLS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 240;
}

}

TEST(PageStress, PagePollsAndEditsWhileTheAudioThreadProcesses) {
    pvbtest::BundleRig rig(PVB_BUNDLE, 48000.0, 256, PellionVB::editorParts());
    ASSERT_TRUE(rig.ready()) << rig.error;
    IPtr<pvbhost::ComponentHandler> handler = owned(new pvbhost::ComponentHandler);
    rig.controller->setComponentHandler(handler);
    pvbtest::RecordingWebview page;
    for (webbridge::Bindings* bindings : rig.controller->editorBindings()) bindings->Bind(&page);
    rig.controller->sendEditorOpen(true);
    // With these subscriptions the edits below also push notifications to the page while audio
    // runs.
    for (uint32_t id : {PellionVB::ParamId::kDecay, PellionVB::ParamId::kMix, PellionVB::ParamId::kAlgorithm})
        ASSERT_EQ(pvbtest::callPage(page, "subscribeParameter", json::array({id})), json(true));

    // The flag and the counter are read and written relaxed in the audio loop: they pass no other
    // data, and they add no ordering there that could hide a race from ThreadSanitizer.
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        // A fixed seed feeds the same noise in each run.
        VbDsp::XorShift32 rng{7};
        while (!stop.load(std::memory_order_relaxed)) {
            ProcessData& data = rig.buffers->prepare(256);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i) rig.buffers->input(0, ch)[i] = 0.25f * static_cast<float>(rng.nextBipolar());
            rig.processor->process(data);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });

    int fresh = 0;
    const int polls = pollCount();
    for (int i = 0; i < polls; ++i) {
        // The run loop is advanced by hand on this thread, in the same 16 ms step as the sleep
        // below.
        rig.host->runLoop().advance(16);
        const json meters = pvbtest::callPage(page, "getVbMeters", json::array()).value();
        if (meters["fresh"] == true) ++fresh;
        // Runs through 0, 0.02 and so on up to 0.98, then starts again, so Decay changes on each
        // poll.
        const double value = (i % 50) / 50.0;
        pvbtest::callPage(page, "beginEdit", json::array({PellionVB::ParamId::kDecay}));
        pvbtest::callPage(page, "performEdit", json::array({PellionVB::ParamId::kDecay, value}));
        pvbtest::callPage(page, "setParamNormalized", json::array({PellionVB::ParamId::kDecay, value}));
        pvbtest::callPage(page, "endEdit", json::array({PellionVB::ParamId::kDecay}));
        if (i % 10 == 0) pvbtest::callPage(page, "getDecayCurve", json::array());
        // Changes the impulse at polls 20, 60, 100 and so on; with 240 polls that selects indexes
        // 0 to 5. Its information is asked for ten polls later.
        if (i % 40 == 20) pvbtest::callPage(page, "setImpulse", json::array({1, (i / 40) % 7}));
        if (i % 40 == 30) pvbtest::callPage(page, "getImpulseInfo", json::array());
        // Keeps the recorded scripts from piling up over a long run.
        page.evaluatedScripts.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    stop = true;
    // The audio thread uses the rig and the atomics by reference, so it must end before the editor
    // is closed and the rig goes away.
    audio.join();
    rig.controller->sendEditorOpen(false);
    rig.controller->setComponentHandler(nullptr);

    EXPECT_GT(blocks.load(), 0);
    EXPECT_GT(fresh, 0) << "meter blocks reached the page";
    // Begin, perform and end make three entries per poll, 720 for 240 polls; setParamNormalized
    // must add none.
    EXPECT_EQ(handler->edits.size(), static_cast<size_t>(3 * polls));
}
