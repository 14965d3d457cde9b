// The whole plug-in from the built bundle, driven as a demanding host drives it: an audio thread processing with
// parameter changes, the UI thread working the controller, impulse selections and meter delivery, and a
// background thread saving and restoring the processor state. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/random.h"
#include "plugin/parameter_table.h"
#include "plugin/plugin_ids.h"
#include "plugin/state_format.h"
#include "tools/host/host_application.h"
#include "tools/host/memory_stream.h"
#include "tools/host/module.h"
#include "tools/host/parameter_changes.h"
#include "tools/host/plugin_instance.h"
#include "tools/host/process_buffers.h"
#include "tools/host/run_loop.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace pvbhost;

namespace {

const std::string kBundle = PVB_BUNDLE;

// Rounds of each non-audio thread; PVB_STRESS_MESSAGES shortens or lengthens the run.
int rounds() {
    const char* text = std::getenv("PVB_STRESS_MESSAGES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 1000;
}

// Parameters the audio thread always sets together to one value: a saved state must hold them equal.
constexpr ParamID kGroup[] = {101, 106, 107, 112, 118, 305, 306, 307, 308};

// Turns a block number into a value in steps of 1/1000 that wraps every 1000 blocks: block 1234
// gives 0.234. Neighbouring blocks differ, so a state holding values from two of them shows up as
// unequal.
float groupValue(long block) { return static_cast<float>(block % 1000) / 1000.0f; }

// Parses a saved state and compares the whole group with its first parameter. The comparison is
// exact because all of them were sent the same float. An unreadable state counts as a failure too,
// and why is written only when the result is false.
bool groupIsOneMoment(const std::vector<uint8>& bytes, std::string& why) {
    PellionVB::ParameterValues v{};
    if (!PellionVB::readProcessorState(bytes.data(), bytes.size(), v, nullptr)) {
        why = "unreadable state";
        return false;
    }
    const float first = PellionVB::parameterValue(v, kGroup[0]);
    for (ParamID id : kGroup)
        if (PellionVB::parameterValue(v, id) != first) {
            why = "parameter " + std::to_string(id) + " is " + std::to_string(PellionVB::parameterValue(v, id)) +
                  ", parameter 101 is " + std::to_string(first);
            return false;
        }
    return true;
}

tresult sendMessage(HostApplication& host, IConnectionPoint* to, const char* id, int64 open) {
    void* obj = nullptr;
    TUID iid;
    IMessage::iid.toTUID(iid);
    if (host.createInstance(iid, iid, &obj) != kResultOk) return kInternalError;
    // owned() takes over the reference that createInstance returned without adding one, so the
    // message is released when this function returns.
    IPtr<IMessage> message = owned(static_cast<IMessage*>(obj));
    message->setMessageID(id);
    message->getAttributes()->setInt("open", open);
    return to->notify(message);
}

}

TEST(PluginStress, AudioUiAndStateThreadsTogether) {
    IPtr<HostApplication> host = owned(new HostApplication);
    std::string error;
    std::unique_ptr<Module> module = Module::load(kBundle, error, static_cast<IHostApplication*>(host.get()));
    ASSERT_TRUE(module) << error;
    std::unique_ptr<PluginInstance> plugin = PluginInstance::create(*module, module->classes()[0], *host, error);
    ASSERT_TRUE(plugin) << error;
    ProcessSetup setup{kRealtime, kSample32, 128, 48000.0};
    ASSERT_EQ(plugin->startProcessing(setup), kResultOk);
    IAudioProcessor* processor = plugin->processor();
    IComponent* component = plugin->component();
    IEditController* controller = plugin->controller();
    FUnknownPtr<IConnectionPoint> componentPoint(component);
    // Sent before the threads start; the matching 0 goes out after both have been joined, so
    // neither message overlaps with processing or state calls.
    ASSERT_EQ(sendMessage(*host, componentPoint, "PellionVB.EditorOpen", 1), kResultOk);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        ProcessBuffers buffers({2}, {2}, 128);
        ParameterChanges changes;
        // A fixed seed gives the same noise on each run; only the thread timing varies.
        VbDsp::XorShift32 rng{7};
        for (long n = 0; !stop.load(); ++n) {
            ProcessData& data = buffers.prepare(128);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 128; ++i) buffers.input(0, c)[i] = static_cast<float>(rng.nextRaw()) * 2.3e-10f - 0.5f;
            changes.clear();
            // The whole group goes into the change list of one block, which is what entitles the
            // state thread to demand equal values.
            for (ParamID id : kGroup) changes.addChange(id, groupValue(n));
            // Moves to the next of eight algorithms every 50 blocks, aiming at the middle of its
            // eighth of the range: block 100 gives (2 + 0.5) / 8 = 0.3125.
            if (n % 50 == 0) changes.addChange(PellionVB::ParamId::kAlgorithm, (n / 50 % 8 + 0.5) / 8.0);
            buffers.setInputChanges(&changes);
            processor->process(data);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 128; ++i)
                    if (!std::isfinite(buffers.output(0, c)[i])) finite = false;
            // Counted after process() has returned, so a non-zero count tells the state thread
            // that one full set of group values has been through the processor.
            blocks.fetch_add(1);
        }
    });

    std::mutex savedMutex;
    std::vector<uint8> saved;
    std::atomic<int> mixedStates{0};
    std::string firstMixed;
    std::thread state([&] {
        while (blocks.load() == 0) std::this_thread::yield();  // the defaults differ within the group
        for (int r = 0; r < rounds(); ++r) {
            auto out = owned(new MemoryStream);
            ASSERT_EQ(component->getState(out), kResultOk);
            std::string why;
            // fetch_add returns the old count, so only the first mixed state records its reason.
            // The main thread reads firstMixed after the join, so the string needs no lock.
            if (!groupIsOneMoment(out->bytes(), why) && mixedStates.fetch_add(1) == 0) firstMixed = why;
            // Every fourth round puts the state just saved back while audio keeps running, so a
            // restore has to leave the group equal as well.
            if (r % 4 == 0) {
                auto in = owned(new MemoryStream(out->bytes()));
                ASSERT_EQ(component->setState(in), kResultOk);
            }
            processor->getTailSamples();
            std::lock_guard<std::mutex> lock(savedMutex);
            saved = out->bytes();
        }
    });

    // The UI thread: the controller's parameters and texts, the processor state mirrored into it, impulse
    // selections through the controller, and the run loop delivering meter blocks.
    VbDsp::XorShift32 rng{11};
    for (int r = 0; r < rounds(); ++r) {
        const ParamID id = PellionVB::kParameterSpecs[rng.nextRaw() % PellionVB::kParameterCount].id;
        controller->setParamNormalized(id, static_cast<double>(rng.nextRaw() % 1001) / 1000.0);
        String128 text;
        controller->getParamStringByValue(id, controller->getParamNormalized(id), text);
        if (r % 25 == 0) {
            std::vector<uint8> bytes;
            {
                // The lock covers just the copy; the controller parses the bytes outside it and
                // does not hold up the state thread. The copy is empty until that thread finishes
                // its first round.
                std::lock_guard<std::mutex> lock(savedMutex);
                bytes = saved;
            }
            if (!bytes.empty()) {
                auto in = owned(new MemoryStream(bytes));
                controller->setComponentState(in);
            }
            // Convolution with nothing selected makes the controller select a built-in response.
            controller->setParamNormalized(PellionVB::ParamId::kAlgorithm, 0.0);
            controller->setParamNormalized(PellionVB::ParamId::kAlgorithm, 1.0);
        }
        if (r % 3 == 0) host->runLoop().advance(5);
    }
    // The state thread is joined before stop is set. It needs running audio for its saves, and it
    // would wait for ever if the audio loop ended before its first block.
    state.join();
    stop = true;
    audio.join();

    EXPECT_TRUE(finite.load());
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(mixedStates.load(), 0) << firstMixed;
    ASSERT_EQ(sendMessage(*host, componentPoint, "PellionVB.EditorOpen", 0), kResultOk);
    plugin.reset();
}
