// Records the answers of the real page functions for the page tests' stand-in bridge: the built
// bundle's processor runs audio into this program's controller, the page functions are bound on a
// recording browser host and called with page messages, and every reply script is parsed back.
// Writes one JSON file: the document-creation scripts, the parameter objects and mappings, decay
// curves, room designs, meter answers, impulse, preset, size and update answers.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/dsp.h"
#include "plugin/preset_library.h"
#include "support/recording_webview.h"
#include "tools/host/component_handler.h"
#include "webview/controller_bindings.h"
#include "../plugin/bundle_rig.h"

using nlohmann::json;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Parameter ids probed by the page: every id of the module lies below this.
constexpr int kProbeIds = 1024;
// Points of each range parameter's plain mapping.
constexpr int kPlainPoints = 256;

class Page {
public:
    explicit Page(pvbtest::RecordingWebview& view) : view(view) {}

    // One call as the page makes it; nullopt when the module sends no reply.
    std::optional<json> call(const std::string& method, json params = json::array()) {
        view.takeEvaluatedScripts();
        view.postPageMessage(json{{"id", ++id}, {"method", method}, {"params", params}}.dump());
        const std::string prefix = "window._rpc[" + std::to_string(id) + "].resolve(";
        const std::string suffix = "); delete window._rpc[" + std::to_string(id) + "]";
        for (const std::string& script : view.takeEvaluatedScripts()) {
            if (script.rfind(prefix, 0) == 0 && script.size() >= prefix.size() + suffix.size() &&
                script.compare(script.size() - suffix.size(), suffix.size(), suffix) == 0)
                return json::parse(script.substr(prefix.size(), script.size() - prefix.size() - suffix.size()));
        }
        return std::nullopt;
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

struct Recorder : pvbtest::BundleRig {
    IPtr<pvbhost::ComponentHandler> handler = owned(new pvbhost::ComponentHandler);
    pvbtest::RecordingWebview view;
    webbridge::WebviewControllerBindings parameterBindings{controller};
    PellionVB::PresetBindings presetBindings{controller};
    Page page{view};
    VbDsp::XorShift32 noise{7};

    explicit Recorder(const std::string& bundle) : BundleRig(bundle, 48000.0, 4096) {
        controller->setComponentHandler(handler);
        view.AddInitScript(std::string(webbridge::kPageWideScript));
        parameterBindings.Bind(&view);
        presetBindings.Bind(&view);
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
        recordPresets(r, out);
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
