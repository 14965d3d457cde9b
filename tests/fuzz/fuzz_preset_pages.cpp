// The preset page functions with hostile names, as page messages and as direct calls, in a HOME of their own:
// no file appears outside the presets folder, every file in it is a preset or the factory marker, the marker
// stays, and every well-formed call is answered, also when earlier names were bytes that are not UTF-8.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "editor/preset_library.h"
#include "fuzz_bytes.h"
#include "shared_controller.h"
#include "support/recording_webview.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Rig {
    fs::path home;
    fs::path presets;
    std::unique_ptr<PellionVB::PresetBindings> bindings;
    pvbtest::RecordingWebview* view = nullptr;
    int runs = 0;

    Rig() {
        home = fs::temp_directory_path() / ("pvb-fuzz-presets-" + std::to_string(::getpid()));
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        presets = home / "Documents" / "PellionVB" / "presets";
        fresh();
    }
    // A new library, its factory presets installed again, so that files made by earlier inputs do not pile up.
    void fresh() {
        std::error_code ec;
        fs::remove_all(home / "Documents", ec);
        delete view;
        view = new pvbtest::RecordingWebview;
        bindings = std::make_unique<PellionVB::PresetBindings>(&pvbfuzz::sharedController());
        bindings->Bind(view);
        if (bindings->ensurePresetsFolder().empty()) std::abort();
    }
};

Rig& rig() {
    static Rig* r = new Rig;
    return *r;
}

void checkFolder(const Rig& r) {
    if (!fs::exists(r.presets / PellionVB::kFactoryPresetMarkerName)) std::abort();
    for (const auto& e : fs::recursive_directory_iterator(r.home)) {
        if (e.is_directory()) continue;
        const fs::path relative = fs::relative(e.path(), r.presets);
        if (relative.empty() || *relative.begin() == "..") std::abort();
        if (e.path().filename() != PellionVB::kFactoryPresetMarkerName && e.path().extension() != ".pellionvbpreset")
            std::abort();
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig& r = rig();
    if (++r.runs % 200 == 0) r.fresh();
    pvbfuzz::FuzzBytes in(data, size);
    while (!in.empty()) {
        const uint8_t op = in.byte();
        const std::string name = in.text();
        switch (op % 7) {
        case 0:
            r.bindings->savePresetToLibrary(name);
            break;
        case 1:
            r.bindings->deletePresetFromLibrary(name);
            break;
        case 2:
            r.bindings->loadPresetFromLibrary(name);
            break;
        default: {
            const char* const methods[] = {"savePresetByName", "deletePresetByName", "loadPresetByName",
                                           "listPresetsByCategory"};
            std::string message;
            bool wellFormed = true;
            try {
                message = json{{"id", 1}, {"method", methods[op % 4]}, {"params", json::array({name})}}.dump();
            } catch (const json::exception&) {
                wellFormed = false;
                message = R"({"id":1,"method":")" + std::string(methods[op % 4]) + R"(","params":[")" + name + "\"]}";
            }
            r.view->postPageMessage(message);
            const std::size_t replies = r.view->takeEvaluatedScripts().size();
            if (replies > 1 || (wellFormed && replies != 1)) std::abort();
        }
        }
        checkFolder(r);
    }
    return 0;
}
