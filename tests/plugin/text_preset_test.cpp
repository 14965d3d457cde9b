/*
 * Checks the text form of presets from both ends: the lines the writer produces, the odd input the
 * parser accepts or drops, and the factory presets sent through the whole chain. Settings become
 * id=value lines plus alg and ir lines, the parser turns these into an ordered list of normalized
 * values and an impulse selection, and the list is applied to a parameter set that converts back
 * to settings. Parameter 100 is the special case: its line uses an old three-entry scale, and the
 * alg line carries the real algorithm.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <sstream>

#include "plugin/factory_presets.h"
#include "plugin/parameter_table.h"
#include "plugin/settings_mapping.h"
#include "plugin/text_preset.h"

using namespace PellionVB;

namespace {

// ok may be left out when a test looks just at the result; the preset comes back even if parsing
// failed.
TextPreset parse(const std::string& text, bool* ok = nullptr) {
    std::istringstream in(text);
    TextPreset p;
    const bool r = parseTextPreset(in, p);
    if (ok) *ok = r;
    return p;
}

// Values of one id, in file order.
std::vector<double> valuesOf(const TextPreset& p, uint32_t id) {
    // Returning a list shows duplicates and their order, and an empty one means the id has no
    // entry.
    std::vector<double> v;
    for (const auto& e : p.values)
        if (e.id == id) v.push_back(e.value);
    return v;
}

}

TEST(TextPresetFormat, PrintsNineSignificantDigitsInTheClassicLocale) {
    struct Case { double v; const char* text; };
    // Nine significant digits without trailing zeros: 123456789 just fits, while the ten digits of
    // 1234567890 move to exponent form.
    const Case cases[] = {{0.5, "0.5"}, {1.0, "1"}, {0.0, "0"}, {1.0 / 7.0, "0.142857143"}, {0.00001, "1e-05"},
                          {2.0 / 3.0, "0.666666667"}, {123456789.0, "123456789"}, {1234567890.0, "1.23456789e+09"}};
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = old ? old : "C";
    // A comma locale must not leak into the file (when the machine has one).
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatPresetValue(c.v), c.text);
    }
    // The locale belongs to the process, so later tests would otherwise run with the comma locale.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(TextPresetFormat, WritesTheLayoutFromSettings) {
    VbSettings s;
    s.algorithm = 7;
    VbDsp::ImpulseSelection sel;
    sel.kind = 2;
    sel.path = "/tmp/x y.wav";
    std::ostringstream out;
    writeTextPreset(out, s, &sel);
    std::istringstream in(out.str());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u + 41u + 1u + 1u);
    EXPECT_EQ(lines[0], "# PellionVB preset");
    EXPECT_EQ(lines[1], "format=2");
    EXPECT_EQ(lines[2], "100=1");  // the old three-entry value of Convolution
    EXPECT_EQ(lines[3], "101=1");
    EXPECT_EQ(lines[43], "alg=7");
    EXPECT_EQ(lines[44], "ir=file:/tmp/x y.wav");
    for (const auto& l : lines) {
        EXPECT_NE(l.rfind("123=", 0), 0u);  // Freeze is not in presets
        // rfind with position 0 tests the start of the line alone, so the "1=" inside "101=1" does
        // not count.
        EXPECT_NE(l.rfind("1=", 0), 0u);    // nor Bypass
    }

    struct Sel { int32_t kind; int32_t index; const char* path; const char* last; };
    // A kind 2 selection without a path and a kind 0 one, even with a path and an index, write no
    // ir line, which leaves alg last.
    const Sel sels[] = {{1, 2, "", "ir=builtin:2"}, {2, 0, "", "alg=7"}, {0, 4, "/a.wav", "alg=7"}};
    for (const Sel& c : sels) {
        SCOPED_TRACE(c.last);
        VbDsp::ImpulseSelection x;
        x.kind = c.kind;
        x.builtinIndex = c.index;
        x.path = c.path;
        std::ostringstream o;
        writeTextPreset(o, s, &x);
        std::string text = o.str();
        // Drops the closing newline, so rfind finds the one in front of the last line.
        text.pop_back();
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.last);
    }
}

TEST(TextPresetFormat, BothSourcesWriteTheSameText) {
    VbSettings s;
    s.algorithm = 3;
    s.decay = 4.2;
    s.width = 1.5;
    std::ostringstream a, b;
    writeTextPreset(a, s, nullptr);
    writeTextPreset(b, [&](uint32_t id) { return normalizedFromSettings(id, s); }, nullptr);
    EXPECT_EQ(a.str(), b.str());
}

TEST(TextPresetParser, LineRules) {
    const double chamber = 3.0 / 7.0;
    // A count of 18 means one entry from the text and 17 filled in because the format is 1.
    // Passing rows that expect no values also carry 106=0.2, since a text without one accepted
    // entry fails; their count of 1 is that entry.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        uint32_t id;                  // id to look at (0: none)
        std::vector<double> values;   // its entries in order
        int32_t format;
        size_t count;                 // total entries, 0: don't check
    };
    // Old values 0, 0.5 and 1 of parameter 100 become 0, 1/7 and 2/7. An accepted alg then
    // overwrites that entry, so 100=0 with alg=3x ends at 3/7 in one entry; without a 100 line,
    // alg adds the entry itself.
    const Case cases[] = {
        {"alg alone gives Chamber and the format-2 defaults", "alg=3", true, 100, {chamber}, 1, 18},
        {"legacy 0.5 is Room", "format=2\n100=0.5\n", true, 100, {1.0 / 7.0}, 2, 1},
        {"legacy 1 is Hall", "format=2\n100=1\n", true, 100, {2.0 / 7.0}, 2, 1},
        {"alg 8 ignored", "format=2\n100=0\nalg=8\n", true, 100, {0.0}, 2, 1},
        {"alg -1 ignored", "format=2\n100=0.5\nalg=-1\n", true, 100, {1.0 / 7.0}, 2, 1},
        {"alg 3x counts as 3", "format=2\n100=0\nalg=3x\n", true, 100, {chamber}, 2, 1},
        {"format 0 means 1", "format=0\n105=0.5\n", true, 105, {0.5}, 1, 18},
        {"format abc means 1", "format=abc\n105=0.5\n", true, 105, {0.5}, 1, 18},
        {"format 5 suppresses the fill", "format=5\n105=0.5\n", true, 105, {0.5}, 5, 1},
        {"value clamps to 1", "format=2\n105=1.7\n", true, 105, {1.0}, 2, 1},
        {"abc stores 0", "format=2\n105=abc\n", true, 105, {0.0}, 2, 1},
        {"empty value stores 0", "format=2\n105=\n", true, 105, {0.0}, 2, 1},
        {"nan skipped", "format=2\n105=nan\n106=0.2\n", true, 105, {}, 2, 1},
        {"inf skipped", "format=2\n105=inf\n106=0.2\n", true, 105, {}, 2, 1},
        {"hex is not decimal", "format=2\n105=0x1\n", true, 105, {0.0}, 2, 1},
        {"freeze and unknown ids skipped", "format=2\n123=1\n999=1\n1=1\n106=0.2\n", true, 123, {}, 2, 1},
        {"key with trailing space skipped", "format=2\n105 =0.5\n106=0.2\n", true, 105, {}, 2, 1},
        {"key with leading space accepted", "format=2\n 105=0.5\n", true, 105, {0.5}, 2, 1},
        {"key with leading plus accepted", "format=2\n+105=0.25\n", true, 105, {0.25}, 2, 1},
        {"duplicates kept in order", "format=2\n105=0.1\n105=0.2\n", true, 105, {0.1, 0.2}, 2, 2},
        {"CR LF reads like LF", "format=2\r\n105=0.25\r\nalg=2\r\n", true, 105, {0.25}, 2, 2},
        {"lines without = and comments skipped", "# x=1\nhello\nformat=2\n105=0.3", true, 105, {0.3}, 2, 1},
        {"empty file fails", "", false, 0, {}, 1, 0},
        {"comments only fail", "# PellionVB preset\n#105=1\n", false, 0, {}, 1, 0},
        {"ir alone fails", "ir=builtin:2\n", false, 0, {}, 1, 0},
        {"no digits key skipped", "=5\n+=1\nformat=2\n106=0.2", true, 106, {0.2}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        const TextPreset p = parse(c.text, &ok);
        EXPECT_EQ(ok, c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(p.format, c.format);
        const auto v = valuesOf(p, c.id);
        ASSERT_EQ(v.size(), c.values.size());
        for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], c.values[i], 1e-12);
        if (c.count) { EXPECT_EQ(p.values.size(), c.count); }
    }
}

TEST(TextPresetParser, FormatOneFillUsesTableDefaultsInTableOrder) {
    const TextPreset p = parse("alg=3\n");
    ASSERT_EQ(p.values.size(), 18u);
    EXPECT_EQ(p.values[0].id, 100u);
    // The entry made from alg comes first and the fill follows it, hence the offset of 1. Each
    // listed id needs a row in the parameter table, as the found spec is dereferenced directly.
    for (size_t i = 0; i < kFormat2ParameterIds.size(); ++i) {
        SCOPED_TRACE(kFormat2ParameterIds[i]);
        EXPECT_EQ(p.values[1 + i].id, kFormat2ParameterIds[i]);
        EXPECT_DOUBLE_EQ(p.values[1 + i].value, defaultNormalized(*findParameterSpec(kFormat2ParameterIds[i])));
    }
    // An id already present is not filled again.
    const TextPreset q = parse("alg=3\n500=0.9\n");
    EXPECT_EQ(valuesOf(q, 500), std::vector<double>{0.9});
}

TEST(TextPresetParser, ImpulseLines) {
    struct Case { const char* text; bool has; int32_t kind; int32_t index; std::string path; };
    // The two lengths sit on either side of the limit: 4096 characters are kept, 4097 make the
    // line be dropped.
    const std::string longPath(4097, 'p');
    const std::string maxPath(4096, 'q');
    const Case cases[] = {
        {"ir=builtin:3", true, 1, 3, ""},
        {"ir=builtin:-4", true, 1, 0, ""},
        {"ir=builtin:", true, 1, 0, ""},
        {"ir=builtin", false, 0, 0, ""},
        {"ir=file:", false, 0, 0, ""},
        {"ir=file:/x/y z.wav", true, 2, 0, "/x/y z.wav"},
        {"ir=something", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The alg line supplies an entry, without which the parse would fail on an ir line alone.
        const TextPreset p = parse(std::string("alg=7\n") + c.text + "\n");
        EXPECT_EQ(p.hasImpulse, c.has);
        EXPECT_EQ(p.impulse.kind, c.kind);
        EXPECT_EQ(p.impulse.builtinIndex, c.index);
        EXPECT_EQ(p.impulse.path, c.path);
    }
    EXPECT_FALSE(parse("alg=7\nir=file:" + longPath + "\n").hasImpulse);
    EXPECT_EQ(parse("alg=7\nir=file:" + maxPath + "\n").impulse.path, maxPath);
    // The last accepted line wins; a built-in line keeps the earlier path.
    const TextPreset p = parse("alg=7\nir=file:/a.wav\nir=builtin:2\n");
    EXPECT_EQ(p.impulse.kind, 1);
    EXPECT_EQ(p.impulse.path, "/a.wav");
}

TEST(TextPresetParser, ConvolutionPresetRoundTrip) {
    VbSettings s;
    s.algorithm = 7;
    VbDsp::ImpulseSelection sel;
    sel.kind = 2;
    sel.path = "C:/irs/hall.wav";
    std::ostringstream out;
    writeTextPreset(out, s, &sel);
    const TextPreset p = parse(out.str());
    EXPECT_TRUE(p.hasImpulse);
    EXPECT_EQ(p.impulse, sel);
    // The file holds 100=1, which alone would read as Hall at 2/7; alg=7 turns it into 7/7.
    EXPECT_EQ(valuesOf(p, 100), std::vector<double>{1.0});
}

TEST(FactoryPresets, EighteenInOrderWithVersionsAndOneImpulse) {
    const auto presets = factoryPresets();
    ASSERT_EQ(presets.size(), 18u);
    for (size_t i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE(presets[i].name);
        // The first 11 presets carry version 1, the other seven version 2. A builtinIr of -1 means
        // no built-in response.
        EXPECT_EQ(presets[i].sinceVersion, i < 11 ? 1 : 2);
        EXPECT_EQ(presets[i].builtinIr, i == 17 ? 2 : -1);
        if (i >= 11) { EXPECT_STREQ(presets[i].category, "Pro"); }
    }
    VbSettings snare;
    snare.duckAmountDb = 3;
    EXPECT_EQ(presets[0].settings, snare);
    EXPECT_STREQ(presets[0].category, "Drums");
    EXPECT_STREQ(presets[0].name, "Snare Plate 1.8 s");
    EXPECT_EQ(presets[16].settings.roomDesigner, true);
    EXPECT_EQ(presets[16].settings.wallMaterial, 2);
    EXPECT_EQ(presets[17].settings.algorithm, 7);
    EXPECT_EQ(presets[17].settings.decay, 1.8);
}

TEST(FactoryPresets, SurviveWriteParseApply) {
    for (const FactoryPreset& fp : factoryPresets()) {
        SCOPED_TRACE(fp.name);
        VbDsp::ImpulseSelection sel;
        sel.kind = 1;
        sel.builtinIndex = fp.builtinIr;
        std::ostringstream out;
        // A null selection writes no ir line, so the index of -1 in sel does not reach the text.
        writeTextPreset(out, fp.settings, fp.builtinIr >= 0 ? &sel : nullptr);
        const TextPreset p = parse(out.str());
        // The text says format=2, so nothing is filled in, and alg rewrites the entry of parameter
        // 100 instead of adding one.
        EXPECT_EQ(p.values.size(), 41u);
        EXPECT_EQ(p.hasImpulse, fp.builtinIr >= 0);
        if (p.hasImpulse) { EXPECT_EQ(p.impulse.builtinIndex, fp.builtinIr); }
        ParameterValues values;
        // Bypass and Freeze are not in a preset, so they need a value from here before the entries
        // are applied.
        resetParametersToDefaults(values);
        for (const auto& e : p.values) ASSERT_TRUE(setParameterValue(values, e.id, e.value));
        const VbSettings back = settingsFromParameters(values);
        EXPECT_EQ(back.algorithm, fp.settings.algorithm);
        EXPECT_EQ(back.roomDesigner, fp.settings.roomDesigner);
        // Compared in the normalized range, where one tolerance fits parameters of different
        // units.
        for (const ParameterSpec& spec : kParameterSpecs) {
            SCOPED_TRACE(spec.title);
            // Every field survives within the float rounding of the stored value.
            EXPECT_NEAR(normalizedFromSettings(spec.id, back), normalizedFromSettings(spec.id, fp.settings), 1e-6);
        }
        // Checked as a ratio, so the tolerance scales with the decay; the guard keeps zero out of
        // the divisor.
        if (fp.settings.decay > 0) { EXPECT_NEAR(back.decay / fp.settings.decay, 1.0, 1e-5); }
        EXPECT_NEAR(back.predelayMs, fp.settings.predelayMs, 1e-3);
    }
}
