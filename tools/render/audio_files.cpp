#include "tools/render/audio_files.h"

#include <sndfile.h>
#include <unistd.h>

#include <cstdio>

namespace pvbrender {

bool readAudioFile(const std::string& path, Audio& audio, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 2 || info.samplerate <= 0) {
        sf_close(file);
        error = path + ": only mono and stereo inputs are supported";
        return false;
    }
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.samples.assign(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels), 0.0f);
    sf_count_t got = sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    if (got < 0) {
        error = "cannot read " + path;
        return false;
    }
    audio.samples.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
    return true;
}

bool writeFloatWav(const std::string& path, const Audio& audio, std::string& error) {
    std::string temp = path + ".tmp" + std::to_string(::getpid());
    SF_INFO info{};
    info.samplerate = static_cast<int>(audio.rate);
    info.channels = audio.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(temp.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    sf_count_t frames = static_cast<sf_count_t>(audio.frames());
    bool ok = sf_writef_float(file, audio.samples.data(), frames) == frames;
    ok = sf_close(file) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        std::remove(temp.c_str());
        error = "cannot write " + path;
    }
    return ok;
}

}
