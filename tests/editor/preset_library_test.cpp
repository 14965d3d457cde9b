// The preset library in a temporary HOME, directly and through its page functions.
#include "editor/preset_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/controller_state.h"
#include "plugin/factory_presets.h"
#include "plugin/parameter_table.h"
#include "plugin/text_preset.h"
#include "plugin/ui_size.h"
#include "support/files.h"
#include "support/hosted_controller.h"
#include "support/line_ends.h"
#include "support/recording_webview.h"
#include "tools/host/memory_stream.h"

namespace fs = std::filesystem;
using nlohmann::json;
using PellionVB::PresetBindings;
using PellionVB::PresetCategory;
using pvbtest::readFile;
using pvbtest::writeFile;
using presettest::HostedController;
namespace ParamId = PellionVB::ParamId;

namespace {

// The extension is appended to the text and not set with replace_extension, because preset names
// contain dots: "Snare Plate 1.8 s" would otherwise lose its ".8 s".
fs::path presetPath(const fs::path& folder, const std::string& name) { return folder / (name + ".pellionvbpreset"); }

// Every preset file under the folder, as "category/name" ("name" at the top).
std::set<std::string> presetFilesUnder(const fs::path& folder) {
    // A sorted set, since a directory iterator gives no fixed order and the tests compare whole
    // sets.
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        // extension() is empty for a name that is only a leading dot and text, so
        // ".factory-presets" and a bare ".pellionvbpreset" are left out here, as are folders that
        // carry the preset extension.
        if (!e.is_regular_file() || e.path().extension() != ".pellionvbpreset") continue;
        // Without an argument replace_extension drops just the last extension: "Drums/Snare Plate
        // 1.8 s.pellionvbpreset" becomes "Drums/Snare Plate 1.8 s". generic_string keeps forward
        // slashes on Windows too, so the result matches factoryNames.
        names.insert(fs::relative(e.path(), folder).replace_extension().generic_string());
    }
    return names;
}

// Selects from the factory table by sinceVersion, strictly above the argument, in the
// "category/name" form of presetFilesUnder so that the two sets compare directly. The tests expect
// 18 names for 0 and 7 for 1, which leaves 11 that came with set 1.
std::set<std::string> factoryNames(int sinceAbove) {
    std::set<std::string> names;
    for (const auto& p : PellionVB::factoryPresets())
        if (p.sinceVersion > sinceAbove) names.insert(std::string(p.category) + "/" + p.name);
    return names;
}

// Builds the expected file text with the plugin's own writer, so a changed format needs no new
// literals here. The text has plain line feeds; a caller that compares it with a file on disk must
// pass it through withPlatformLineEnds first.
std::string factoryText(const PellionVB::FactoryPreset& p) {
    std::ostringstream out;
    // Kind 1 is a built-in impulse, chosen by index and with no path. The object is made even for
    // a negative index, but then the writer gets a null pointer and the preset has no impulse.
    const VbDsp::ImpulseSelection builtin{1, p.builtinIr, {}};
    PellionVB::writeTextPreset(out, p.settings, p.builtinIr >= 0 ? &builtin : nullptr);
    return out.str();
}

// A controller, its library, and the library's page functions bound to a recording browser.
struct Library {
    // Must stay above bindings: members are initialized in declaration order, and bindings takes
    // the controller pointer from here. Destruction runs the other way, so the controller outlives
    // the bindings.
    HostedController hosted;
    PresetBindings bindings{hosted.controller.get()};
    pvbtest::RecordingWebview webview;
    // Each call takes the next number. The reply script repeats it, so call can tell that a reply
    // belongs to its own request.
    int nextId = 1;

    // Binding alone touches no file; the tests rely on the presets folder being absent until a
    // function needs it.
    Library() { bindings.Bind(&webview); }
    fs::path folder() const { return hosted.home.path() / "Documents" / "PellionVB" / "presets"; }

    // The reply scripts to one page message.
    std::vector<std::string> post(const std::string& message) {
        // Throws away scripts left by earlier activity, so the returned list holds just what this
        // message caused.
        webview.takeEvaluatedScripts();
        webview.postPageMessage(message);
        return webview.takeEvaluatedScripts();
    }
    // The result of a call, or a discarded value when it was not answered.
    json call(const std::string& method, const json& params, bool* answered = nullptr) {
        const int id = nextId++;
        const json message{{"id", id}, {"method", method}, {"params", params}};
        const std::vector<std::string> replies = post(message.dump());
        // Exactly one script counts as an answer; none and more than one both count as unanswered.
        if (answered) *answered = replies.size() == 1;
        // Discarded is not the same as null: getLoadedPreset answers null when no preset is
        // loaded, and a test must be able to tell that from silence.
        if (replies.size() != 1) return json::value_t::discarded;
        // For id 3 and the result true the whole script reads "window._rpc[3].resolve(true);
        // delete window._rpc[3]"; head and tail are the parts around the JSON.
        const std::string head = "window._rpc[" + std::to_string(id) + "].resolve(";
        const std::string tail = "); delete window._rpc[" + std::to_string(id) + "]";
        const std::string& r = replies[0];
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(r.rfind(head, 0), 0u) << r;
        // The length is compared first because r.size() - tail.size() would wrap around for a
        // short script and compare would throw. Strictly greater also demands at least one
        // character of JSON between head and tail.
        EXPECT_TRUE(r.size() > head.size() + tail.size() && r.compare(r.size() - tail.size(), tail.size(), tail) == 0)
            << r;
        return json::parse(r.substr(head.size(), r.size() - head.size() - tail.size()));
    }
};

}

TEST(PresetLibrary, AcceptsOnlyNamesThatStayInsideTheLibrary) {
    struct Case {
        const char* name;
        bool valid;
    };
    // Names are judged piece by piece between slashes: empty pieces ("a//b", "a/"), pieces of
    // spaces and dot pieces, even padded ones (". "), are refused. Dots followed by other text, as
    // in "..a", and dots inside a name, as in "1.8 s", are fine. A backslash or a colon makes the
    // name invalid.
    const Case cases[] = {
        {"", false},          {"/a", false},     {"a/", false},      {"a//b", false},      {"a\\b", false},
        {"c:x", false},       {".", false},      {"..", false},      {". ", false},        {"x/../y", false},
        {"x/ . /y", false},   {"   ", false},    {"/", false},       {"a b", true},        {".a", true},
        {"x/y/z", true},      {"Drums/Snare Plate 1.8 s", true},     {"..a", true},        {"é", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(PellionVB::isValidPresetName(k.name), k.valid);
    }
}

TEST(PresetLibrary, FolderFollowsTheUserDataFolder) {
    {
        // The inner scope ends the temporary home before NoHome begins, so the two settings do not
        // overlap.
        pvbtest::TempHome home;
        EXPECT_EQ(PellionVB::presetsFolder(), (home.path() / "Documents" / "PellionVB" / "presets").string());
    }
    pvbtest::NoHome none;
    // No home gives an empty string and not a relative path such as "Documents/PellionVB/presets",
    // which would land in the working directory.
    EXPECT_EQ(PellionVB::presetsFolder(), "");
}

TEST(PresetLibrary, WithoutAUserDataFolderNothingIsWrittenAndTheSnapshotStillAnswers) {
    Library lib;
    // Set while the home still exists. The snapshot lives in the controller's memory, which is why
    // getLoadedPreset can answer below without any folder.
    lib.hosted.controller->setPresetSnapshot("Earlier");
    // Comes after the Library, whose own temporary home has to be made first; its path is still
    // needed for the last check.
    pvbtest::NoHome none;
    EXPECT_EQ(lib.bindings.ensurePresetsFolder(), "");
    // A missing library is an empty listing and still an answer, not silence.
    EXPECT_EQ(lib.call("listPresetsByCategory", json::array()), json::array());
    for (const char* method : {"loadPresetByName", "savePresetByName", "deletePresetByName"}) {
        SCOPED_TRACE(method);
        // The name is a valid one, so false here comes from the missing folder and not from the
        // name check.
        EXPECT_EQ(lib.call(method, json::array({"Drums/Snare Plate 1.8 s"})), false);
    }
    EXPECT_EQ(lib.call("getLoadedPreset", json::array())["name"], "Earlier");
    // Looks at "Documents" and not at the presets folder, so that a parent folder created on the
    // way would be noticed as well.
    EXPECT_FALSE(fs::exists(lib.hosted.home.path() / "Documents"));
}

TEST(PresetLibrary, FirstUseWritesEveryFactoryPresetAndTheMarker) {
    Library lib;
    ASSERT_FALSE(fs::exists(lib.folder()));
    EXPECT_EQ(lib.bindings.ensurePresetsFolder(), lib.folder().string());
    EXPECT_EQ(presetFilesUnder(lib.folder()), factoryNames(0));
    // Both sides of the comparison above depend on the same table; the fixed count catches a
    // preset that drops out of that table.
    EXPECT_EQ(presetFilesUnder(lib.folder()).size(), 18u);
    // The marker holds the number of the newest set installed, here 2, as text on one line.
    EXPECT_EQ(readFile(lib.folder() / ".factory-presets"), pvbtest::withPlatformLineEnds("2\n"));
    for (const auto& p : PellionVB::factoryPresets()) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(readFile(presetPath(lib.folder() / p.category, p.name)), pvbtest::withPlatformLineEnds(factoryText(p)));
    }
    // A literal that does not come from the writer used by factoryText. The line ends on both
    // sides make it match a whole line, so "ir=builtin:20" would not pass.
    EXPECT_NE(readFile(presetPath(lib.folder() / "Pro", "Concert Hall IR 2.4 s"))
                  .find(pvbtest::withPlatformLineEnds("\nir=builtin:2\n")),
              std::string::npos);

    const std::vector<PresetCategory> categories = lib.bindings.collectPresetCategories();
    std::vector<std::string> names;
    for (const auto& c : categories) {
        names.push_back(c.name);
        EXPECT_TRUE(std::is_sorted(c.presets.begin(), c.presets.end())) << c.name;
    }
    // "Custom" is missing because no preset lies directly in the presets folder yet; that category
    // appears only when there is one.
    EXPECT_EQ(names, (std::vector<std::string>{"Drums", "FX", "Pro", "Spaces", "Vocals"}));
    EXPECT_EQ(categories[0].presets,
              (std::vector<std::string>{"Drum Ambience 0.4 s", "Kit Room 0.8 s", "Snare Plate 1.8 s"}));
}

TEST(PresetLibrary, AnOlderMarkerAddsOnlyTheMissingNewerPresets) {
    struct Case {
        const char* name;
        const char* marker;  // null: no marker file
        // What the call must create in a folder that starts without presets, which is why presets
        // of the set already marked as installed stay absent.
        std::set<std::string> written;
        std::string markerAfter;
    };
    // Used for the rows where the library writes the marker anew. The rows that must leave it
    // alone expect the plain literal, so on a platform with other line ends a needless rewrite
    // would show.
    const std::string rewritten = pvbtest::withPlatformLineEnds("2\n");
    // The marker says up to which set presets were installed. With 1 the 7 presets of set 2 are
    // added; with 3 nothing is added and the marker is not lowered to 2. Text without a number,
    // zero and negative numbers count like a missing marker, so all 18 are written.
    const Case cases[] = {
        {"set 1 installed", "1\n", factoryNames(1), rewritten},
        {"set 1 written with CR LF", "1\r\n", factoryNames(1), rewritten},
        {"set 2 installed", "2\n", {}, "2\n"},
        {"a later set", "3\n", {}, "3\n"},
        {"no marker", nullptr, factoryNames(0), rewritten},
        {"no number", "abc\n", factoryNames(0), rewritten},
        {"zero", "0\n", factoryNames(0), rewritten},
        {"negative", "-1\n", factoryNames(0), rewritten},
    };
    EXPECT_EQ(factoryNames(1).size(), 7u);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new object for each row, because one object checks the marker only once.
        Library lib;
        // Makes an existing but empty library. Without this the "no marker" row would be the same
        // as a first use, where the folder itself is missing.
        fs::create_directories(lib.folder());
        if (k.marker) writeFile(lib.folder() / ".factory-presets", k.marker);
        lib.bindings.ensurePresetsFolder();
        EXPECT_EQ(presetFilesUnder(lib.folder()), k.written);
        EXPECT_EQ(readFile(lib.folder() / ".factory-presets"), k.markerAfter);
    }
}

TEST(PresetLibrary, ReadsTheMarkerAsAPositiveInteger) {
    struct Case {
        const char* name;
        const char* contents;
        int version;
    };
    // Leading spaces are skipped and text after the digits is ignored, so "2x" reads as 2. 0
    // stands for "nothing installed" and covers a missing file, text, zero and negative numbers
    // alike.
    const Case cases[] = {
        {"missing", nullptr, 0}, {"two", "2\n", 2},      {"leading space", "  5\r\n", 5},
        {"text", "abc", 0},      {"zero", "0", 0},       {"negative", "-3", 0},
        {"one", "1", 1},         {"trailing text", "2x", 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        pvbtest::TempHome home;
        if (k.contents) writeFile(home.path() / ".factory-presets", k.contents);
        // The folder to look in is an argument, so the marker can lie directly in the temporary
        // home without a presets folder.
        EXPECT_EQ(PellionVB::readFactoryPresetMarker(home.path().string()), k.version);
    }
}

TEST(PresetLibrary, ReinstallKeepsUserEditsAndChecksTheMarkerOncePerObject) {
    Library lib;
    // Installs everything and uses up this object's single marker check.
    lib.bindings.ensurePresetsFolder();
    const fs::path edited = presetPath(lib.folder() / "Drums", "Snare Plate 1.8 s");
    const fs::path deletedOld = presetPath(lib.folder() / "FX", "Freeze Pad");
    const fs::path deletedPro = presetPath(lib.folder() / "Pro", "Surf Spring 2.5 s");
    writeFile(edited, "alg=1\n");
    fs::remove(deletedOld);
    fs::remove(deletedPro);
    // Turning the marker back to 1 makes set 2 look as if it had not been installed. "Freeze Pad"
    // belongs to set 1 and must stay deleted; "Surf Spring 2.5 s" belongs to set 2 and must come
    // back.
    writeFile(lib.folder() / ".factory-presets", "1\n");

    lib.bindings.ensurePresetsFolder();
    EXPECT_FALSE(fs::exists(deletedPro)) << "the same object reads the marker only once";

    // A second object on the same folder and controller has its own check to spend, as after
    // reopening the plugin.
    PresetBindings fresh(lib.hosted.controller.get());
    fresh.ensurePresetsFolder();
    // An existing file is left as it is, even while missing presets are being added.
    EXPECT_EQ(readFile(edited), "alg=1\n");
    EXPECT_FALSE(fs::exists(deletedOld)) << "set 1 was installed already";
    EXPECT_TRUE(fs::exists(deletedPro));
    EXPECT_EQ(readFile(lib.folder() / ".factory-presets"), pvbtest::withPlatformLineEnds("2\n"));

    // A presets folder that disappeared is installed again in full, even after the check.
    fs::remove_all(lib.folder());
    fresh.ensurePresetsFolder();
    EXPECT_EQ(presetFilesUnder(lib.folder()), factoryNames(0));
}

TEST(PresetLibrary, ListsCustomFirstThenOneFolderLevelInByteOrder) {
    Library lib;
    // Installs first and removes afterwards. The folder and a current marker then exist, so the
    // listing call does not bring the removed categories back, and "FX" is the one factory
    // category left.
    lib.bindings.ensurePresetsFolder();
    fs::remove_all(lib.folder() / "Drums");
    fs::remove_all(lib.folder() / "Spaces");
    fs::remove_all(lib.folder() / "Vocals");
    fs::remove_all(lib.folder() / "Pro");
    const fs::path root = lib.folder();
#if defined(_WIN32)
    const char* upper = "Z";  // Windows folders do not tell "B" from "b"
#else
    const char* upper = "B";
#endif
    // Written out of order on purpose. In byte order capitals come before small letters and a
    // space before letters, which gives "B", "a", "a b", "ab", "b".
    for (const char* name : {"b", upper, "a b", "ab", "a"}) writeFile(presetPath(root, name), "alg=0\n");
    // The extension is compared with its case, so this file is not listed.
    writeFile(root / "Loud.PELLIONVBPRESET", "alg=0\n");
    writeFile(root / "notes.txt", "alg=0\n");
    // Nothing is left of this name once the extension is taken off, so it is no preset.
    writeFile(root / ".pellionvbpreset", "alg=0\n");
    // A real folder named "Custom" is listed as a second category with the same name and is not
    // merged with the presets at the top.
    writeFile(presetPath(root / "Custom", "Mine"), "alg=0\n");
    // Too deep to be listed. As "Zed" itself holds just a folder and a text file, it gives no
    // category at all.
    writeFile(presetPath(root / "Zed" / "Deeper", "Hidden"), "alg=0\n");
    writeFile(root / "Zed" / "readme.txt", "");
    fs::create_directories(root / "Empty");
    // A folder is not taken for a preset because of its ending, and being empty it gives no
    // category either.
    fs::create_directory(root / "Folder.pellionvbpreset");

    const json listing = lib.call("listPresetsByCategory", json::array());
    json expected = json::parse(R"([
        {"category": "Custom", "presets": ["B", "a", "a b", "ab", "b"]},
        {"category": "Custom", "presets": ["Mine"]},
        {"category": "FX", "presets": ["Freeze Pad"]}
    ])");
    // Puts in the letter written on this platform. "Z" also sorts before "a", so the position
    // stays the same.
    expected[0]["presets"][0] = upper;
    EXPECT_EQ(listing, expected);
}

TEST(PresetLibrary, TwoLevelNamesSaveAndLoadButAreNotListed) {
    Library lib;
    // Saving creates the missing folders "x" and "x/y" on the way.
    EXPECT_EQ(lib.call("savePresetByName", json::array({"x/y/z"})), true);
    EXPECT_TRUE(fs::is_regular_file(presetPath(lib.folder() / "x" / "y", "z")));
    EXPECT_EQ(lib.call("loadPresetByName", json::array({"x/y/z"})), true);
    for (const auto& category : lib.call("listPresetsByCategory", json::array()))
        EXPECT_NE(category["category"], "x");
}

TEST(PresetLibrary, DeletingTheLoadedPresetClearsTheSnapshot) {
    Library lib;
    EXPECT_EQ(lib.call("getLoadedPreset", json::array()), nullptr);
    // 0.25 is exact in binary, so it can be compared for equality after the trip through the
    // snapshot and JSON.
    lib.hosted.controller->setParamNormalized(ParamId::kDecay, 0.25);
    // Saving also makes the preset the loaded one, with the values of that moment, as the next
    // getLoadedPreset shows.
    EXPECT_EQ(lib.call("savePresetByName", json::array({"Mine"})), true);
    EXPECT_TRUE(fs::is_regular_file(presetPath(lib.folder(), "Mine")));
    const json loaded = lib.call("getLoadedPreset", json::array());
    EXPECT_EQ(loaded["name"], "Mine");
    // Values are keyed by the parameter id written as text; 105 is kDecay.
    EXPECT_EQ(loaded["values"]["105"], 0.25);

    // The test never installs the factory presets itself: the page calls do it, so this file is
    // there to delete.
    EXPECT_EQ(lib.call("deletePresetByName", json::array({"Drums/Kit Room 0.8 s"})), true);
    EXPECT_EQ(lib.call("getLoadedPreset", json::array())["name"], "Mine") << "another preset's deletion";
    EXPECT_EQ(lib.call("deletePresetByName", json::array({"Drums/Kit Room 0.8 s"})), false) << "already gone";
    // Deletion takes the file and leaves the category folder.
    EXPECT_TRUE(fs::is_directory(lib.folder() / "Drums"));

    EXPECT_EQ(lib.call("deletePresetByName", json::array({"Mine"})), true);
    EXPECT_FALSE(fs::exists(presetPath(lib.folder(), "Mine")));
    // The snapshot is cleared because its name equals the deleted one; deleting "Drums/Kit Room
    // 0.8 s" above left it alone.
    EXPECT_EQ(lib.call("getLoadedPreset", json::array()), nullptr);
}

TEST(PresetLibrary, LoadingAFactoryPresetReportsAllPresetValues) {
    Library lib;
    EXPECT_EQ(lib.call("loadPresetByName", json::array({"Drums/Snare Plate 1.8 s"})), true);
    const json loaded = lib.call("getLoadedPreset", json::array());
    EXPECT_EQ(loaded["name"], "Drums/Snare Plate 1.8 s");
    ASSERT_TRUE(loaded["values"].is_object());
    EXPECT_EQ(loaded["values"].size(), 41u);
    // Goes through the whole parameter table, so it checks both directions: a parameter marked
    // inPreset must be in the reply with the controller's present value, and one that is not
    // marked must be absent.
    for (const PellionVB::ParameterSpec& spec : PellionVB::kParameterSpecs) {
        SCOPED_TRACE(spec.title);
        const std::string key = std::to_string(spec.id);
        EXPECT_EQ(loaded["values"].contains(key), spec.inPreset);
        if (spec.inPreset) {
            EXPECT_EQ(loaded["values"][key].get<double>(), lib.hosted.controller->getParamNormalized(spec.id));
        }
    }
    // 3/24 is 0.125, exact in a double, so equality is a fair test.
    EXPECT_EQ(lib.hosted.controller->getParamNormalized(ParamId::kDuckAmount), 3.0 / 24.0) << "the preset's duck amount";
    // Each of the 41 parameters is reported to the host as begin, perform and end, which makes 123
    // entries. Dropping one of the three, or reporting a parameter outside presets, changes the
    // count.
    EXPECT_EQ(lib.hosted.handler->edits.size(), 3u * 41u);
}

TEST(PresetLibrary, FailedLoadsLeaveTheSnapshotAlone) {
    Library lib;
    lib.hosted.controller->setPresetSnapshot("Earlier");
    // The file exists and can be read but sets no key, so the load fails on its contents.
    writeFile(presetPath(lib.folder(), "Broken"), "# nothing here\n");
    // The names fail for different reasons: no settings in the file, no file, a step out of the
    // folder, and a backslash, which is not accepted in place of a slash.
    for (const char* name : {"Broken", "Missing", "../outside", "Drums\\Kit Room 0.8 s"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lib.call("loadPresetByName", json::array({name})), false);
        EXPECT_EQ(lib.call("getLoadedPreset", json::array())["name"], "Earlier");
    }
    EXPECT_EQ(lib.call("savePresetByName", json::array({"../outside"})), false);
    // This is where "../outside" would end up if the name were simply joined to the folder.
    EXPECT_FALSE(fs::exists(lib.folder().parent_path() / "outside.pellionvbpreset"));
}

TEST(PresetLibrary, NameFunctionsAnswerFalseForMissingNamesAndNothingForNonArrays) {
    struct Case {
        const char* name;
        json params;
        bool answered;
    };
    // An empty array, null and an empty object all mean "no arguments" and are answered with
    // false, as is a first argument that is not text. A filled object, a bare string or a bare
    // number is no argument list, and the page gets no reply.
    const Case cases[] = {
        {"empty array", json::array(), true},
        {"null", json(), true},
        {"empty object", json::object(), true},
        {"number first", json::array({5}), true},
        {"array first", json::array({json::array({"Mine"})}), true},
        {"non-empty object", json{{"name", "Mine"}}, false},
        {"bare string", json("Mine"), false},
        {"bare number", json(3), false},
    };
    for (const char* method : {"loadPresetByName", "savePresetByName", "deletePresetByName"}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(method) + ": " + k.name);
            // A new library for each case, so a folder made by an earlier one cannot hide in the
            // last check.
            Library lib;
            bool answered = false;
            const json result = lib.call(method, k.params, &answered);
            EXPECT_EQ(answered, k.answered);
            // An unanswered call returns a discarded value, which would not compare equal to
            // false.
            if (answered) {
                EXPECT_EQ(result, false);
            }
            // The arguments are refused before the library is opened, so not even the factory
            // presets are installed.
            EXPECT_FALSE(fs::exists(lib.folder())) << "no file access";
        }
    }
}

TEST(PresetLibrary, BindsTheFivePageFunctionsInOrder) {
    Library lib;
    const char* names[] = {"listPresetsByCategory", "loadPresetByName", "savePresetByName", "deletePresetByName",
                           "getLoadedPreset"};
    // Each bound function registers one script that runs when a page loads, so the order of the
    // scripts is the order of binding.
    ASSERT_EQ(lib.webview.initScripts.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(lib.webview.initScripts[i].rfind(std::string("(function() { var name = '") + names[i] + "';", 0), 0u);
    }
    // A second browser gets the same functions again.
    lib.bindings.Bind(&lib.webview);
    // The recorder keeps the first five scripts, and the second Bind adds five more.
    EXPECT_EQ(lib.webview.initScripts.size(), 10u);
    // The reply script as the page receives it.
    EXPECT_EQ(lib.post(R"({"id":7,"method":"loadPresetByName","params":[]})"),
              std::vector<std::string>{"window._rpc[7].resolve(false); delete window._rpc[7]"});
    // With no preset loaded the reply is null and not an object with an empty name.
    EXPECT_EQ(lib.post(R"({"id":8,"method":"getLoadedPreset","params":[]})"),
              std::vector<std::string>{"window._rpc[8].resolve(null); delete window._rpc[8]"});
}

TEST(PresetLibrary, LoadedPresetValuesKeepTheLastOfEachIdInKeyOrder) {
    struct Case {
        const char* name;
        std::vector<PellionVB::PresetSnapshot::Entry> values;
        std::string reply;
    };
    // Id 115 occurs twice and the later 0.75 replaces 0.25. Id 105 comes second in the list but
    // first in the reply.
    const Case cases[] = {
        {"duplicates", {{115, 0.25}, {105, 0.5}, {115, 0.75}},
         R"({"name":"Dup é","values":{"105":0.5,"115":0.75}})"},
        {"no values", {}, R"({"name":"Dup é","values":{}})"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Library lib;
        PellionVB::PresetSnapshot snapshot;
        snapshot.name = "Dup é";
        snapshot.values = k.values;
        // A written controller state carries the list of entries as given, which is how a
        // duplicate id gets into the controller. owned takes over the first reference, so the
        // stream is released at the end of the loop body.
        auto stream = owned(new pvbhost::MemoryStream(PellionVB::writeControllerState(PellionVB::UiSizeState{}, snapshot)));
        ASSERT_EQ(lib.hosted.controller->setState(stream), Steinberg::kResultOk);
        // Compared as text, because parsed JSON would hide the order of the keys. The message has
        // no "params" at all and is still answered.
        EXPECT_EQ(lib.post(R"({"id":3,"method":"getLoadedPreset"})"),
                  std::vector<std::string>{"window._rpc[3].resolve(" + k.reply + "); delete window._rpc[3]"});
    }
}

TEST(PresetLibrary, AListingThatCannotBeReadIsNotAnswered) {
    Library lib;
    lib.bindings.ensurePresetsFolder();
#if defined(_WIN32)
    GTEST_SKIP() << "Wine makes no symbolic links";
#endif
    // A link to itself: its status cannot be read, and not because it is absent.
    fs::create_symlink("loop", lib.folder() / "loop");
    // Starts as true, so the false checked below must have been set by the call.
    bool answered = true;
    lib.call("listPresetsByCategory", json::array(), &answered);
    EXPECT_FALSE(answered);
    // Removes the link itself, so the next listing fails or succeeds because of the dangling link
    // alone.
    fs::remove(lib.folder() / "loop");
    fs::create_symlink("nowhere", lib.folder() / "dangling");
    EXPECT_EQ(lib.call("listPresetsByCategory", json::array()).size(), 5u) << "a dangling link is skipped";
}

// A NUL would cut the path: "nul\0x" would save "presets/nul" and ".factory-presets\0" would delete the marker.
TEST(PresetLibrary, NamesWithControlBytesTouchNoFile) {
    Library lib;
    ASSERT_FALSE(lib.bindings.ensurePresetsFolder().empty());
    // A file without the extension, which is what "plain" followed by a NUL would name once the
    // path is cut there.
    writeFile(lib.folder() / "plain", "x");
    // Taken after the installation, so that a preset file added or lost by the calls below shows
    // as a difference.
    const std::set<std::string> before = presetFilesUnder(lib.folder());
    // The lengths are given because a string built from a bare literal ends at the first NUL. 17
    // is the 16 characters of ".factory-presets" plus the NUL.
    const std::string names[] = {std::string("nul\0x", 5), std::string(".factory-presets\0", 17),
                                 std::string("plain\0", 6), "tab\tname", "line\nfeed", "del\x7f"};
    for (const std::string& name : names) {
        // The JSON form shows control bytes as escapes, so the name can be read in a failure
        // message.
        SCOPED_TRACE(json(name).dump());
        EXPECT_FALSE(PellionVB::isValidPresetName(name));
        for (const char* method : {"savePresetByName", "deletePresetByName", "loadPresetByName"})
            EXPECT_EQ(lib.call(method, json::array({name})), false) << method;
    }
    EXPECT_FALSE(fs::exists(lib.folder() / "nul"));
    EXPECT_TRUE(fs::exists(lib.folder() / ".factory-presets"));
    EXPECT_TRUE(fs::exists(lib.folder() / "plain"));
    // This set covers just files with the preset extension; the three checks above cover the names
    // without it.
    EXPECT_EQ(presetFilesUnder(lib.folder()), before);
}

// Another program may name files and folders with bytes that are not UTF-8: such names could neither reach the
// page nor come back from it, so they are left out, and everything else is listed and loads.
TEST(PresetLibrary, NamesThatAreNotUtf8AreLeftOutAndEveryCallIsAnswered) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows file names are UTF-16";
#endif
    Library lib;
    lib.bindings.ensurePresetsFolder();
    // Clears the factory categories after the installation, so the listing holds only what is
    // written below.
    for (const char* factory : {"Drums", "FX", "Spaces", "Vocals", "Pro"}) fs::remove_all(lib.folder() / factory);
    const fs::path root = lib.folder();
    // The second name is a correct "é". Byte FF cannot occur in UTF-8, E2 82 is a three-byte
    // sequence without its last byte, and ED A0 80 encodes the surrogate U+D800, which UTF-8
    // forbids.
    for (const std::string& name : {std::string("ok"), std::string("caf\xC3\xA9"), std::string("bad\xFF"),
                                    std::string("cut\xE2\x82"), std::string("sur\xED\xA0\x80")})
        writeFile(presetPath(root, name), "alg=2\n");
    writeFile(presetPath(root / "Good", "fine"), "alg=3\n");
    // One bad file name leaves out that file alone; "fine" in the same folder is still listed.
    writeFile(presetPath(root / "Good", "in\xC3"), "alg=3\n");
    // Here the folder name is bad, so the whole category is left out although "x" is a good name.
    writeFile(presetPath(root / "Cat\xFE", "x"), "alg=3\n");

    bool answered = false;
    const json listing = lib.call("listPresetsByCategory", json::array(), &answered);
    EXPECT_TRUE(answered);
    EXPECT_EQ(listing, json::parse(R"([{"category":"Custom","presets":["caf\u00e9","ok"]},
                                      {"category":"Good","presets":["fine"]}])"));
    for (const char* name : {"ok", "caf\xC3\xA9", "Good/fine"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lib.call("loadPresetByName", json::array({name})), true);
        EXPECT_EQ(lib.call("getLoadedPreset", json::array())["name"], name);
    }
}

// The page's JSON.stringify writes a lone surrogate as an escape; the call is answered and the name holds U+FFFD.
TEST(PresetLibrary, ALoneSurrogateFromThePageIsAnsweredAsUFFFD) {
    Library lib;
    // The letter "a" and the three UTF-8 bytes of U+FFFD.
    const std::string name = "a\xEF\xBF\xBD";
    EXPECT_EQ(lib.post(R"({"id":4,"method":"savePresetByName","params":["a\ud800"]})"),
              std::vector<std::string>{"window._rpc[4].resolve(true); delete window._rpc[4]"});
    EXPECT_TRUE(fs::is_regular_file(presetPath(lib.folder(), name)));
    EXPECT_EQ(lib.call("getLoadedPreset", json::array())["name"], name);
    // Another lone surrogate, but it too becomes U+FFFD, so this names the file saved above and
    // the load succeeds.
    EXPECT_EQ(lib.post(R"({"id":5,"method":"loadPresetByName","params":["a\udfff"]})"),
              std::vector<std::string>{"window._rpc[5].resolve(true); delete window._rpc[5]"});
    bool answered = false;
    const json listing = lib.call("listPresetsByCategory", json::array(), &answered);
    EXPECT_TRUE(answered);
#if !defined(_WIN32)
    // The Windows build lists a name outside ASCII in another encoding than it saves it in.
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(listing[0], (json{{"category", "Custom"}, {"presets", {name}}}));
#endif
}

// A host's state may hold any bytes as the loaded preset's name.
TEST(PresetLibrary, ALoadedPresetNameFromAStateThatIsNotUtf8IsStillAnswered) {
    Library lib;
    PellionVB::PresetSnapshot snapshot;
    snapshot.name = "Old\xFF" "name";
    snapshot.values = {{105, 0.5}};
    auto stream = owned(new pvbhost::MemoryStream(PellionVB::writeControllerState(PellionVB::UiSizeState{}, snapshot)));
    ASSERT_EQ(lib.hosted.controller->setState(stream), Steinberg::kResultOk);
    // The single bad byte turns into one U+FFFD and the text on both sides of it is kept.
    EXPECT_EQ(lib.post(R"({"id":3,"method":"getLoadedPreset"})"),
              std::vector<std::string>{"window._rpc[3].resolve({\"name\":\"Old\xEF\xBF\xBDname\","
                                       "\"values\":{\"105\":0.5}}); delete window._rpc[3]"});
}
