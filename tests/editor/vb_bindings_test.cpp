// The product page functions through the bridge, against a hosted controller.
#include "editor/vb_bindings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/decay_curve.h"
#include "editor/host_functions.h"
#include "engine/builtin_impulses.h"
#include "engine/impulse_analysis.h"
#include "engine/impulse_loading.h"
#include "engine/room_design.h"
#include "page_rig.h"
#if !defined(_WIN32)
#include "support/fake_url_opener.h"
#endif
#include "support/wav_fixture.h"
#include "editor/preset_library.h"
#include "platform/file_dialog.h"
#include "plugin/messages.h"
#include "plugin/state_format.h"
#include "tools/host/memory_stream.h"
#include "tools/host/reaper_host.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using nlohmann::json;
using pagetest::PageRig;
using VbDsp::ImpulseSelection;

// Reads the function names out of the scripts registered for the page, in binding order. A script
// without the "var name = '" text is passed over, so other scripts do not disturb the list.
std::vector<std::string> boundNames(const pvbtest::RecordingWebview& page) {
    std::vector<std::string> names;
    const std::string open = "var name = '";
    for (const std::string& script : page.initScripts) {
        const size_t from = script.find(open);
        if (from == std::string::npos) continue;
        // The search starts behind the opening text. For "var name = 'getUiSize';" the opening is
        // 12 characters long and the end is at 21, which leaves the 9 characters of the name.
        const size_t end = script.find("';", from + open.size());
        if (end != std::string::npos) names.push_back(script.substr(from + open.size(), end - from - open.size()));
    }
    return names;
}

TEST(VbBindings, BindsTheProductFunctionsInTheirOrder) {
    PageRig rig;
    // A page of its own: the rig's page already has the controller's sets bound to it, and their
    // names would mix with these.
    pvbtest::RecordingWebview page;
    PellionVB::VbBindings bindings(rig.controller.get());
    bindings.Bind(&page);
    const std::vector<std::string> expected = {
        "getVbMeters",     "getRoomDesign",    "getImpulseInfo",  "setImpulse",
        "chooseImpulseFile", "getDecayCurve",  "getPluginVersion", "openExternalUrl",
        "getUiSize",       "setUiScale",       "setWindowSize",   "forwardKeyToHost",
        "getUpdateStatus", "setUpdateCheckEnabled", "remindUpdateLater", "skipUpdateVersion"};
    EXPECT_EQ(boundNames(page), expected);

    // Binding again (the editor reopened) replaces the functions and still answers.
    bindings.Bind(&page);
    EXPECT_EQ(pvbtest::callPage(page, "getPluginVersion", json::array()), json("1.1.0.0"));
}

TEST(VbBindings, ControllerMakesTheThreeSetsOnceInBindingOrder) {
    PageRig rig;
    const std::vector<webbridge::Bindings*> first = rig.controller->editorBindings();
    // An ASSERT, because the checks below index the list up to 2.
    ASSERT_EQ(first.size(), 3u);
    // The same pointers come back, so the controller keeps its sets and does not build new ones
    // for each caller.
    EXPECT_EQ(first, rig.controller->editorBindings());
    EXPECT_EQ(first[0], rig.controller->getWebviewBindings());
    EXPECT_NE(dynamic_cast<PellionVB::VbBindings*>(first[1]), nullptr);
    EXPECT_NE(dynamic_cast<PellionVB::PresetBindings*>(first[2]), nullptr);
    const std::vector<std::string> names = boundNames(rig.page);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "getParameterObject");
    // Thirteen bridge functions come before the product's, so index 13 is the first name of the
    // second set.
    EXPECT_EQ(names[13], "getVbMeters");
}

TEST(VbBindings, MetersReportAndResetWhatArrived) {
    PageRig rig;
    // Read twice, to show that reading the meters does not itself change the quiet state.
    for (int pass = 0; pass < 2; ++pass) {
        const json quiet = rig.call("getVbMeters").value();
        EXPECT_EQ(quiet["fresh"], false);
        EXPECT_EQ(quiet["in"], json::array({-200.0, -200.0}));
        EXPECT_EQ(quiet["out"], json::array({-200.0, -200.0}));
        EXPECT_EQ(quiet["sw"], json::array());
        EXPECT_EQ(quiet["sg"], json::array());
        // -1 means that the record arm is unknown, as opposed to 0 for a track that is not armed.
        EXPECT_EQ(quiet["arm"], -1);
        EXPECT_EQ(quiet["fs"], 0.0);
    }

    PellionVB::MeterBlock block;
    // Tells how many entries of the two histories count; the reply's "sw" and "sg" must have just
    // these three.
    block.historyCount = 3;
    block.freeze = 1;
    block.sidechainActive = 1;
    block.secondsPerPoint = 0.005f;
    block.sampleRate = 44100.0f;
    block.tempoBpm = 120.0f;
    block.predelayMs = 25.0f;
    block.inputPeakLeftDb = -6.0f;
    block.inputPeakRightDb = -7.0f;
    block.outputPeakLeftDb = -3.0f;
    block.outputPeakRightDb = -4.0f;
    block.maxDuckDb = 5.5f;
    block.wetHistory = {-10.0f, -11.0f, -12.0f};
    block.duckHistory = {1.0f, 2.0f, 3.0f};
    // The block says "stopped" while the page is told "play", so 1 here must come out as false.
    block.transportStopped = 1;
    block.impulseStatus = 1;
    block.impulseChannels = 2;
    block.impulseSeconds = 2.5f;
    rig.deliver(block);
    const json m = rig.call("getVbMeters").value();
    // The slice length is written as a float, because 0.005f widened to double is not equal to
    // 0.005. Values such as 5.5 and 2.5 are exact in both types.
    const json expected = {
        {"fresh", true},        {"in", {-6.0, -7.0}},   {"out", {-3.0, -4.0}},         {"gr", 5.5},
        {"frozen", true},       {"sc", true},           {"bpm", 120.0},                {"pre", 25.0},
        {"sliceSec", 0.005f},   {"fs", 44100.0},        {"sw", {-10.0, -11.0, -12.0}}, {"sg", {1.0, 2.0, 3.0}},
        {"play", false},        {"arm", -1},            {"ir", {{"status", 1}, {"seconds", 2.5}, {"channels", 2}}},
    };
    EXPECT_EQ(m, expected);

    // No new block has arrived since the last read. Peaks, gain reduction and histories fall back
    // to their quiet values, so a peak is reported once; sample rate, tempo and impulse status
    // describe a lasting state and stay.
    const json after = rig.call("getVbMeters").value();
    EXPECT_EQ(after["fresh"], false);
    EXPECT_EQ(after["in"], json::array({-200.0, -200.0}));
    EXPECT_EQ(after["gr"], 0.0);
    EXPECT_EQ(after["sw"], json::array());
    EXPECT_EQ(after["fs"], 44100.0);
    EXPECT_EQ(after["bpm"], 120.0);
    EXPECT_EQ(after["ir"], expected["ir"]);
}

TEST(VbBindings, MetersReportTheHostTracksRecordArm) {
    struct Case {
        const char* name;
        bool offered;
        bool withTrack;
        double armed;
        int arm;
    };
    // A value of 0.5 already counts as armed. Without a track, or when the host does not offer its
    // extension, the answer is -1 even though the track's value is 1.
    const Case cases[] = {
        {"armed", true, true, 1.0, 1},       {"not armed", true, true, 0.0, 0}, {"half", true, true, 0.5, 1},
        {"no track", true, false, 1.0, -1},  {"no extension", false, true, 1.0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = owned(new pvbhost::ReaperHostApplication);
        host->setOffered(c.offered);
        // Declared before the rig, so the pointer handed to the host stays valid for as long as
        // the rig lives.
        pvbhost::FakeTrack track;
        track.values["I_RECARM"] = c.armed;
        if (c.withTrack) host->extension().setTrack(&track);
        PageRig rig(host);
        EXPECT_EQ(rig.call("getVbMeters").value()["arm"], c.arm);
    }
}

TEST(VbBindings, SetImpulseFollowsItsArgumentRules) {
    // A path of 4097 characters is refused here, and likewise when it comes from the file dialog
    // in a later test.
    const std::string longPath(4097, 'p');
    struct Case {
        json params;
        bool result;
        ImpulseSelection stored;  // when result is true
    };
    // Kind and index must both be numbers; "1" and true are not. Each is cut to an integer and
    // then limited: kind to 0 to 2 (1.9 gives 1, 7.5 gives 2, -1 gives 0), the index to no less
    // than 0. Kind 2 needs a path that is neither empty nor too long, so {5, -2} fails: 5 becomes
    // 2 and there is no path. For the other kinds a path that is not text is dropped.
    const Case cases[] = {
        {json::array(), false, {}},
        {{1}, false, {}},
        {json::object({{"kind", 1}}), false, {}},
        {{2, 0}, false, {}},
        {{2, 0, ""}, false, {}},
        {{2, 0, longPath}, false, {}},
        {{5, -2}, false, {}},
        {{"1", 0}, false, {}},
        {{true, 0}, false, {}},
        {{1, 3}, true, {1, 3, ""}},
        {{1.9, 2.7}, true, {1, 2, ""}},
        {{-1, 4}, true, {0, 4, ""}},
        {{2, -5, "/x/a.wav"}, true, {2, 0, "/x/a.wav"}},
        {{7.5, 1, "/x/b.wav", "extra"}, true, {2, 1, "/x/b.wav"}},
        {{1, 99, 12}, true, {1, 99, ""}},
        {{0, 0, "kept"}, true, {0, 0, "kept"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.dump().substr(0, 60));
        // A new rig for each row, so that the message and dirty counts start from zero.
        PageRig rig;
        EXPECT_EQ(rig.call("setImpulse", c.params), json(c.result));
        const ImpulseSelection now = rig.controller->getImpulseSelection();
        if (c.result) {
            EXPECT_EQ(now, c.stored);
            // One accepted call sends one message to the processor and marks the project dirty
            // once. The ASSERT protects the access to messages[0].
            ASSERT_EQ(rig.log->messages.size(), 1u);
            EXPECT_EQ(rig.log->messages[0].id, PellionVB::kSetImpulseMessage);
            EXPECT_EQ(rig.log->messages[0].kind, c.stored.kind);
            EXPECT_EQ(rig.log->messages[0].path, c.stored.path);
            EXPECT_EQ(rig.handler->dirtyCalls, std::vector<bool>{true});
        } else {
            // A refused call leaves the default selection in place and tells the processor
            // nothing.
            EXPECT_EQ(now, ImpulseSelection{});
            EXPECT_TRUE(rig.log->messages.empty());
        }
    }
}

TEST(VbBindings, ImpulseInfoReportsSelectionStatusAndAnalysis) {
    PageRig rig;
    const json none = rig.call("getImpulseInfo").value();
    EXPECT_EQ(none["kind"], 0);
    // The page must see a whole number; a boolean or a floating-point 0 could pass the comparison
    // above or read differently.
    EXPECT_TRUE(none["kind"].is_number_unsigned());
    EXPECT_EQ(none["status"], 0);
    EXPECT_EQ(none["seconds"], 0.0);
    ASSERT_EQ(none["builtins"].size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(none["builtins"][i], VbDsp::BuiltinImpulseTable[i].name);

    rig.call("setImpulse", {1, 3});
    const json builtin = rig.call("getImpulseInfo").value();
    EXPECT_EQ(builtin["kind"], 1);
    EXPECT_EQ(builtin["builtin"], 3);
    EXPECT_EQ(builtin["status"], 1);
    EXPECT_EQ(builtin["name"], VbDsp::BuiltinImpulseTable[3].name);
    // Loads and analyzes the same impulse with the engine's own functions, so the expected length
    // follows the built-in data and can be compared exactly.
    VbDsp::ImpulseResponse response;
    VbDsp::ImpulseStatus status;
    ASSERT_TRUE(VbDsp::loadImpulse({1, 3, ""}, 48000.0, response, status));
    EXPECT_EQ(builtin["seconds"], VbDsp::analyzeImpulse(response, 240).seconds);
    EXPECT_EQ(builtin["channels"], status.channels);

    // setImpulse does not look for the file. The failure appears when the information is asked
    // for, as status 2 with an error text, while the chosen path is kept.
    rig.call("setImpulse", {2, 0, "/no/such/file.wav"});
    const json missing = rig.call("getImpulseInfo").value();
    EXPECT_EQ(missing["kind"], 2);
    EXPECT_EQ(missing["path"], "/no/such/file.wav");
    EXPECT_EQ(missing["status"], 2);
    EXPECT_FALSE(missing["error"].get<std::string>().empty());
}

// A preset made by another program names its impulse file in another encoding: the file still loads by its bytes,
// and the page is answered with the path and name made UTF-8.
TEST(VbBindings, ImpulseInfoAnswersForAPathThatIsNotUtf8) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows paths are UTF-16";
#endif
    PageRig rig;
    const std::filesystem::path folder = rig.home.path() / "ir";
    std::filesystem::create_directories(folder);
    // E9 is "é" in Latin-1. In UTF-8 it would start a three-byte sequence, and the "v" after it
    // cannot continue one.
    const std::string file = (folder / "r\xE9verb.wav").string();
    {
        // 16-bit mono PCM at 48 kHz, 480 frames of a decaying click.
        std::vector<int16_t> click(480);
        // Halves every 40 samples: 20000, 10000, 5000, down to 9 in the last group (20000 >> 11),
        // so the signal does not reach zero.
        for (int i = 0; i < 480; ++i) click[i] = static_cast<int16_t>(20000 >> (i / 40));
        const wavfixture::Bytes wav = wavfixture::Riff()
                                          .chunk("fmt ", wavfixture::fmtBody(1, 1, 48000, 16))
                                          .chunk("data", wavfixture::pcm16(click))
                                          .bytes();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before anything loads it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    }
    const std::filesystem::path presets = rig.home.path() / "Documents" / "PellionVB" / "presets";
    std::filesystem::create_directories(presets);
    // The path goes in through a preset file because a page message is JSON, which has to be UTF-8
    // and could not carry the E9 byte.
    std::ofstream(presets / "Latin.pellionvbpreset", std::ios::binary) << "alg=7\nir=file:" << file << "\n";
    ASSERT_EQ(rig.call("loadPresetByName", {"Latin"}), json(true));
    const std::optional<json> info = rig.call("getImpulseInfo");
    // Dumping text that is not UTF-8 makes the JSON library throw by default, so a path passed on
    // unchanged could leave the page without an answer.
    ASSERT_TRUE(info.has_value());
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ((*info)["kind"], 2);
    EXPECT_EQ((*info)["path"], (folder / ("r" + fffd + "verb.wav")).string());
    EXPECT_EQ((*info)["name"], "r" + fffd + "verb.wav");
    // Status 1 shows that the file was opened by its original bytes; the path shown to the page,
    // with U+FFFD in it, names no existing file.
    EXPECT_EQ((*info)["status"], 1) << (*info)["error"];
    EXPECT_EQ((*info)["channels"], 1);
}

TEST(VbBindings, RoomDesignIsTheRoomDesignersResult) {
    PageRig rig;
    // The controller's values are read at their 64 bits: the default room is 9 x 12 x 4 m, not 8.9999994 m.
    const json room = rig.call("getRoomDesign").value();
    // Compares lists of numbers, or lists of such lists, within 1e-12. The ASSERT leaves only this
    // lambda when the sizes differ, which keeps the loop from indexing past the end.
    const auto near = [](const json& actual, const json& expected) {
        ASSERT_EQ(actual.size(), expected.size()) << actual.dump();
        for (size_t i = 0; i < expected.size(); ++i) {
            if (expected[i].is_array()) {
                for (size_t j = 0; j < expected[i].size(); ++j)
                    EXPECT_NEAR(actual[i][j].get<double>(), expected[i][j].get<double>(), 1e-12) << i << "," << j;
            } else {
                EXPECT_NEAR(actual[i].get<double>(), expected[i].get<double>(), 1e-12) << i;
            }
        }
    };
    near(room["poly"], json::parse("[[0,0],[9,0],[9,12],[0,12]]"));
    near(room["src"], json::array({4.5, 3.0, 1.6}));
    near(room["lis"], json::array({4.5, 7.8, 1.3}));
    // 9 x 12 x 4 m is 432 cubic meters.
    EXPECT_NEAR(room["volume"].get<double>(), 432.0, 1e-3);
    EXPECT_NEAR(room["t60"][0].get<double>(), 1.254, 0.001);
    EXPECT_NEAR(room["t60"][1].get<double>(), 2.675, 0.001);
    EXPECT_NEAR(room["t60"][2].get<double>(), 2.008, 0.001);
    ASSERT_EQ(room["taps"].size(), 2u);
    EXPECT_EQ(room["taps"][0].size(), 62u);
    EXPECT_EQ(room["taps"][1].size(), 62u);
    EXPECT_NEAR(room["taps"][0][0]["t"].get<double>(), 2.33, 0.01);
    EXPECT_EQ(room["taps"][0][0]["o"], 1);
    EXPECT_NEAR(room["w"].get<double>(), 9.0, 1e-12);
    EXPECT_NEAR(room["d"].get<double>(), 12.0, 1e-12);
    EXPECT_NEAR(room["h"].get<double>(), 4.0, 1e-12);

    struct Shape {
        double shape;  // normalized Room Shape
        // A lower bound; the exact number of corners is taken from the designer's own result.
        size_t points;
    };
    for (const Shape& s : {Shape{0.0, 4}, Shape{0.5, 4}, Shape{1.0, 6}}) {
        SCOPED_TRACE(s.shape);
        rig.controller->setParamNormalized(PellionVB::ParamId::kRoomShape, s.shape);
        rig.setPlain(PellionVB::ParamId::kRoomWidth, 14.0);
        const json design = rig.call("getRoomDesign").value();
        // Designed from the same controller values as the page's answer, so the taps below can be
        // compared for exact equality instead of within a tolerance.
        const VbDsp::RoomDesign expected = VbDsp::designRoom(PellionVB::readSettingsFromController(*rig.controller));
        ASSERT_EQ(design["poly"].size(), static_cast<size_t>(expected.pointCount));
        EXPECT_GE(design["poly"].size(), s.points);
        for (int side = 0; side < 2; ++side) {
            const VbDsp::RoomTapList& list = side == 0 ? expected.left : expected.right;
            ASSERT_EQ(design["taps"][side].size(), static_cast<size_t>(list.count));
            for (int i = 0; i < list.count; ++i) {
                EXPECT_EQ(design["taps"][side][i]["t"], list.taps[i].ms);
                EXPECT_EQ(design["taps"][side][i]["g"], list.taps[i].gain);
                EXPECT_EQ(design["taps"][side][i]["lf"], list.taps[i].lowDb);
                EXPECT_EQ(design["taps"][side][i]["hf"], list.taps[i].highDb);
                EXPECT_EQ(design["taps"][side][i]["o"], list.taps[i].order);
            }
        }
        EXPECT_EQ(design["spanMs"], expected.spanMs);
        EXPECT_NEAR(design["w"].get<double>(), 14.0, 1e-12);
    }
    // The last shape of the loop, 1.0 at a width of 14 m, is still set: six corners, and 64 taps
    // where the default room has 62.
    EXPECT_EQ(rig.call("getRoomDesign").value()["poly"].size(), 6u);
    EXPECT_EQ(rig.call("getRoomDesign").value()["taps"][0].size(), 64u);
}

TEST(VbBindings, ChosenImpulseFileBecomesTheSelection) {
    PageRig rig;
    // Cancelled: empty text, nothing stored or sent.
    EXPECT_EQ(PellionVB::chooseImpulseFile(*rig.controller, [] { return std::string(); }), "");
    EXPECT_EQ(PellionVB::chooseImpulseFile(*rig.controller, [] { return std::string(4097, 'x'); }), "");
    // A file name that is not UTF-8 could never be shown to the page, whose answers are UTF-8 JSON.
    EXPECT_EQ(PellionVB::chooseImpulseFile(*rig.controller, [] { return std::string("/irs/\xff\xfe.wav"); }), "");
    EXPECT_EQ(rig.call("chooseImpulseFile", {"ignored"}), json(""));
    EXPECT_EQ(rig.controller->getImpulseSelection(), ImpulseSelection{});
    // Covers all four attempts above: a cancelled, overlong or unreadable choice must not reach
    // the processor either.
    EXPECT_TRUE(rig.log->messages.empty());

    EXPECT_EQ(PellionVB::chooseImpulseFile(*rig.controller, [] { return std::string("/irs/hall.wav"); }),
              "/irs/hall.wav");
    // A chosen file is stored as kind 2 with index 0 and the path, the same selection that
    // setImpulse makes for a file.
    EXPECT_EQ(rig.controller->getImpulseSelection(), (ImpulseSelection{2, 0, "/irs/hall.wav"}));
    ASSERT_EQ(rig.log->messages.size(), 1u);
    EXPECT_EQ(rig.log->messages[0].path, "/irs/hall.wav");
    EXPECT_EQ(rig.handler->dirtyCalls, std::vector<bool>{true});

    // No browser helper shows a dialog for this page's window: the request is cancelled.
    EXPECT_EQ(rig.call("chooseImpulseFile").value(), "");
    // Cancelling keeps the file chosen before and does not reset the selection.
    EXPECT_EQ(rig.controller->getImpulseSelection().path, "/irs/hall.wav");
}

TEST(ImpulseFileDialog, OptionsNameTheImpulsesFolder) {
    {
        pvbtest::TempHome home;
        const PellionVB::ImpulseFileDialogOptions options = PellionVB::impulseFileDialogOptions();
        EXPECT_EQ(options.title, "Load an impulse response (PellionVB Convolution)");
        ASSERT_EQ(options.filters.size(), 2u);
        EXPECT_EQ(options.filters[0].name, "WAV impulse responses (*.wav)");
        EXPECT_EQ(options.filters[0].pattern, "*.wav");
        EXPECT_EQ(options.filters[1].name, "All files (*.*)");
        EXPECT_EQ(options.filters[1].pattern, "*.*");
        EXPECT_EQ(options.initialFolder, (home.path() / "Documents" / "PellionVB" / "impulses").string());
        // The home is new and empty, so asking for the options has created the folder.
        EXPECT_TRUE(std::filesystem::is_directory(options.initialFolder));
    }
    pvbtest::NoHome noHome;
    EXPECT_EQ(PellionVB::impulseFolderPath(), "");
    // Without a home the options are still built; only the starting folder is empty.
    EXPECT_EQ(PellionVB::impulseFileDialogOptions().initialFolder, "");
}

TEST(VbBindings, PluginVersionAndKeyForwardingWithoutAWindow) {
    PageRig rig;
    // Arguments to a function that takes none are ignored.
    EXPECT_EQ(rig.call("getPluginVersion", {1, 2}), json("1.1.0.0"));
    EXPECT_EQ(rig.call("forwardKeyToHost", {true, 65, false, false, false, false}), json(false));
}

TEST(HostKeyArguments, FollowTheirRules) {
    struct Case {
        json args;
        bool valid;
        PellionVB::HostKeyEvent key;
    };
    // Six arguments are needed and further ones are ignored. The key code must be a number or
    // boolean that gives 1 to 254 once cut to an integer: 121.8 gives 121, true gives 1, while 0.5
    // becomes 0 and is refused. Flags are cut the same way, so 2 and -1 are true and 0.4 is false;
    // text, null, arrays and objects count as false.
    const Case cases[] = {
        {{true, 65, false, false, false, false}, true, {65, true, false, false, false, false}},
        {{false, 65, false, false, false, false}, true, {65, false, false, false, false, false}},
        {{1, 121.8, 2, 0.4, -1, true}, true, {121, true, true, false, true, true}},
        {{"x", true, "y", nullptr, json::array(), json::object()}, true, {1, false, false, false, false, false}},
        {{true, 254, false, false, false, false, "extra"}, true, {254, true, false, false, false, false}},
        {{true, 65, false, false, false}, false, {}},
        {{true, 0, false, false, false, false}, false, {}},
        {{true, 255, false, false, false, false}, false, {}},
        {{true, "65", false, false, false, false}, false, {}},
        {{true, nullptr, false, false, false, false}, false, {}},
        {{true, 0.5, false, false, false, false}, false, {}},
        {json::object(), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const auto key = PellionVB::hostKeyFromArguments(c.args);
        ASSERT_EQ(key.has_value(), c.valid);
        // A refused argument list has no key to compare, and reading the empty optional would be
        // undefined.
        if (!key) continue;
        EXPECT_EQ(key->virtualKey, c.key.virtualKey);
        EXPECT_EQ(key->down, c.key.down);
        EXPECT_EQ(key->extended, c.key.extended);
        EXPECT_EQ(key->repeat, c.key.repeat);
        EXPECT_EQ(key->alt, c.key.alt);
        EXPECT_EQ(key->ctrl, c.key.ctrl);
    }
}

TEST(VbBindings, ParameterChangesReachThePageOnceUntilTheEditorCloses) {
    PageRig rig;
    EXPECT_EQ(rig.call("subscribeParameter", json::array({PellionVB::ParamId::kDecay})), json(true));
    // Subscribing a second time is accepted but must not double the notifications counted below.
    EXPECT_EQ(rig.call("subscribeParameter", json::array({PellionVB::ParamId::kDecay})), json(true));
    // Clears whatever the subscriptions themselves sent, so that the counts start at zero.
    pvbtest::takeNotifications(rig.page);

    rig.setPlain(PellionVB::ParamId::kDecay, 3.0);  // from the host
    EXPECT_EQ(pvbtest::takeNotifications(rig.page).size(), 1u);
    rig.call("setParamNormalized", json::array({PellionVB::ParamId::kDecay, 0.2}));  // from the page
    EXPECT_EQ(pvbtest::takeNotifications(rig.page).size(), 1u);

    // A restored processor state (a preset load in the host) changes Decay once.
    PellionVB::ParameterValues values;
    PellionVB::resetParametersToDefaults(values);
    // 0.9 differs from the 0.2 set just before, so Decay really changes. The other parameters go
    // to their defaults, but the page has not subscribed to them.
    PellionVB::setParameterValue(values, PellionVB::ParamId::kDecay, 0.9);
    const PellionVB::Bytes state = PellionVB::writeProcessorState(values, nullptr);
    auto stream = owned(new pvbhost::MemoryStream(state));
    ASSERT_EQ(rig.controller->setComponentState(stream), kResultOk);
    const std::vector<json> pushed = pvbtest::takeNotifications(rig.page);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0]["info"]["id"], 105);
    EXPECT_NEAR(pushed[0]["normalized"].get<double>(), 0.9, 1e-6);

    // Closing the editor stops the notifications and tells the processor, as the last message,
    // that the editor is no longer open.
    rig.controller->editorDestroyed(nullptr);
    rig.setPlain(PellionVB::ParamId::kDecay, 5.0);
    EXPECT_TRUE(rig.page.evaluatedScripts.empty());
    EXPECT_EQ(rig.messageIds().back(), PellionVB::kEditorOpenMessage);
    EXPECT_EQ(rig.log->messages.back().open, 0);

    rig.controller->terminate();
    // Terminating the controller also drops the subscriptions, which closing the editor is not
    // tested for here.
    EXPECT_TRUE(rig.controller->getWebviewBindings()->subscribedIds().empty());
}

}

namespace {

TEST(OpenExternalUrl, HandsOnlyAStringToTheOpener) {
    struct Case {
        json args;
        bool opened;
    };
    // The arguments must be an array whose first element is text; further elements are ignored.
    // The last row is a bare string outside an array and is refused although the address is the
    // same.
    const Case cases[] = {
        {{"https://example.com"}, true}, {{"https://example.com", 1}, true}, {json::array(), false},
        {{42}, false},                   {{nullptr}, false},                  {json("https://example.com"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        std::vector<std::string> seen;
        // This opener reports success each time it runs, so a false result can only come from the
        // argument check. The recorded list proves that the opener was not called at all in those
        // cases.
        const bool result = PellionVB::openExternalUrl(c.args, [&seen](const std::string& url) {
            seen.push_back(url);
            return true;
        });
        EXPECT_EQ(result, c.opened);
        EXPECT_EQ(seen.size(), c.opened ? 1u : 0u);
    }
}

// Windows has no stand-in for the shell's opener: the test would start a real browser.
#if !defined(_WIN32)
TEST(OpenExternalUrl, ThroughTheBridgeStartsTheBrowserOpener) {
    pvbtest::FakeOpener opener;
    PageRig rig;
    EXPECT_EQ(rig.call("openExternalUrl", {"HTTP://example.com"}), json(false));
    EXPECT_EQ(rig.call("openExternalUrl", {"mailto:a@example.com"}), json(false));
    EXPECT_EQ(rig.call("openExternalUrl", {7}), json(false));
    // Checked before the accepted address is sent, because the opener's log exists from then on.
    EXPECT_FALSE(std::filesystem::exists(opener.log()));
    EXPECT_EQ(rig.call("openExternalUrl", {"https://example.com/notes"}), json(true));
    EXPECT_EQ(opener.waitForLog(), "1\nhttps://example.com/notes\n");
}
#endif

}

namespace {

TEST(VbBindings, UpdateFunctionsFollowTheirArgumentRules) {
    PageRig rig;
    struct Case {
        const char* method;
        json params;
        json reply;
    };
    // All rows share one rig. Only a real boolean switches the check, so 1 and "true" are refused,
    // and the accepted false stays in force for the status below. A version to skip may be any
    // text, even one that is no version, and remindUpdateLater does not look at its arguments.
    const Case cases[] = {
        {"setUpdateCheckEnabled", {1}, false},         {"setUpdateCheckEnabled", json::array(), false},
        {"setUpdateCheckEnabled", {"true"}, false},    {"setUpdateCheckEnabled", {false}, true},
        {"skipUpdateVersion", json::array(), false},   {"skipUpdateVersion", {12}, false},
        {"skipUpdateVersion", {"not a version "}, true}, {"skipUpdateVersion", {"1.2.0"}, true},
        {"remindUpdateLater", {"ignored"}, true},      {"remindUpdateLater", json(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.params.dump());
        EXPECT_EQ(rig.call(c.method, c.params), c.reply);
    }
    const json status = rig.call("getUpdateStatus").value();
    EXPECT_EQ(status["enabled"], false) << "turned off above";
    EXPECT_EQ(status["available"], false);
    EXPECT_EQ(status["current"], "1.1.0.0");
    for (const char* key : {"checked", "version", "url", "notes"}) EXPECT_TRUE(status.contains(key)) << key;
    // The three values compared above and the four keys of the loop make seven, so the status
    // holds nothing else.
    EXPECT_EQ(status.size(), 7u);
}

}
