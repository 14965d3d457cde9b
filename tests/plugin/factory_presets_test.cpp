/*
 * Renders each factory preset to text, hashes the bytes and compares the result with a stored
 * hash, so the table pins the output without holding the texts themselves. Presets and table
 * entries are paired by index, which makes their order part of what is checked.
 */
#include "plugin/factory_presets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>

#include "plugin/text_preset.h"

using namespace PellionVB;

namespace {

// Order-sensitive hash: each byte is XORed in, then the multiply spreads it, with unsigned
// overflow wrapping. Reading as unsigned char keeps bytes above 127 from being sign-extended.
uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}

// The files the library installs are what users already have on disk: any change to a preset's values, its
// impulse or the text format shows here, preset by preset.
TEST(FactoryPresets, WriteTheTextsUsersAlreadyHave) {
    struct Case {
        const char* path;
        uint64_t textHash;
    };
    const Case cases[] = {
        {"Drums/Snare Plate 1.8 s", 0x838cbb9598701c45ull},
        {"Drums/Kit Room 0.8 s", 0x3b24d0b85e352081ull},
        {"Drums/Drum Ambience 0.4 s", 0x3f8ad30380aa622dull},
        {"Vocals/Vocal Plate 2.4 s", 0xde3cda5e34bf2ba2ull},
        {"Vocals/Vocal Hall 2.8 s", 0xdd8cb7e87851248eull},
        {"Spaces/Small Room 0.5 s", 0xc7162419330098f8ull},
        {"Spaces/Medium Room 1.0 s", 0xf600e0ca2f084ca3ull},
        {"Spaces/Concert Hall 2.2 s", 0x51689d55e54d1ac4ull},
        {"Spaces/Large Hall 4 s", 0x3adb11bb016373a0ull},
        {"Spaces/Huge Hall 9 s", 0x2d721030cc8a31c9ull},
        {"FX/Freeze Pad", 0x1e0225332a776f55ull},
        {"Pro/Echo Chamber 1.6 s", 0xc69d4cb4ba8d836eull},
        {"Pro/Surf Spring 2.5 s", 0x28e73df51cdc3b68ull},
        {"Pro/Shimmer Pad 6 s", 0x6c1653e705ad8381ull},
        {"Pro/Gated Snare 350 ms", 0x75e055a233bc2cf8ull},
        {"Pro/Reverse Swell 500 ms", 0x09c8da8de22e0674ull},
        {"Pro/Designed Studio 0.7 s", 0xfe025d97985c9637ull},
        {"Pro/Concert Hall IR 2.4 s", 0x7f2376d763864da2ull},
    };
    const auto presets = factoryPresets();
    // Has to stop the test, because the loop below indexes cases with the preset's position.
    ASSERT_EQ(presets.size(), std::size(cases));
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const FactoryPreset& p = presets[i];
        SCOPED_TRACE(cases[i].path);
        EXPECT_EQ(std::string(p.category) + "/" + p.name, cases[i].path);
        // A negative builtinIr means the preset has no impulse, so writeTextPreset gets null
        // instead of this selection.
        const VbDsp::ImpulseSelection builtin{VbDsp::kImpulseKindBuiltin, p.builtinIr, {}};
        std::ostringstream text;
        writeTextPreset(text, p.settings, p.builtinIr >= 0 ? &builtin : nullptr);
        // A hash cannot show what changed, so a mismatch prints the whole text.
        EXPECT_EQ(fnv1a(text.str()), cases[i].textHash) << text.str();
    }
}
