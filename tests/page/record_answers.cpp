// Records the answers of the real page functions for the page tests' stand-in bridge: the built
// bundle's processor runs audio into this program's controller, the page functions are bound on a
// recording browser host and called with page messages, and every reply script is parsed back.
// Writes one JSON file: the document-creation scripts, the parameter objects and mappings, decay
// curves, room designs, meter answers, impulse, preset, size and update answers.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "editor/editor_parts.h"
#include "editor/preset_library.h"
#include "editor/vb_bindings.h"
#include "engine/random.h"
#include "plugin/parameter_table.h"
#include "support/bundle_rig.h"
#include "support/page_call.h"
#include "support/recording_webview.h"
#include "tools/host/component_handler.h"
#include "webview/controller_bindings.h"

using nlohmann::json;
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace ParamId = PellionVB::ParamId;

namespace {

// Parameter ids probed by the page: every id of the module lies below this.
constexpr int kProbeIds = 1024;
// Points of each range parameter's plain mapping.
constexpr int kPlainPoints = 256;
constexpr const char* kNewerRelease = "1.2.0";

class Page {
public:
    explicit Page(pvbtest::RecordingWebview& view) : view(view) {}

    // One call as the page makes it; nullopt when the module sends no reply.
    std::optional<json> call(const std::string& method, const json& params = json::array()) {
        view.takeEvaluatedScripts();
        return pvbtest::callPage(view, method, params, ++id);
    }
    json answer(const std::string& method, json params = json::array()) {
        std::optional<json> r = call(method, std::move(params));
        if (!r) throw std::runtime_error(method + " gave no reply");
        return *r;
    }
    bool bound(const std::string& name) const {
        for (const std::string& s : view.initScripts)
            if (s.find("var name = '" + name + "';") != std::string::npos) return true;
        return false;
    }

private:
    pvbtest::RecordingWebview& view;
    int id = 0;
};

// The update checker reads these when the page functions are bound: a fresh cached answer naming a newer
// release, so the notice has something to offer and no check goes to the network.
void writeUpdateFiles(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "update-settings.txt", std::ios::binary) << "check=1\nskip=\nremind-until=0\n";
    std::ofstream(folder / "update-cache.txt", std::ios::binary)
        << "checked-at=" << std::time(nullptr) << "\nstatus=release\nversion=" << kNewerRelease
        << "\nurl=" << PVB_PRODUCT_PAGE_URL << "\nnotes=A newer PellionVB with faster convolution.\n";
}

struct Recorder : pvbtest::BundleRig {
    IPtr<pvbhost::ComponentHandler> handler = owned(new pvbhost::ComponentHandler);
    pvbtest::RecordingWebview view;
    Page page{view};
    VbDsp::XorShift32 noise{7};

    explicit Recorder(const std::string& bundle) : BundleRig(bundle, 48000.0, 4096, PellionVB::editorParts()) {
        controller->setComponentHandler(handler);
        writeUpdateFiles(home.path() / "Documents" / "PellionVB");
        // The page-function sets the editor view binds, in its order, on a browser made as the view makes it.
        view.AddInitScript(std::string(webbridge::kPageWideScript));
        for (webbridge::Bindings* b : controller->editorBindings()) b->Bind(&view);
    }
    ~Recorder() { controller->setComponentHandler(nullptr); }

    void process(int32 frames, float level) {
        for (int32 done = 0; done < frames;) {
            const int32 n = std::min<int32>(512, frames - done);
            ProcessData& data = buffers->prepare(n);
            for (int ch = 0; ch < 2; ++ch) {
                float* in = buffers->input(0, ch);
                for (int32 i = 0; i < n; ++i)
                    in[i] = level * static_cast<float>(static_cast<double>(noise.nextRaw()) / 4294967296.0 - 0.5);
            }
            processor->process(data);
            changes.clear();
            host->runLoop().advance(5);
            done += n;
        }
    }

    void set(ParamID id, double normalized) { page.answer("setParamNormalized", json::array({id, normalized})); }
};

json recordParameters(Recorder& r, json& out) {
    json ids = json::array();
    for (int i = 0; i < kProbeIds; ++i) ids.push_back(i);
    json objects = r.page.answer("getParameterObjects", json::array({ids}));
    out["parameterObjects"] = objects;
    out["parameterCount"] = r.page.answer("getParameterCount");
    json plain = json::object(), texts = json::object();
    for (const json& o : objects) {
        if (o.is_null()) continue;
        const ParamID id = o["info"]["id"].get<ParamID>();
        const int steps = o["info"]["stepCount"].get<int>();
        if (o["isRangeParameter"].get<bool>()) {
            json points = json::array();
            for (int k = 0; k <= kPlainPoints; ++k)
                points.push_back(r.page.answer("normalizedParamToPlain", json::array({id, double(k) / kPlainPoints})));
            plain[std::to_string(id)] = points;
        } else if (steps > 0) {
            // The host's texts for each entry, to check the page's own labels against.
            json entries = json::array();
            for (int k = 0; k <= steps; ++k) {
                String128 s{};
                r.controller->getParamStringByValue(id, double(k) / steps, s);
                std::string text;
                for (int i = 0; s[i] && i < 128; ++i) text.push_back(static_cast<char>(s[i]));
                entries.push_back(text);
            }
            texts[std::to_string(id)] = entries;
        }
    }
    out["plainPoints"] = plain;
    out["entryTexts"] = texts;
    return objects;
}

json curve(Recorder& r) { return r.page.answer("getDecayCurve", json::array({160})); }

void recordDesigns(Recorder& r, json& out) {
    json curves = json::object();
    for (int a = 0; a < 8; ++a) {
        r.set(100, a / 7.0);
        curves[std::to_string(a) + (a == 7 ? "none" : "")] = curve(r);
    }
    // Convolution draws the selected response's analysis: one curve per built-in response.
    for (int i = 0; i < 7; ++i) {
        r.page.answer("setImpulse", json::array({1, i}));
        curves["7builtin" + std::to_string(i)] = curve(r);
    }
    r.page.answer("setImpulse", json::array({0, 0}));
    r.set(100, 2 / 7.0);
    r.set(123, 1.0);
    curves["frozen"] = curve(r);
    r.set(123, 0.0);
    r.set(100, 0.0);
    r.set(300, 1.0);
    curves["plateRoomDesigner"] = curve(r);
    out["decayCurves"] = curves;

    json designs = json::object();
    for (int shape = 0; shape < 3; ++shape) {
        r.set(301, shape / 2.0);
        designs[std::to_string(shape)] = r.page.answer("getRoomDesign");
    }
    r.set(301, 0.0);
    r.set(300, 0.0);
    out["roomDesigns"] = designs;
}

void recordImpulses(Recorder& r, json& out) {
    json info = json::object();
    info["none"] = r.page.answer("getImpulseInfo");
    const std::size_t builtins = info["none"]["builtins"].size();
    for (std::size_t i = 0; i < builtins; ++i) {
        r.page.answer("setImpulse", json::array({1, i}));
        info["builtin" + std::to_string(i)] = r.page.answer("getImpulseInfo");
    }
    // A file that cannot be read: the status carries the load error text.
    r.page.answer("setImpulse", json::array({2, 0, "/nonexistent/PellionVB/missing.wav"}));
    info["file"] = r.page.answer("getImpulseInfo");
    r.page.answer("setImpulse", json::array({0, 0}));
    out["impulseInfo"] = info;
}

// Meter answers while noise bursts of changing level run through the processor with the ducker on.
void recordMeters(Recorder& r, json& out) {
    r.controller->sendEditorOpen(true);
    r.buffers->setTempo(120.0);
    r.buffers->setPlaying(true);
    r.changes.addChange(ParamId::kDuckAmount, 0.5);
    json meters = json::array();
    for (int i = 0; i < 120; ++i) {
        const float level = (i / 15) % 2 ? 0.05f : 0.9f * static_cast<float>(1 + i % 15) / 15.0f;
        r.process(800, level);
        meters.push_back(r.page.answer("getVbMeters"));
    }
    out["meters"] = meters;
    r.buffers->setPlaying(false);
    r.page.answer("getVbMeters");
    out["metersIdle"] = r.page.answer("getVbMeters");
    r.controller->sendEditorOpen(false);
}

// The size and update functions, when the module binds them.
void recordSizeAndUpdate(Recorder& r, json& out) {
    if (r.page.bound("getUiSize")) out["uiSize"] = r.page.answer("getUiSize");
    if (!r.page.bound("getUpdateStatus")) return;
    json status = json::object();
    status["available"] = r.page.answer("getUpdateStatus");
    r.page.answer("setUpdateCheckEnabled", json::array({false}));
    status["disabled"] = r.page.answer("getUpdateStatus");
    r.page.answer("setUpdateCheckEnabled", json::array({true}));
    r.page.answer("remindUpdateLater");
    status["later"] = r.page.answer("getUpdateStatus");
    r.page.answer("skipUpdateVersion", json::array({kNewerRelease}));
    status["skipped"] = r.page.answer("getUpdateStatus");
    out["updateStatus"] = status;
}

void recordPresets(Recorder& r, json& out) {
    json list = r.page.answer("listPresetsByCategory");
    out["presetList"] = list;
    json loads = json::object();
    int taken = 0;
    for (const json& category : list) {
        for (const json& preset : category["presets"]) {
            if (taken >= 3) break;
            const std::string c = category["category"].get<std::string>();
            const std::string name = c == "Custom" ? preset.get<std::string>() : c + "/" + preset.get<std::string>();
            if (r.page.answer("loadPresetByName", json::array({name})) != json(true)) continue;
            loads[name] = r.page.answer("getLoadedPreset");
            ++taken;
        }
    }
    out["presetLoads"] = loads;
}

}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: page_answers BUNDLE OUTPUT.json\n";
        return 2;
    }
    try {
        Recorder r(argv[1]);
        if (!r.ready()) {
            std::cerr << "page_answers: the bundle did not load: " << r.error << "\n";
            return 1;
        }
        json out;
        json objects = recordParameters(r, out);
        recordDesigns(r, out);
        recordImpulses(r, out);
        recordMeters(r, out);
        recordPresets(r, out);
        recordSizeAndUpdate(r, out);
        out["pluginVersion"] = r.page.answer("getPluginVersion");
        // Every parameter back at its default before anything else is recorded.
        for (const json& o : objects)
            if (!o.is_null()) r.set(o["info"]["id"].get<ParamID>(), o["info"]["defaultNormalizedValue"].get<double>());
        out["initScripts"] = r.view.initScripts;

        const std::string tmp = std::string(argv[2]) + ".tmp";
        std::ofstream file(tmp, std::ios::binary);
        file << out.dump(1) << '\n';
        file.close();
        if (!file) throw std::runtime_error("cannot write " + tmp);
        std::filesystem::rename(tmp, argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "page_answers: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
