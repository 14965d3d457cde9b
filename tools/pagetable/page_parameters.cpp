// Writes js/parameters.js for the editor page: every row of the module's parameter table with its id,
// page key, list entry texts and the algorithms and switch settings under which the page shows it in use.
// Usage: pvb_pagetable <output.js>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "plugin/parameter_table.h"

using nlohmann::json;
using namespace PellionVB;

namespace {

// The switch a condition looks at and the state it asks for.
struct Switch {
    uint32_t id;
    bool on;
};

Switch switchOf(UseCondition when) {
    switch (when) {
    case UseCondition::RoomDesignerOn: return {ParamId::kRoomDesigner, true};
    case UseCondition::PredelaySyncOn: return {ParamId::kPredelaySync, true};
    case UseCondition::PredelaySyncOff: return {ParamId::kPredelaySync, false};
    case UseCondition::Always: break;
    }
    return {0, false};
}

json useJson(const ParameterUse& use) {
    json algorithms = json::array();
    for (int a = 0; a < VbDsp::kAlgorithmCount; ++a)
        if (use.algorithms & algorithmBit(static_cast<VbDsp::Algorithm>(a))) algorithms.push_back(a);
    json out = {{"algorithms", algorithms}};
    const Switch s = switchOf(use.when);
    if (const ParameterSpec* spec = findParameterSpec(s.id)) {
        out["switch"] = spec->key;
        out["on"] = s.on;
    }
    return out;
}

json rowJson(const ParameterSpec& spec) {
    json row = {{"id", spec.id}, {"key", spec.key}};
    if (spec.kind == ParameterKind::List) {
        json items = json::array();
        for (uint32_t i = 0; i < spec.itemCount; ++i) items.push_back(spec.items[i]);
        row["items"] = items;
    }
    json uses = json::array();
    for (const ParameterUse& use : spec.uses)
        if (use.algorithms) uses.push_back(useJson(use));
    row["uses"] = uses;
    return row;
}

std::string script() {
    std::string s =
        "// Written by the build from the module's parameter table: do not edit. One row per parameter: its id,\n"
        "// the page's key for it, list entry texts, and when the page shows it in use (any of \"uses\": the\n"
        "// algorithm is one of \"algorithms\" and, where a \"switch\" is named, that switch is \"on\" or off).\n"
        "(function (PVB) {\n"
        "  'use strict';\n"
        "  PVB.parameterTable = [\n";
    // The rows form one JSON array, so that tests can read it back.
    for (std::size_t i = 0; i < kParameterSpecs.size(); ++i)
        s += "    " + rowJson(kParameterSpecs[i]).dump() + (i + 1 < kParameterSpecs.size() ? ",\n" : "\n");
    s += "  ];\n})(window.PVB = window.PVB || {});\n";
    return s;
}

}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pvb_pagetable OUTPUT.js\n";
        return 2;
    }
    // Binary, so that the Windows build writes the same bytes.
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << script();
    file.close();
    if (!file) {
        std::cerr << "pvb_pagetable: cannot write " << argv[1] << "\n";
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
