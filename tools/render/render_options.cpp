/*
 * Turns the command line into a RenderOptions and the texts of --set and --impulse into checked
 * values. parseRenderOptions walks the arguments once, sends options that take a value through the
 * kValueOptions table and collects the positionals, which are placed last because --generate
 * changes how many are wanted. The --set texts are merely gathered there; resolveAssignment later
 * looks the title up in the parameter table and picks a resolver by the parameter's kind. A
 * refusal travels up as false or an empty optional with the message in error, and the first one
 * ends the parse.
 */
#include "tools/render/render_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/builtin_impulses.h"
#include "plugin/parameter_table.h"

namespace pvbrender {
namespace {

std::string trim(const std::string& s) {
    // The kept part is the half-open range [a, b). For text that is all blanks a runs up to b, so
    // the result is empty.
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so bytes above 0x7F have to pass
    // through unsigned char first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A whole-string finite number; rest receives whatever follows the number.
bool parseNumber(const std::string& text, double& out, std::string* rest = nullptr) {
    if (text.empty()) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod reports a range error through errno alone and does not reset it on success, so an old
    // value must be cleared first.
    errno = 0;
    out = std::strtod(begin, &end);
    // strtod also accepts "inf" and "nan", which isfinite turns away; end == begin means no number
    // was found. out has been written by then even when the result is false.
    if (end == begin || errno == ERANGE || !std::isfinite(out)) return false;
    std::string tail = trim(end);
    // With rest given, a number followed by other text still succeeds, so the caller has to judge
    // the tail: "50 %" gives 50 and "%". Without rest, just blanks may follow.
    if (rest) {
        *rest = tail;
        return true;
    }
    return tail.empty();
}

bool parseInt(const std::string& text, long long lo, long long hi, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text.c_str(), &end, 10);
    // When no digits are found, end stays at the start of the non-empty text, so the first test
    // also catches that. Unlike parseNumber, trailing blanks are refused: "512 " fails.
    return *end == '\0' && errno == 0 && out >= lo && out <= hi;
}

}

const char* usageText() {
    return "usage: pellionvb-render [options] INPUT OUTPUT\n"
           "       pellionvb-render [options] --generate impulse|noise-bursts|sine:FREQ OUTPUT\n"
           "  --bundle PATH          the PellionVB.vst3 bundle to load\n"
           "  --set \"Title=value\"    a parameter in plain units (repeatable)\n"
           "  --state FILE           restore processor state bytes\n"
           "  --save-state FILE      write the processor state after rendering\n"
           "  --impulse PATH|builtin:N  the impulse response for Convolution\n"
           "  --block N              host block size (default 512)\n"
           "  --tail SECONDS|auto    tail after the input (default auto, at most 30 s)\n"
           "  --seconds S, --rate HZ length and rate of a generated input (default 2 s, 48000 Hz)\n"
           "  --quiet                no progress bar\n";
}

namespace {

bool parseBlockSize(const std::string& v, RenderOptions& o, std::string& error) {
    long long n = 0;
    // The upper bound, 1 << 20 = 1048576, keeps the narrowing to int32_t below lossless.
    if (!parseInt(v, 1, 1 << 20, n)) {
        error = "--block: not a block size from 1 to 1048576: " + v;
        return false;
    }
    o.blockSize = static_cast<int32_t>(n);
    return true;
}

bool parseTail(const std::string& v, RenderOptions& o, std::string& error) {
    double s = 0;
    if (v == "auto") {
        // Clears a number left by an earlier --tail, so the last one on the command line wins.
        o.tailSeconds.reset();
    } else if (parseNumber(v, s) && s >= 0 && s <= 3600) {
        o.tailSeconds = s;
    } else {
        error = "--tail: not a number of seconds from 0 to 3600 or auto: " + v;
        return false;
    }
    return true;
}

// "sine:440" is split after its five-character prefix and 440 goes straight into sineFrequency.
// "sine:" alone fails because parseNumber refuses empty text, and zero or negative frequencies are
// refused too.
bool parseGenerate(const std::string& v, RenderOptions& o, std::string& error) {
    if (v == "impulse") {
        o.generate = SignalKind::Impulse;
    } else if (v == "noise-bursts") {
        o.generate = SignalKind::NoiseBursts;
    } else if (v.rfind("sine:", 0) == 0 && parseNumber(v.substr(5), o.sineFrequency) && o.sineFrequency > 0) {
        o.generate = SignalKind::Sine;
    } else {
        error = "--generate: expected impulse, noise-bursts or sine:FREQ, got " + v;
        return false;
    }
    return true;
}

bool parseSeconds(const std::string& v, RenderOptions& o, std::string& error) {
    // The length must be above 0, while 3600 itself is accepted. The field may already hold the
    // refused number, but the caller drops the whole RenderOptions on false.
    if (!parseNumber(v, o.seconds) || o.seconds <= 0 || o.seconds > 3600) {
        error = "--seconds: not a length from 0 to 3600 s: " + v;
        return false;
    }
    return true;
}

bool parseRate(const std::string& v, RenderOptions& o, std::string& error) {
    if (!parseNumber(v, o.rate) || o.rate < 8000 || o.rate > 384000) {
        error = "--rate: not a sample rate from 8000 to 384000 Hz: " + v;
        return false;
    }
    return true;
}

// The options that take a value, each with what it does with it: false with a one-line error when it is refused.
struct ValueOption {
    const char* name;
    bool (*apply)(const std::string& value, RenderOptions& o, std::string& error);
};

// The short lambdas store the text and use the comma operator to return true, so they cannot fail.
// --set appends and may be repeated; for the other options a later use replaces the earlier value.
// A new option that takes a value needs just a row here, since parseRenderOptions finds it by
// name.
constexpr ValueOption kValueOptions[] = {
    {"--bundle", [](const std::string& v, RenderOptions& o, std::string&) { return o.bundle = v, true; }},
    {"--set", [](const std::string& v, RenderOptions& o, std::string&) { return o.sets.push_back(v), true; }},
    {"--preset", [](const std::string& v, RenderOptions& o, std::string&) { return o.presetFile = v, true; }},
    {"--state", [](const std::string& v, RenderOptions& o, std::string&) { return o.stateFile = v, true; }},
    {"--save-state", [](const std::string& v, RenderOptions& o, std::string&) { return o.saveStateFile = v, true; }},
    {"--impulse",
     [](const std::string& v, RenderOptions& o, std::string& error) {
         o.impulse = v;
         // The parsed selection is thrown away: this call checks the argument early, so a bad
         // index is reported with the other command line errors, while the options keep the text.
         return parseImpulseArgument(o.impulse, error).has_value();
     }},
    {"--block", parseBlockSize},
    {"--tail", parseTail},
    {"--generate", parseGenerate},
    {"--seconds", parseSeconds},
    {"--rate", parseRate},
};

// Names must match exactly, so "--block=256" is not found and ends up as an unknown option. The
// returned pointer refers to the static table and stays valid.
const ValueOption* findValueOption(const std::string& name) {
    for (const ValueOption& option : kValueOptions)
        if (name == option.name) return &option;
    return nullptr;
}

// INPUT and OUTPUT, or OUTPUT alone with --generate.
bool placePositional(const std::vector<std::string>& positional, RenderOptions& o, std::string& error) {
    // Depends on the final value of generate, so it must run after all arguments are read;
    // --generate may come after the file names.
    const std::size_t wanted = o.generate == SignalKind::None ? 2 : 1;
    if (positional.size() != wanted) {
        error = o.generate == SignalKind::None ? "expected INPUT and OUTPUT (see --help)"
                                               : "expected only OUTPUT with --generate (see --help)";
        return false;
    }
    if (wanted == 2) o.input = positional[0];
    // The output is the last name in both forms: index 1 of two, or index 0 when it stands alone.
    o.output = positional.back();
    return true;
}

}

std::optional<RenderOptions> parseRenderOptions(const std::vector<std::string>& args, std::string& error) {
    RenderOptions o;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            // Parsing goes on after --help, so a faulty option later on the line still makes the
            // call fail.
            o.help = true;
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (const ValueOption* option = findValueOption(a)) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return std::nullopt;
            }
            // The next argument is taken as the value whatever it looks like, so values may begin
            // with a dash: in "--tail -1" the -1 reaches parseTail, which refuses it. The
            // increment also keeps the loop from reading the value again as an option.
            if (!option->apply(args[++i], o, error)) return std::nullopt;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return std::nullopt;
        } else {
            // A lone "-" and an empty argument land here as well, because the option test above
            // needs at least two characters.
            positional.push_back(a);
        }
    }
    // Must come before the positional check, or "--help" without file names would be refused.
    if (o.help) return o;
    if (!placePositional(positional, o, error)) return std::nullopt;
    return o;
}

namespace {

// A number in plain units, optionally followed by the parameter's own unit, within its range.
bool resolveRange(const PellionVB::ParameterSpec& spec, const std::string& value, ParameterAssignment& out,
                  std::string& error) {
    double plain = 0;
    std::string unit;
    // The unit may be left out, but if given it must equal the parameter's own, including case.
    // For a parameter in "dB", "-6 dB" and "-6" both give -6, while "-6 db" is refused.
    if (!parseNumber(value, plain, &unit) || (!unit.empty() && unit != spec.units)) {
        error = "--set " + std::string(spec.title) + ": not a number: " + value;
        return false;
    }
    // Compared in plain units before the conversion, so a value out of range is reported and not
    // clamped. Both ends of the range are allowed.
    if (plain < spec.min || plain > spec.max) {
        char range[96];
        std::snprintf(range, sizeof range, "%g to %g", spec.min, spec.max);
        error = "--set " + std::string(spec.title) + ": " + value + " is outside " + range + " " + spec.units;
        return false;
    }
    out.normalized = spec.toNormalized(plain);
    char number[64];
    // Seventeen significant digits are enough for a double to be read back unchanged.
    std::snprintf(number, sizeof number, "%.17g", plain);
    out.valueText = number;
    return true;
}

bool resolveToggle(const PellionVB::ParameterSpec& spec, const std::string& value, ParameterAssignment& out,
                   std::string& error) {
    // Tells the user of the assignment that this is a switch; valueText stays empty for toggles,
    // and normalized alone carries the state.
    out.toggle = true;
    const std::string v = lower(value);
    if (v == "on" || v == "1" || v == "true" || v == "yes") {
        out.normalized = 1.0;
    } else if (v == "off" || v == "0" || v == "false" || v == "no") {
        out.normalized = 0.0;
    } else {
        error = "--set " + std::string(spec.title) + ": expected on or off, got " + value;
        return false;
    }
    return true;
}

bool resolveListEntry(const PellionVB::ParameterSpec& spec, const std::string& value, ParameterAssignment& out,
                      std::string& error) {
    for (uint32_t i = 0; i < spec.itemCount; ++i) {
        if (lower(spec.items[i]) == lower(value)) {
            // Spreads the entries evenly over 0 to 1: with five entries, index 2 becomes 2 / 4 =
            // 0.5 and index 4 becomes 1. A list with one entry would divide by zero, so it gets 0.
            out.normalized = spec.itemCount > 1 ? static_cast<double>(i) / (spec.itemCount - 1) : 0.0;
            // Takes the table's spelling, since the match ignores case and the user's text may
            // differ from it.
            out.valueText = spec.items[i];
            return true;
        }
    }
    std::string items;
    for (uint32_t i = 0; i < spec.itemCount; ++i) items += (i ? ", " : "") + std::string(spec.items[i]);
    error = "--set " + std::string(spec.title) + ": \"" + value + "\" is not one of " + items;
    return false;
}

}

std::optional<ParameterAssignment> resolveAssignment(const std::string& text, std::string& error) {
    // The first '=' splits the text, so a value may contain more of them but a title cannot.
    // Blanks around both halves are trimmed: "Mix = 50" gives "Mix" and "50".
    std::size_t eq = text.find('=');
    if (eq == std::string::npos) {
        error = "--set: expected Title=value, got " + text;
        return std::nullopt;
    }
    std::string title = trim(text.substr(0, eq));
    std::string value = trim(text.substr(eq + 1));
    const PellionVB::ParameterSpec* spec = nullptr;
    // Titles are compared without regard to case. The loop does not stop at a match, so if two
    // titles differed just in case, the later one would win.
    for (const PellionVB::ParameterSpec& s : PellionVB::kParameterSpecs)
        if (lower(s.title) == lower(title)) spec = &s;
    if (!spec) {
        error = "--set: no parameter titled \"" + title + "\"";
        return std::nullopt;
    }
    ParameterAssignment out;
    out.id = spec->id;
    out.text = text;
    bool resolved = false;
    switch (spec->kind) {
    case PellionVB::ParameterKind::Range: resolved = resolveRange(*spec, value, out, error); break;
    case PellionVB::ParameterKind::Toggle: resolved = resolveToggle(*spec, value, out, error); break;
    case PellionVB::ParameterKind::List: resolved = resolveListEntry(*spec, value, out, error); break;
    default: error = "--set: unusable parameter " + title; break;
    }
    // The resolver may have filled out partly before it failed, so nothing of it is handed back.
    if (!resolved) return std::nullopt;
    return out;
}

std::optional<VbDsp::ImpulseSelection> parseImpulseArgument(const std::string& text, std::string& error) {
    VbDsp::ImpulseSelection out;
    if (text.rfind("builtin:", 0) == 0) {
        long long n = 0;
        const int last = VbDsp::kBuiltinImpulseCount - 1;
        // "builtin:" is eight characters, so "builtin:3" leaves "3". With nothing after the colon
        // parseInt gets empty text and refuses it.
        if (!parseInt(text.substr(8), 0, last, n)) {
            error = "--impulse: built-in responses are builtin:0 to builtin:" + std::to_string(last) + ", got " + text;
            return std::nullopt;
        }
        out.kind = VbDsp::kImpulseKindBuiltin;
        out.builtinIndex = static_cast<int32_t>(n);
        return out;
    }
    // The length is checked in bytes and the file itself is not opened here, so a path that does
    // not exist passes this step.
    if (text.empty() || text.size() > 4096) {
        error = "--impulse: expected a file path of 1 to 4096 bytes or builtin:N";
        return std::nullopt;
    }
    out.kind = VbDsp::kImpulseKindFile;
    out.path = text;
    return out;
}

}
