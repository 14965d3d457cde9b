// pellionvb-render: renders an audio file through the PellionVB bundle, loaded the way a host loads it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugin/text_preset.h"
#include "engine/impulse_loading.h"
#include "plugin/messages.h"
#include "public.sdk/source/vst/utility/stringconvert.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tools/host/host_application.h"
#include "tools/host/memory_stream.h"
#include "tools/host/module.h"
#include "tools/host/parameter_changes.h"
#include "tools/host/plugin_instance.h"
#include "tools/host/process_buffers.h"
#include "tools/render/audio_files.h"
#include "tools/render/render_options.h"
#include "tools/render/test_signals.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace pvbrender;

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "pellionvb-render: %s\n", message.c_str());
    return 2;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string defaultBundle() {
#ifdef PVB_BUILD_BUNDLE
    if (exists(PVB_BUILD_BUNDLE)) return PVB_BUILD_BUNDLE;
#endif
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.vst3/PellionVB.vst3";
}

bool readBytes(const std::string& path, std::vector<uint8>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeBytes(const std::string& path, const std::vector<uint8>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

class Progress {
public:
    explicit Progress(bool on) : enabled(on && ::isatty(STDERR_FILENO)) {}
    void show(std::size_t done, std::size_t total) {
        if (!enabled || total == 0) return;
        int percent = static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total));
        if (percent == last) return;
        last = percent;
        int filled = percent * 40 / 100;
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################", 40 - filled, "",
                     percent);
        if (done >= total) std::fputc('\n', stderr);
    }

private:
    bool enabled;
    int last = -1;
};

// The hosted plug-in with the host objects it needs; the instance goes before the module that made it.
struct Plugin {
    IPtr<pvbhost::HostApplication> host = owned(new pvbhost::HostApplication(u"pellionvb-render"));
    std::unique_ptr<pvbhost::Module> module;
    std::unique_ptr<pvbhost::PluginInstance> instance;

    bool load(const std::string& bundle, std::string& error) {
        module = pvbhost::Module::load(bundle, error, static_cast<IHostApplication*>(host.get()));
        if (!module) return false;
        const pvbhost::ClassInfo* info = module->findClass(kVstAudioEffectClass);
        if (!info) {
            error = bundle + " offers no audio component";
            return false;
        }
        instance = pvbhost::PluginInstance::create(*module, *info, *host, error);
        return instance != nullptr;
    }

    IComponent* component() const { return instance->component(); }
    IAudioProcessor* processor() const { return instance->processor(); }
    IEditController* controller() const { return instance->controller(); }

    // The normalized value of an assignment as the controller reads the value text, as a host converts typed text.
    bool convert(ParameterAssignment& a, std::string& error) {
        if (a.toggle) return true;
        std::u16string text = StringConvert::convert(a.valueText);
        ParamValue normalized = 0;
        if (controller()->getParamValueByString(a.id, reinterpret_cast<TChar*>(text.data()), normalized) !=
            kResultTrue) {
            error = "--set " + a.text + ": the plug-in does not take " + a.valueText;
            return false;
        }
        a.normalized = normalized;
        controller()->setParamNormalized(a.id, normalized);
        return true;
    }

    bool start(double rate, int32 block, int channels, std::string& error) {
        const SpeakerArrangement in = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
        if (instance->startProcessing({kOffline, kSample32, block, rate}, {in}, {SpeakerArr::kStereo}) != kResultOk) {
            error = "the plug-in cannot process " + std::string(channels == 1 ? "mono" : "stereo") + " input at " +
                    std::to_string(std::lround(rate)) + " Hz in blocks of " + std::to_string(block);
            return false;
        }
        return true;
    }

    // Deactivating and activating again resets the engine, keeping the response it plays.
    void restart() {
        processor()->setProcessing(false);
        component()->setActive(false);
        component()->setActive(true);
        processor()->setProcessing(true);
    }

    // The selection as the controller sends it, through the host connection when there is one. The processor
    // loads the response while it takes the message, so it is ready when this returns.
    tresult sendImpulse(const ImpulseArgument& impulse) {
        void* obj = nullptr;
        TUID iid;
        IMessage::iid.toTUID(iid);
        if (host->createInstance(iid, iid, &obj) != kResultOk || !obj) return kInternalError;
        IPtr<IMessage> message = owned(static_cast<IMessage*>(obj));
        message->setMessageID(PellionVB::kSetImpulseMessage);
        PellionVB::writeSetImpulse(*message->getAttributes(), {impulse.kind, impulse.builtinIndex, impulse.path});
        if (instance->connection().isConnected()) return instance->connection().toComponent()->notify(message);
        FUnknownPtr<IConnectionPoint> point(component());
        return point ? point->notify(message) : kNoInterface;
    }
};

}

int main(int argc, char** argv) {
    std::string error;
    auto parsed = parseRenderOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!parsed) return fail(error);
    RenderOptions o = *parsed;
    if (o.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }

    std::vector<ParameterAssignment> assignments;
    for (const std::string& s : o.sets) {
        auto a = resolveAssignment(s, error);
        if (!a) return fail(error);
        assignments.push_back(*a);
    }

    PellionVB::TextPreset preset;
    if (!o.presetFile.empty()) {
        std::ifstream in(o.presetFile);
        if (!in) return fail("cannot read the preset " + o.presetFile);
        if (!PellionVB::parseTextPreset(in, preset)) return fail(o.presetFile + " is not a PellionVB preset");
    }
    std::vector<uint8> state;
    if (!o.stateFile.empty() && !readBytes(o.stateFile, state)) return fail("cannot read the state " + o.stateFile);
    std::optional<ImpulseArgument> impulse;
    if (!o.impulse.empty()) {
        impulse = parseImpulseArgument(o.impulse, error);
        if (!impulse) return fail(error);
    }

    Audio input;
    if (o.generate != SignalKind::None) {
        input = generateSignal(o.generate, o.sineFrequency, o.seconds, o.rate);
    } else if (!readAudioFile(o.input, input, error)) {
        return fail(error);
    }

    Plugin plugin;
    const std::string bundle = o.bundle.empty() ? defaultBundle() : o.bundle;
    if (!plugin.load(bundle, error)) return fail(error);
    if (!plugin.start(input.rate, o.blockSize, input.channels, error)) return fail(error);

    if (!state.empty()) {
        auto stream = owned(new pvbhost::MemoryStream(state));
        if (plugin.component()->setState(stream) != kResultOk) return fail(o.stateFile + " is not a PellionVB state");
    }
    plugin.instance->syncControllerToComponent();
    for (ParameterAssignment& a : assignments)
        if (!plugin.convert(a, error)) return fail(error);
    if (preset.hasImpulse) {
        plugin.sendImpulse({preset.impulse.kind, preset.impulse.builtinIndex, preset.impulse.path});
    }
    if (impulse) {
        if (plugin.sendImpulse(*impulse) != kResultOk) return fail("the plug-in refused the impulse selection");
        // The plug-in loads the response while it takes the message; the same loader gives the status here.
        VbDsp::ImpulseResponse response;
        VbDsp::ImpulseStatus status;
        VbDsp::loadImpulse({impulse->kind, impulse->builtinIndex, impulse->path}, input.rate, response, status);
        if (status.status != VbDsp::kImpulseStatusLoaded) return fail("impulse " + o.impulse + ": " + status.error);
        if (!o.quiet)
            std::fprintf(stderr, "impulse: loaded %s, %d channel%s, %.2f s\n", status.name.c_str(), status.channels,
                         status.channels == 1 ? "" : "s", status.seconds);
    }

    auto changes = owned(new pvbhost::ParameterChanges);
    for (const PellionVB::TextPresetValue& v : preset.values) changes->addChange(v.id, v.value);
    for (const ParameterAssignment& a : assignments) changes->addChange(a.id, a.normalized);

    const int32 block = o.blockSize;
    pvbhost::ProcessBuffers buffers({input.channels}, {2}, block, input.rate);
    buffers.useContext(false);
    // A selected response reaches the audio side over the first blocks, fading over to it: silent blocks with the
    // render's settings until it is in place, then a restart, so that the render begins with it at full level.
    buffers.setInputChanges(changes.get());
    for (int32 pre = 0; pre < static_cast<int32>(0.05 * input.rate); pre += block) {
        plugin.processor()->process(buffers.prepare(block));
        buffers.setInputChanges(nullptr);
    }
    plugin.restart();
    const std::size_t inputFrames = input.frames();
    Audio output;
    output.rate = input.rate;
    output.channels = 2;

    auto runBlock = [&](std::size_t start, int32 n) {
        ProcessData& data = buffers.prepare(n);
        for (int32 i = 0; i < n; ++i) {
            std::size_t frame = start + static_cast<std::size_t>(i);
            for (int c = 0; c < input.channels; ++c)
                buffers.input(0, c)[i] =
                    frame < inputFrames ? input.samples[frame * static_cast<std::size_t>(input.channels) + c] : 0.0f;
        }
        buffers.setInputChanges(start == 0 ? changes.get() : nullptr);
        plugin.processor()->process(data);
        for (int32 i = 0; i < n; ++i) {
            output.samples.push_back(buffers.output(0, 0)[i]);
            output.samples.push_back(buffers.output(0, 1)[i]);
        }
    };

    // The parameters arrive with the first block, so the tail is asked for after it.
    Progress progress(!o.quiet);
    runBlock(0, block);
    double tailSeconds = o.tailSeconds ? *o.tailSeconds : 0.0;
    if (!o.tailSeconds) {
        uint32 tail = plugin.processor()->getTailSamples();
        tailSeconds = tail == kInfiniteTail ? kMaxAutoTailSeconds
                                            : std::min(kMaxAutoTailSeconds, static_cast<double>(tail) / input.rate);
    }
    const std::size_t total = inputFrames + static_cast<std::size_t>(std::llround(tailSeconds * input.rate));
    std::size_t done = static_cast<std::size_t>(block);
    progress.show(std::min(done, total), total);
    while (done < total) {
        int32 n = static_cast<int32>(std::min<std::size_t>(static_cast<std::size_t>(block), total - done));
        runBlock(done, n);
        done += static_cast<std::size_t>(n);
        progress.show(done, total);
    }
    output.samples.resize(total * 2);

    if (!o.saveStateFile.empty()) {
        auto stream = owned(new pvbhost::MemoryStream);
        if (plugin.component()->getState(stream) != kResultOk || !writeBytes(o.saveStateFile, stream->bytes()))
            return fail("cannot write the state " + o.saveStateFile);
    }
    if (!writeFloatWav(o.output, output, error)) return fail(error);
    if (!o.quiet)
        std::fprintf(stderr, "rendered %.2f s to %s\n", static_cast<double>(output.frames()) / output.rate,
                     o.output.c_str());
    return 0;
}
