/*
 * Writes and reads presets as lines of key=value text. Writing puts out a format line, one line
 * per preset parameter keyed by its id, the algorithm index as "alg" and, where there is one, the
 * impulse response as "ir". Reading gathers the lines first and settles what depends on several of
 * them, the algorithm and the defaults for the older format, after the last one. Lines it cannot
 * use are skipped, and numbers are read and written independently of the process locale.
 */
#include "plugin/text_preset.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <limits>
#include <locale.h>
#include <ostream>
#include <string>
#include <string_view>

#include "plugin/parameter_table.h"
#include "plugin/settings_mapping.h"

namespace PellionVB {

std::string formatPresetValue(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    return std::string(buf, r.ptr);
}

void writeTextPreset(std::ostream& out, const PresetValueSource& source, const VbDsp::ImpulseSelection* selection) {
    out << "# PellionVB preset\n";
    out << "format=" << kTextPresetFormat << "\n";
    const int32_t idx = normalizedToAlgorithm(source(ParamId::kAlgorithm));
    for (const ParameterSpec& spec : kParameterSpecs) {
        if (!spec.inPreset) continue;
        // The id line carries the nearest old three-entry position and "alg" the real index: index
        // 7 is written as 1 here and as alg=7 below.
        const double v = spec.id == ParamId::kAlgorithm ? legacyAlgorithmValue(idx) : source(spec.id);
        out << spec.id << "=" << formatPresetValue(v) << "\n";
    }
    out << "alg=" << idx << "\n";
    if (selection) {
        if (selection->kind == VbDsp::kImpulseKindBuiltin)
            out << "ir=builtin:" << static_cast<uint32_t>(selection->builtinIndex) << "\n";
        else if (selection->kind == VbDsp::kImpulseKindFile && !selection->path.empty())
            out << "ir=file:" << selection->path << "\n";
    }
}

void writeTextPreset(std::ostream& out, const VbSettings& settings, const VbDsp::ImpulseSelection* selection) {
    writeTextPreset(out, [&settings](uint32_t id) { return normalizedFromSettings(id, settings); }, selection);
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Leading white space, one sign, digits up to the first non-digit; 0 without digits; saturates.
int32_t readInt32(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && isSpace(t[i])) ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int64_t mag = 0;
    for (; i < t.size() && isDigit(t[i]); ++i) {
        mag = mag * 10 + (t[i] - '0');
        // The cap keeps mag * 10 from overflowing however many digits follow, and 2^32 still lies
        // outside the 32-bit range for both signs, so the result saturates.
        if (mag > int64_t(1) << 32) mag = int64_t(1) << 32;
    }
    const int64_t v = negative ? -mag : mag;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// An unsigned decimal that must fill the whole key; '-' negates modulo 2^32, overflow saturates.
bool readId(std::string_view key, uint32_t& id) {
    size_t i = 0;
    while (i < key.size() && isSpace(key[i])) ++i;
    bool negative = false;
    if (i < key.size() && (key[i] == '+' || key[i] == '-')) negative = key[i++] == '-';
    if (i == key.size()) return false;
    uint64_t mag = 0;
    bool saturated = false;
    for (; i < key.size(); ++i) {
        // Still checked after saturation, so 99999999999x is refused as a key rather than read as
        // the largest id.
        if (!isDigit(key[i])) return false;
        mag = mag * 10 + static_cast<uint64_t>(key[i] - '0');
        if (mag > 0xFFFFFFFFull) {
            saturated = true;
            mag = 0xFFFFFFFFull;
        }
    }
    if (saturated)
        id = 0xFFFFFFFFu;
    else
        id = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(mag)) : static_cast<uint32_t>(mag);
    return true;
}

// The longest leading decimal number (inf and nan included), 0 when there is none.
double readDouble(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && isSpace(t[i])) ++i;
    // A copy, because the C conversion functions need a terminating zero that a view into the line
    // does not promise.
    std::string s(t.substr(i));
    size_t j = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    // strtod would read 0x10 as 16; here such text gives 0.
    if (s.size() > j + 1 && s[j] == '0' && (s[j + 1] == 'x' || s[j + 1] == 'X')) return 0.0;  // decimal only
#if defined(_WIN32)
    // The Windows C library reads no inf or nan; they are read here as the C library elsewhere does.
    auto startsNoCase = [&](const char* word) {
        size_t k = 0;
        for (; word[k]; ++k)
            if (j + k >= s.size() || (s[j + k] | 0x20) != word[k]) return false;
        return true;
    };
    const double sign = (!s.empty() && s[0] == '-') ? -1.0 : 1.0;
    if (startsNoCase("inf")) return sign * std::numeric_limits<double>::infinity();
    if (startsNoCase("nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    static const _locale_t classic = _create_locale(LC_ALL, "C");
    return _strtod_l(s.c_str(), nullptr, classic);
#else
    // Created once and kept for the life of the process; the "C" locale fixes the decimal point as
    // '.' even where the host has set a comma.
    static locale_t classic = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(s.c_str(), nullptr, classic);
#endif
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// "builtin:N" or "file:PATH" with a path of 1..kMaxPathBytes bytes; anything else leaves the preset without one.
void readImpulseLine(std::string_view text, TextPreset& out) {
    if (text.size() >= 8 && startsWith(text, "builtin:")) {
        // Text without digits reads as 0, so "builtin:" alone selects index 0, as does a negative
        // number.
        const int32_t n = readInt32(text.substr(8));
        out.impulse.kind = VbDsp::kImpulseKindBuiltin;
        out.impulse.builtinIndex = n > 0 ? n : 0;
        out.hasImpulse = true;
    } else if (startsWith(text, "file:") && text.size() - 5 >= 1 &&
               text.size() - 5 <= VbDsp::ImpulseSelection::kMaxPathBytes) {
        // Everything after the prefix is the path, spaces included. A later valid line replaces
        // this one, while a refused line leaves it standing.
        out.impulse.kind = VbDsp::kImpulseKindFile;
        out.impulse.path = std::string(text.substr(5));
        out.hasImpulse = true;
    }
}

// A parameter line: only preset parameters with a finite value, clamped to 0..1.
void readValueLine(std::string_view key, std::string_view text, TextPreset& out) {
    uint32_t id = 0;
    if (!readId(key, id)) return;
    const ParameterSpec* spec = findParameterSpec(id);
    if (!spec || !spec->inPreset) return;
    const double v = readDouble(text);
    // Text with no number reads as 0 and is stored as 0, while an infinite or NaN result drops the
    // line.
    if (std::isfinite(v)) out.values.push_back({id, clampNormalized(v)});
}

// The exact "alg" index wins over the id-100 value, which otherwise holds the old three-entry list.
void resolveAlgorithm(bool haveAlgorithm, int32_t algorithm, TextPreset& out) {
    if (haveAlgorithm) {
        bool found = false;
        // Goes through the whole list without stopping, since a repeated line leaves several
        // entries for the same id.
        for (auto& e : out.values)
            if (e.id == ParamId::kAlgorithm) {
                e.value = algorithmToNormalized(algorithm);
                found = true;
            }
        if (!found) out.values.push_back({ParamId::kAlgorithm, algorithmToNormalized(algorithm)});
    } else {
        // A stored 0.5 is entry 1 of the old list and becomes 1/7 on the present scale.
        for (auto& e : out.values)
            if (e.id == ParamId::kAlgorithm) e.value = algorithmToNormalized(algorithmFromLegacy(e.value));
    }
}

// First-generation presets lack the second generation's parameters: they get their defaults.
void addFormat2Defaults(TextPreset& out) {
    for (const ParameterSpec& spec : kParameterSpecs) {
        if (!isFormat2Parameter(spec.id)) continue;
        bool present = false;
        for (const auto& e : out.values) present = present || e.id == spec.id;
        if (!present) out.values.push_back({spec.id, defaultNormalized(spec)});
    }
}

}

bool parseTextPreset(std::istream& in, TextPreset& out) {
    out = TextPreset{};
    bool haveAlgorithm = false;
    int32_t algorithm = 0;
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the line feed; a carriage return left from a CRLF file would
        // otherwise become part of an impulse path.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Split at the first '=', so a file path may contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string_view key = std::string_view(line).substr(0, eq);
        const std::string_view text = std::string_view(line).substr(eq + 1);
        if (key == "format") {
            const int32_t n = readInt32(text);
            out.format = n > 1 ? n : 1;
        } else if (key == "alg") {
            const int32_t n = readInt32(text);
            // An index out of range is ignored and leaves an earlier valid one in force.
            if (n >= 0 && n < VbDsp::kAlgorithmCount) {
                algorithm = n;
                haveAlgorithm = true;
            }
        } else if (key == "ir") {
            readImpulseLine(text, out);
        } else {
            readValueLine(key, text, out);
        }
    }
    // An "ir" line alone does not make a preset. out was reset at the start, so its old content is
    // gone even on failure.
    if (out.values.empty() && !haveAlgorithm) return false;
    // Must wait for the end of the text, because "alg" may stand before or after the id line it
    // overrides.
    resolveAlgorithm(haveAlgorithm, algorithm, out);
    // format starts at 1, so text without a format line gets the defaults too.
    if (out.format < 2) addFormat2Defaults(out);
    return true;
}

}
