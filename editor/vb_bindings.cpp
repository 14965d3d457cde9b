/*
 * Answers the editor page's calls with JSON. Bind registers the handlers; some go to the getters
 * and setImpulse of this class, others to free functions, and the plug-in's state is reached
 * through the controller pointer. A getter first collects its data from the controller and then
 * shapes it into one JSON object. In the other direction, setImpulse checks and bounds the page's
 * arguments before it hands a selection to the controller.
 */
#include "editor/vb_bindings.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "editor/decay_curve.h"
#include "editor/host_functions.h"
#include "editor/ui_size_functions.h"
#include "editor/update_functions.h"
#include "engine/builtin_impulses.h"
#include "engine/room_design.h"
#include "platform/file_dialog.h"
#include "platform/url_opener.h"
#include "platform/utf8_text.h"
#include "plugin/plugin_ids.h"

namespace PellionVB {

using nlohmann::json;
using webbridge::Webview;

namespace {

// The arguments of a product function: anything but a non-empty array counts as none.
bool hasArgument(const json& args, size_t index) { return args.is_array() && args.size() > index; }

json pair(float a, float b) { return json::array({a, b}); }

json triple(const std::array<double, 3>& v) { return json::array({v[0], v[1], v[2]}); }

// Reads the first list.count taps in list order; entries beyond the count are not part of the
// design.
json tapList(const VbDsp::RoomTapList& list) {
    json taps = json::array();
    for (int32_t i = 0; i < list.count; ++i) {
        const VbDsp::RoomTap& tap = list.taps[i];
        taps.push_back({{"t", tap.ms}, {"g", tap.gain}, {"lf", tap.lowDb}, {"hf", tap.highDb}, {"o", tap.order}});
    }
    return taps;
}

// An integer from a JSON number, floating values truncated toward zero and held inside int32.
int64_t truncatedInteger(const json& value) {
    // Unsigned values are tested first because the library's is_number_integer is true for them
    // too. Read as int64, 2^63 would turn negative and end at INT32_MIN; here it becomes
    // INT32_MAX.
    if (value.is_number_unsigned()) return static_cast<int64_t>(std::min<uint64_t>(value.get<uint64_t>(), INT32_MAX));
    if (value.is_number_integer()) return std::clamp<int64_t>(value.get<int64_t>(), INT32_MIN, INT32_MAX);
    // The limits are compared while the value is still a double, since casting an out-of-range
    // double to an integer is undefined. So 2.9 gives 2, -2.9 gives -2 and 1e12 gives 2147483647.
    const double v = std::trunc(value.get<double>());
    return v >= INT32_MAX ? INT32_MAX : (v <= INT32_MIN ? INT32_MIN : static_cast<int64_t>(v));
}

}

int trackRecordArm(PellionVBController& controller) {
    Reaper::IReaperHostApplication* host = controller.getReaperHost();
    Reaper::GetMediaTrackInfoValueFunction getValue = controller.getMediaTrackInfoFunction();
    if (host == nullptr || getValue == nullptr) return -1;
    void* track = host->getReaperParent(Reaper::kReaperParentTrack);
    if (track == nullptr) return -1;
    // The track value arrives as a floating number, so the flag is split at 0.5 instead of being
    // compared for equality.
    return getValue(track, "I_RECARM") >= 0.5 ? 1 : 0;
}

json VbBindings::getVbMeters() {
    // The snapshot is moved out under the meter mutex; the JSON work happens after.
    const MeterSnapshot m = controller->takeMeterSnapshot();
    // Both arrays are filled in one pass over the history, so entry i of "sw" and entry i of "sg"
    // belong to the same meter point, and "sliceSec" is the time step for both.
    json wet = json::array();
    json duck = json::array();
    for (const MeterPoint& point : m.history) {
        wet.push_back(point.wetPeakDb);
        duck.push_back(point.duckDb);
    }
    return {
        {"fresh", m.hasData},
        {"in", pair(m.inputPeakLeftDb, m.inputPeakRightDb)},
        {"out", pair(m.outputPeakLeftDb, m.outputPeakRightDb)},
        {"gr", m.maxDuckDb},
        {"frozen", m.freeze},
        {"sc", m.sidechainActive},
        {"bpm", m.tempoBpm},
        {"pre", m.predelayMs},
        {"sliceSec", m.secondsPerPoint},
        {"fs", m.sampleRate},
        {"sw", std::move(wet)},
        {"sg", std::move(duck)},
        {"play", !m.transportStopped},
        {"arm", trackRecordArm(*controller)},
        {"ir",
         {{"status", static_cast<int64_t>(m.impulseStatus)},
          {"seconds", m.impulseSeconds},
          {"channels", static_cast<int64_t>(m.impulseChannels)}}},
    };
}

json VbBindings::getRoomDesign() {
    // The settings are read once and used for both the design and the reported width, depth and
    // height, so the outline and the dimensions in one answer describe the same room.
    const VbSettings settings = readSettingsFromController(*controller);
    const VbDsp::RoomDesign design = VbDsp::designRoom(settings);
    json poly = json::array();
    for (int32_t i = 0; i < design.pointCount; ++i) poly.push_back(json::array({design.x[i], design.y[i]}));
    return {
        {"poly", std::move(poly)},
        {"taps", json::array({tapList(design.left), tapList(design.right)})},
        {"src", triple(design.source)},
        {"lis", triple(design.listener)},
        {"w", settings.roomWidth},
        {"d", settings.roomDepth},
        {"h", settings.roomHeight},
        {"spanMs", design.spanMs},
        {"t60", triple(design.t60)},
        {"volume", design.volume},
    };
}

// Joins two sources: kind, index and path come from the selection, while name, status, error and
// rates come from the cached load result. The "builtins" names keep the table's order, the same
// order by which synthesizeBuiltinImpulse looks up its index.
json VbBindings::getImpulseInfo() {
    const VbDsp::ImpulseSelection selection = controller->getImpulseSelection();
    VbDsp::ImpulseAnalysis analysis;
    VbDsp::ImpulseStatus status;
    controller->cachedImpulseInfo(analysis, status);
    json builtins = json::array();
    for (const VbDsp::BuiltinImpulse& row : VbDsp::BuiltinImpulseTable) builtins.push_back(row.name);
    return {
        {"kind", static_cast<uint32_t>(selection.kind)},
        {"builtin", static_cast<uint32_t>(selection.builtinIndex)},
        // A path from a preset file or a host's state may hold any bytes; the page is shown them as UTF-8.
        {"path", replaceInvalidUtf8(selection.path)},
        {"name", replaceInvalidUtf8(status.name)},
        {"status", status.status},
        {"error", status.error},
        {"seconds", analysis.seconds},
        {"channels", status.channels},
        {"fileRate", status.fileRate},
        {"builtins", std::move(builtins)},
    };
}

bool VbBindings::setImpulse(const json& args) {
    // Index 1 must exist, so at least two elements are needed. A false return here or below leaves
    // the current selection untouched.
    if (!hasArgument(args, 1) || !args[0].is_number() || !args[1].is_number()) return false;
    int64_t kind = truncatedInteger(args[0]);
    // A kind outside the range moves to the nearest valid one instead of being refused: -5 becomes
    // kImpulseKindNone and 99 becomes kImpulseKindFile, which then still needs a path.
    kind = std::clamp<int64_t>(kind, VbDsp::kImpulseKindNone, VbDsp::kImpulseKindFile);
    int64_t index = truncatedInteger(args[1]);
    // Only the lower end is bounded here; synthesizeBuiltinImpulse clamps the upper end to the
    // table. truncatedInteger has already held the value inside int32, so the cast below loses
    // nothing.
    if (index < 0) index = 0;
    std::string path;
    if (hasArgument(args, 2) && args[2].is_string()) path = args[2].get<std::string>();
    // A missing or non-string path counts as empty, which matters only for the file kind. The
    // limit is in bytes, not characters.
    if (kind == VbDsp::kImpulseKindFile && (path.empty() || path.size() > VbDsp::ImpulseSelection::kMaxPathBytes)) return false;
    controller->setImpulseSelection({static_cast<int32_t>(kind), static_cast<int32_t>(index), std::move(path)});
    return true;
}

// The handlers capture this object or the controller as plain pointers, so both must outlive any
// call the webview makes.
void VbBindings::Bind(Webview* webview) {
    PellionVBController* c = controller;
    webview->BindFunction("getVbMeters", [this](Webview*, int32_t, const std::string&, const json&) {
        return getVbMeters();
    });
    webview->BindFunction("getRoomDesign", [this](Webview*, int32_t, const std::string&, const json&) {
        return getRoomDesign();
    });
    webview->BindFunction("getImpulseInfo", [this](Webview*, int32_t, const std::string&, const json&) {
        return getImpulseInfo();
    });
    webview->BindFunction("setImpulse", [this](Webview*, int32_t, const std::string&, const json& args) -> json {
        return setImpulse(args);
    });
    webview->BindFunction("chooseImpulseFile", [c](Webview* page, int32_t, const std::string&, const json&) -> json {
        void* window = page ? page->GetNativeWindow() : nullptr;
        // The dialog is passed as a callable, so chooseImpulseFile decides whether and when it
        // opens; without a page it gets a null window.
        return chooseImpulseFile(*c, [window] { return showImpulseFileDialog(window); });
    });
    // The page polls the curve; it is computed again only when what it shows has changed.
    auto curves = std::make_shared<DecayCurveCache>();
    // The shared pointer keeps the cache alive as long as the handler, and copies of the handler
    // share one cache.
    webview->BindFunction("getDecayCurve", [c, curves](Webview*, int32_t, const std::string&, const json& args) {
        return curves->curve(*c, decayCurvePointCount(args));
    });
    webview->BindFunction("getPluginVersion", [](Webview*, int32_t, const std::string&, const json&) -> json {
        return kPluginVersion;
    });
    webview->BindFunction("openExternalUrl", [](Webview*, int32_t, const std::string&, const json& args) -> json {
        return openExternalUrl(args, openUrlInBrowser);
    });
    vbBindUiSizeFunctions(webview, c);
    bindHostKeyForwarding(webview);
    // The checker is configured before the functions that report on it are bound.
    configureAndStartUpdateCheck();
    bindUpdateFunctions(webview);
}

}
