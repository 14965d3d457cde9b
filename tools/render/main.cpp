// pellionvb-render: renders an audio file through the PellionVB bundle, loaded the way a host loads it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/impulse_loading.h"
#include "plugin/messages.h"
#include "plugin/settings_mapping.h"
#include "plugin/state_format.h"
#include "plugin/text_preset.h"
#include "public.sdk/source/vst/utility/stringconvert.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tools/host/host_application.h"
#include "tools/host/memory_stream.h"
#include "tools/host/module.h"
#include "tools/host/parameter_changes.h"
#include "tools/host/plugin_instance.h"
#include "tools/host/process_buffers.h"
#include "tools/render/audio_files.h"
#include "tools/render/capped_file.h"
#include "tools/render/render_options.h"
#include "tools/render/test_signals.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace pvbrender;

namespace {

// One line whatever the message quotes: control bytes of names and values given show as '?'.
int fail(std::string message) {
    for (char& c : message)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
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
    tresult sendImpulse(const VbDsp::ImpulseSelection& impulse) {
        void* obj = nullptr;
        TUID iid;
        IMessage::iid.toTUID(iid);
        if (host->createInstance(iid, iid, &obj) != kResultOk || !obj) return kInternalError;
        IPtr<IMessage> message = owned(static_cast<IMessage*>(obj));
        message->setMessageID(PellionVB::kSetImpulseMessage);
        PellionVB::writeSetImpulse(*message->getAttributes(), impulse);
        if (instance->connection().isConnected()) return instance->connection().toComponent()->notify(message);
        FUnknownPtr<IConnectionPoint> point(component());
        return point ? point->notify(message) : kNoInterface;
    }
};

// Text presets are a few kilobytes; a state is read as the processor reads it, up to 1 MiB.
constexpr std::size_t kPresetFileLimit = 1048576;

// What the command line asks for, read and checked before the plug-in loads.
struct Settings {
    RenderOptions options;
    std::vector<ParameterAssignment> assignments;
    PellionVB::TextPreset preset;
    std::vector<uint8> state;
    std::optional<VbDsp::ImpulseSelection> impulse;
};

bool readSettings(const RenderOptions& options, Settings& s, std::string& error) {
    s.options = options;
    for (const std::string& text : options.sets) {
        auto a = resolveAssignment(text, error);
        if (!a) return false;
        s.assignments.push_back(*a);
    }
    if (!options.presetFile.empty()) {
        std::vector<uint8> bytes;
        if (!readFileCapped(options.presetFile, kPresetFileLimit, "the preset", bytes, error)) return false;
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        if (!PellionVB::parseTextPreset(in, s.preset)) {
            error = options.presetFile + " is not a PellionVB preset";
            return false;
        }
    }
    if (!options.stateFile.empty() &&
        !readFileCapped(options.stateFile, PellionVB::kProcessorStateReadLimit, "the state", s.state, error))
        return false;
    if (!options.impulse.empty()) {
        s.impulse = parseImpulseArgument(options.impulse, error);
        if (!s.impulse) return false;
    }
    return true;
}

std::unique_ptr<AudioSource> openInput(const RenderOptions& o, std::string& error) {
    if (o.generate != SignalKind::None)
        return std::make_unique<AudioBufferSource>(generateSignal(o.generate, o.sineFrequency, o.seconds, o.rate));
    auto file = std::make_unique<AudioFileSource>();
    if (!file->open(o.input, error)) return nullptr;
    return file;
}

// The impulse response the plug-in will play and where it was asked for: the last of the state, the preset and
// --impulse that names one. A state at "Convolution" without one plays built-in response 0, as the processor does.
struct ImpulseChoice {
    VbDsp::ImpulseSelection selection;
    std::string origin;
};

std::optional<ImpulseChoice> chosenImpulse(const Settings& s) {
    std::optional<ImpulseChoice> choice;
    if (!s.state.empty()) {
        PellionVB::ParameterValues values{};
        VbDsp::ImpulseSelection selection;
        if (PellionVB::readProcessorState(s.state.data(), s.state.size(), values, &selection)) {
            selection = PellionVB::withDefaultImpulse(
                selection, PellionVB::normalizedToAlgorithm(PellionVB::parameterValue(values, PellionVB::ParamId::kAlgorithm)));
            if (selection.kind != VbDsp::kImpulseKindNone)
                choice = ImpulseChoice{selection, "of the state " + s.options.stateFile};
        }
    }
    if (s.preset.hasImpulse && s.preset.impulse.kind != VbDsp::kImpulseKindNone)
        choice = ImpulseChoice{s.preset.impulse, "of the preset " + s.options.presetFile};
    if (s.impulse) choice = ImpulseChoice{*s.impulse, s.options.impulse};
    return choice;
}

// The plug-in loads the response while it takes its selection; the same loader gives the status line here.
bool reportImpulse(const ImpulseChoice& choice, double rate, bool quiet, std::string& error) {
    VbDsp::ImpulseResponse response;
    VbDsp::ImpulseStatus status;
    VbDsp::loadImpulse(choice.selection, rate, response, status);
    if (status.status != VbDsp::kImpulseStatusLoaded) {
        error = "impulse " + choice.origin + ": " + status.error;
        return false;
    }
    if (!quiet)
        std::fprintf(stderr, "impulse: loaded %s, %d channel%s, %.2f s\n", status.name.c_str(), status.channels,
                     status.channels == 1 ? "" : "s", status.seconds);
    return true;
}

// State, parameter texts and impulse selections into the started plug-in, in the order a host would apply them.
bool applySettings(Plugin& plugin, Settings& s, double rate, std::string& error) {
    if (!s.state.empty()) {
        auto stream = owned(new pvbhost::MemoryStream(s.state));
        if (plugin.component()->setState(stream) != kResultOk) {
            error = s.options.stateFile + " is not a PellionVB state";
            return false;
        }
    }
    plugin.instance->syncControllerToComponent();
    for (ParameterAssignment& a : s.assignments)
        if (!plugin.convert(a, error)) return false;
    if (s.preset.hasImpulse) plugin.sendImpulse(s.preset.impulse);
    if (s.impulse && plugin.sendImpulse(*s.impulse) != kResultOk) {
        error = "the plug-in refused the impulse selection";
        return false;
    }
    const std::optional<ImpulseChoice> choice = chosenImpulse(s);
    return !choice || reportImpulse(*choice, rate, s.options.quiet, error);
}

// Streams the input through the plug-in into the writer, a host block at a time, then the tail.
bool render(Plugin& plugin, const Settings& s, AudioSource& input, FloatWavWriter& writer, std::size_t& rendered,
            std::string& error) {
    auto changes = owned(new pvbhost::ParameterChanges);
    for (const PellionVB::TextPresetValue& v : s.preset.values) changes->addChange(v.id, v.value);
    for (const ParameterAssignment& a : s.assignments) changes->addChange(a.id, a.normalized);

    const int32 block = s.options.blockSize;
    const int channels = input.channels();
    const double rate = input.rate();
    pvbhost::ProcessBuffers buffers({channels}, {2}, block, rate);
    buffers.useContext(false);
    // A selected response reaches the audio side over the first blocks, fading over to it: silent blocks with the
    // render's settings until it is in place, then a restart, so that the render begins with it at full level.
    buffers.setInputChanges(changes.get());
    for (int32 pre = 0; pre < static_cast<int32>(0.05 * rate); pre += block) {
        plugin.processor()->process(buffers.prepare(block));
        buffers.setInputChanges(nullptr);
    }
    plugin.restart();

    std::vector<float> in(static_cast<std::size_t>(block) * static_cast<std::size_t>(channels));
    std::vector<float> out(static_cast<std::size_t>(block) * 2);
    Progress progress(!s.options.quiet);
    std::size_t inputFrames = 0, tailFrames = 0, done = 0;
    bool ended = false;
    for (bool first = true;; first = false) {
        std::size_t want = static_cast<std::size_t>(block);
        if (ended) {
            if (done >= inputFrames + tailFrames) break;
            want = std::min(want, inputFrames + tailFrames - done);
        }
        const long got = ended ? 0 : input.read(in.data(), static_cast<long>(want));
        if (got < 0) {
            error = "cannot read " + s.options.input;
            return false;
        }
        if (static_cast<std::size_t>(got) < want) ended = true;
        inputFrames += static_cast<std::size_t>(got);
        std::fill(in.begin() + got * channels, in.end(), 0.0f);

        ProcessData& data = buffers.prepare(static_cast<int32>(want));
        for (std::size_t i = 0; i < want; ++i)
            for (int c = 0; c < channels; ++c) buffers.input(0, c)[i] = in[i * static_cast<std::size_t>(channels) + c];
        buffers.setInputChanges(first ? changes.get() : nullptr);
        plugin.processor()->process(data);
        // The parameters arrive with the first block, so the tail is asked for after it.
        if (first) {
            double seconds = s.options.tailSeconds ? *s.options.tailSeconds : 0.0;
            if (!s.options.tailSeconds) {
                const uint32 tail = plugin.processor()->getTailSamples();
                seconds = tail == kInfiniteTail ? kMaxAutoTailSeconds
                                                : std::min(kMaxAutoTailSeconds, static_cast<double>(tail) / rate);
            }
            tailFrames = static_cast<std::size_t>(std::llround(seconds * rate));
        }
        const std::size_t keep = ended ? std::min(want, inputFrames + tailFrames - done) : want;
        for (std::size_t i = 0; i < keep; ++i) {
            out[2 * i] = buffers.output(0, 0)[i];
            out[2 * i + 1] = buffers.output(0, 1)[i];
        }
        if (!writer.write(out.data(), static_cast<long>(keep))) {
            error = "cannot write " + s.options.output;
            return false;
        }
        done += keep;
        const std::size_t expected = std::max(done, static_cast<std::size_t>(std::max(0LL, input.expectedFrames())) + tailFrames);
        progress.show(done, ended ? inputFrames + tailFrames : expected);
    }
    rendered = done;
    return true;
}

}

int main(int argc, char** argv) {
    std::string error;
    auto parsed = parseRenderOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!parsed) return fail(error);
    if (parsed->help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    Settings settings;
    if (!readSettings(*parsed, settings, error)) return fail(error);
    const RenderOptions& o = settings.options;
    std::unique_ptr<AudioSource> input = openInput(o, error);
    if (!input) return fail(error);

    Plugin plugin;
    if (!plugin.load(o.bundle.empty() ? defaultBundle() : o.bundle, error)) return fail(error);
    if (!plugin.start(input->rate(), o.blockSize, input->channels(), error)) return fail(error);
    if (!applySettings(plugin, settings, input->rate(), error)) return fail(error);

    FloatWavWriter writer;
    std::size_t rendered = 0;
    if (!writer.open(o.output, input->rate(), 2, error)) return fail(error);
    if (!render(plugin, settings, *input, writer, rendered, error)) return fail(error);

    if (!o.saveStateFile.empty()) {
        auto stream = owned(new pvbhost::MemoryStream);
        if (plugin.component()->getState(stream) != kResultOk || !writeBytes(o.saveStateFile, stream->bytes()))
            return fail("cannot write the state " + o.saveStateFile);
    }
    if (!writer.commit(error)) return fail(error);
    if (!o.quiet)
        std::fprintf(stderr, "rendered %.2f s to %s\n", static_cast<double>(rendered) / input->rate(), o.output.c_str());
    return 0;
}
