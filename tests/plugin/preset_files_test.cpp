// Preset files loaded into and saved from the edit controller.
#include "plugin/preset_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/parameter_table.h"
#include "plugin/settings_mapping.h"
#include "plugin/text_preset.h"
#include "support/files.h"
#include "support/hosted_controller.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using PellionVB::kParameterSpecs;
using PellionVB::ParameterSpec;
using pvbtest::readFile;
using pvbtest::writeFile;
using presettest::HostedController;
using VbDsp::ImpulseSelection;
using EditKind = pvbhost::ComponentHandler::EditKind;
namespace ParamId = PellionVB::ParamId;

namespace {

// Splits into lines without their CR, so the same expectations hold for both line ends. Empty
// lines are kept, but the final line end adds no extra entry, and the line counts below rely on
// that.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        v.push_back(l);
    }
    return v;
}

double algorithm(int32_t index) { return PellionVB::algorithmToNormalized(index); }

}

TEST(PresetFiles, SavedValuesAndSelectionLoadIntoAnotherController) {
    HostedController a;
    a.controller->setParamNormalized(ParamId::kDecay, 0.25);
    a.controller->setParamNormalized(ParamId::kMix, 1.0 / 3.0);
    a.controller->setParamNormalized(ParamId::kRoomWidth, 0.875);
    a.controller->setParamNormalized(ParamId::kAlgorithm, algorithm(3));
    a.controller->setImpulseSelection({1, 3, ""});
    const std::string path = (a.home.path() / "saved.pellionvbpreset").string();
    ASSERT_TRUE(PellionVB::savePresetFile(*a.controller, path));

    const std::string text = readFile(path);
#if defined(_WIN32)
    EXPECT_NE(text.find("\r\n"), std::string::npos) << "CR LF line ends";
#else
    EXPECT_EQ(text.find('\r'), std::string::npos) << "LF line ends";
#endif
    const std::vector<std::string> l = lines(text);
    // Two header lines, then one line for each of the 41 rows with inPreset set, which is all 43
    // except Freeze and Bypass, then the alg and ir lines.
    ASSERT_EQ(l.size(), 2u + 41u + 2u);
    EXPECT_EQ(l[0], "# PellionVB preset");
    EXPECT_EQ(l[1], "format=2");
    EXPECT_EQ(l[2], "100=0.5") << "Chamber is stored as the old middle value (Room)";
    EXPECT_EQ(l[3], "101=0.333333333");
    // This line carries the exact algorithm index, which the 0.5 stored under id 100 cannot.
    EXPECT_EQ(l[43], "alg=3");
    EXPECT_EQ(l[44], "ir=builtin:3");

    HostedController b;
    ASSERT_TRUE(PellionVB::loadPresetFile(*b.controller, path));
    EXPECT_EQ(b.controller->getImpulseSelection(), (ImpulseSelection{1, 3, ""}));
    for (const ParameterSpec& spec : kParameterSpecs) {
        if (!spec.inPreset) continue;
        SCOPED_TRACE(spec.title);
        // The file keeps nine decimals. 1/3 comes back as 0.333333333, about 3.3e-10 off, which
        // the tolerance allows.
        EXPECT_NEAR(b.controller->getParamNormalized(spec.id), a.controller->getParamNormalized(spec.id), 1e-9);
    }
    // Every value is also reported to the host as one gesture, in file order.
    ASSERT_EQ(b.handler->edits.size(), 3u * 41u);
    for (std::size_t i = 0; i < 41; ++i) {
        const auto& begin = b.handler->edits[3 * i];
        const auto& perform = b.handler->edits[3 * i + 1];
        const auto& end = b.handler->edits[3 * i + 2];
        EXPECT_EQ(begin.kind, EditKind::Begin);
        EXPECT_EQ(perform.kind, EditKind::Perform);
        EXPECT_EQ(end.kind, EditKind::End);
        EXPECT_EQ(begin.id, perform.id);
        EXPECT_EQ(end.id, perform.id);
        // The host must be told exactly the value the controller ended up with, or the two would
        // drift apart.
        EXPECT_EQ(perform.value, b.controller->getParamNormalized(perform.id));
    }
    EXPECT_EQ(b.handler->edits[1].id, 100u);
    EXPECT_EQ(b.handler->edits[1].value, algorithm(3));
    EXPECT_EQ(b.handler->dirtyCalls, std::vector<bool>{true}) << "the new selection marks the project dirty";
}

TEST(PresetFiles, ConvolutionWithAFileSelectsTheFileBeforeAlgorithm) {
    HostedController a;
    // Kind 2 selects a file by its path. Kind 1, used in the other tests, selects a built-in
    // impulse by index.
    const ImpulseSelection file{2, 0, "/irs/big hall.wav"};
    a.controller->setImpulseSelection(file);
    a.controller->setParamNormalized(ParamId::kAlgorithm, algorithm(7));
    const std::string path = (a.home.path() / "conv.pellionvbpreset").string();
    ASSERT_TRUE(PellionVB::savePresetFile(*a.controller, path));
    const std::vector<std::string> l = lines(readFile(path));
    ASSERT_EQ(l.size(), 45u);
    EXPECT_EQ(l[2], "100=1");
    EXPECT_EQ(l[43], "alg=7");
    EXPECT_EQ(l[44], "ir=file:/irs/big hall.wav");

    HostedController b;
    ASSERT_TRUE(PellionVB::loadPresetFile(*b.controller, path));
    EXPECT_EQ(b.controller->getImpulseSelection(), file);
    EXPECT_EQ(b.controller->getParamNormalized(ParamId::kAlgorithm), 1.0);
    // The ir line comes last in the file but has to be applied before Algorithm. Switching to
    // Convolution with nothing selected picks built-in 0, which would send a message of its own
    // ahead of the one for the file.
    ASSERT_EQ(b.log->messages.size(), 1u) << "no built-in impulse on the way";
    EXPECT_EQ(b.log->messages[0].id, "PellionVB.SetImpulse");
    EXPECT_EQ(b.log->messages[0].kind, 2);
    EXPECT_EQ(b.log->messages[0].path, file.path);
}

TEST(PresetFiles, ConvolutionWithoutASelectionEndsWithBuiltInZero) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Neither text has an ir line. Both must load alike, so the CR may not end up in the parsed
    // value.
    const Case cases[] = {
        {"LF", "format=2\n105=0.25\nalg=7\n"},
        {"CR LF", "format=2\r\n105=0.25\r\nalg=7\r\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HostedController c;
        const auto path = c.home.path() / "conv.pellionvbpreset";
        writeFile(path, k.text);
        ASSERT_TRUE(PellionVB::loadPresetFile(*c.controller, path.string()));
        EXPECT_EQ(c.controller->getImpulseSelection(), (ImpulseSelection{1, 0, ""}));
        EXPECT_EQ(c.controller->getParamNormalized(ParamId::kDecay), 0.25);
        EXPECT_EQ(c.controller->getParamNormalized(ParamId::kAlgorithm), 1.0);
        ASSERT_EQ(c.log->messages.size(), 1u);
        EXPECT_EQ(c.log->messages[0].kind, 1);
        EXPECT_EQ(c.log->messages[0].builtin, 0);
        // Two parameters, Decay under id 105 and Algorithm, with three edits each. The impulse
        // chosen along the way adds none.
        EXPECT_EQ(c.handler->edits.size(), 6u);
    }
}

TEST(PresetFiles, LoadWithoutAComponentHandlerStillAppliesTheValues) {
    // The handler object still exists and records, but it is not attached to the controller, so
    // its list must stay empty.
    HostedController c(/*withHandler=*/false);
    const auto path = c.home.path() / "p.pellionvbpreset";
    writeFile(path, "alg=3\n");
    ASSERT_TRUE(PellionVB::loadPresetFile(*c.controller, path.string()));
    EXPECT_EQ(c.controller->getParamNormalized(ParamId::kAlgorithm), algorithm(3));
    EXPECT_TRUE(c.handler->edits.empty());
}

TEST(PresetFiles, FilesWithoutAPresetChangeNothing) {
    struct Case {
        const char* name;
        const char* contents;  // null: no file at all
    };
    // A file counts as a preset only if it yields at least one parameter value. An ir line alone
    // is not enough, and alg=8 is one past the last algorithm, 7, so it gives no value either.
    const Case cases[] = {
        {"missing file", nullptr},
        {"empty file", ""},
        {"comments only", "# PellionVB preset\n# nothing\n"},
        {"only an ir line", "ir=builtin:2\n"},
        {"only a format line and an invalid alg", "format=2\nalg=8\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new controller for each case, so that the defaults checked below cannot hide a change
        // left by an earlier one.
        HostedController c;
        const auto path = c.home.path() / "p.pellionvbpreset";
        if (k.contents) writeFile(path, k.contents);
        EXPECT_FALSE(PellionVB::loadPresetFile(*c.controller, path.string()));
        EXPECT_EQ(c.controller->getImpulseSelection(), ImpulseSelection{});
        for (const ParameterSpec& spec : kParameterSpecs)
            EXPECT_EQ(c.controller->getParamNormalized(spec.id), PellionVB::defaultNormalized(spec)) << spec.title;
        EXPECT_TRUE(c.handler->edits.empty());
        EXPECT_TRUE(c.log->messages.empty());
    }
    HostedController c;
    EXPECT_FALSE(PellionVB::loadPresetFile(*c.controller, c.home.path().string())) << "a folder";
}

TEST(PresetFiles, SaveReportsFilesThatCannotBeWritten) {
    HostedController c;
    struct Case {
        const char* name;
        std::string path;
    };
    std::vector<Case> cases = {
        {"missing folder", (c.home.path() / "no such folder" / "p.pellionvbpreset").string()},
        {"a folder", c.home.path().string()},
    };
    // A device that accepts the open but fails every write: the failure must not pass as success.
    if (std::filesystem::exists("/dev/full")) cases.push_back({"full disk", "/dev/full"});
    // A short preset can sit in the stream's buffer until it is flushed, so a full disk may show
    // up only then. The result has to take the flush into account, not just the open and the
    // writes.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_FALSE(PellionVB::savePresetFile(*c.controller, k.path));
    }
}

TEST(PresetFiles, ControllerWriterMatchesTheSettingsWriter) {
    HostedController c;
    VbSettings s;
    s.algorithm = 2;
    s.decay = 3.5;
    s.mix = 0.4;
    // Sends every setting through its normalized form into the controller, so both writers
    // describe the same state.
    for (const ParameterSpec& spec : kParameterSpecs)
        c.controller->setParamNormalized(spec.id, PellionVB::normalizedFromSettings(spec.id, s));
    const ImpulseSelection builtin{1, 4, ""};
    std::ostringstream fromController, fromSettings;
    PellionVB::writeTextPreset(fromController, *c.controller, &builtin);
    PellionVB::writeTextPreset(fromSettings, s, &builtin);
    // The whole text is compared, so order, number format and line ends must match as well as the
    // values. The controller writer starts from normalized values and the other from plain
    // settings, and a difference in mapping or rounding on either side shows up here.
    EXPECT_EQ(fromController.str(), fromSettings.str());
}
