#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/impulse_records.h"

namespace pvbrender {

enum class SignalKind { None, Impulse, NoiseBursts, Sine };

struct ParameterAssignment {
    uint32_t id = 0;
    double normalized = 0.0;
    std::string text;       // as given, for messages
    std::string valueText;  // the value as the plug-in's own parameter text reads it: a number or a list entry
    bool toggle = false;
};

struct RenderOptions {
    std::string bundle;
    std::vector<std::string> sets;  // "Title=value", resolved once the plug-in is loaded
    std::string presetFile;
    std::string stateFile;
    std::string saveStateFile;
    std::string impulse;  // a path or "builtin:N"
    int32_t blockSize = 512;
    std::optional<double> tailSeconds;  // none: the plug-in's own tail
    SignalKind generate = SignalKind::None;
    double sineFrequency = 0.0;
    double seconds = 2.0;
    double rate = 48000.0;
    bool quiet = false;
    bool help = false;
    std::string input;
    std::string output;
};

inline constexpr double kMaxAutoTailSeconds = 30.0;

// Parses the command line; on failure returns none and sets error to a one-line message.
std::optional<RenderOptions> parseRenderOptions(const std::vector<std::string>& args, std::string& error);

// "Title=value" with the value in plain units, a list entry's text or on/off, checked against the parameter table.
std::optional<ParameterAssignment> resolveAssignment(const std::string& text, std::string& error);

// The impulse selection of --impulse: kind 1 with an index for "builtin:N", else kind 2 with the path.
std::optional<VbDsp::ImpulseSelection> parseImpulseArgument(const std::string& text, std::string& error);

const char* usageText();

}
