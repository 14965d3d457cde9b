#pragma once
#include <string>

#include "tools/render/test_signals.h"

namespace pvbrender {

// Reads a mono or stereo file of any format libsndfile knows; false with a one-line error otherwise.
bool readAudioFile(const std::string& path, Audio& audio, std::string& error);

// Writes 32-bit float WAV through a temporary file next to path, renamed into place only when complete.
bool writeFloatWav(const std::string& path, const Audio& audio, std::string& error);

}
