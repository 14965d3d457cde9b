/*
 * Moves interleaved float audio between files, memory and callers through libsndfile. Sources hand
 * out blocks until a read returns 0, and readAudioFile drains one into memory. The writer goes
 * through open, write and commit: samples collect in a temporary file that takes the target's name
 * only once it is closed without error.
 */
#include "tools/render/audio_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pvbrender {

long AudioBufferSource::read(float* out, long frames) {
    const std::size_t channelCount = static_cast<std::size_t>(audio.channels);
    // The subtraction cannot wrap, as position grows only by what was left. With 10 frames,
    // position 8 and 4 asked for, n is 2 and the next call returns 0.
    const std::size_t n = std::min(static_cast<std::size_t>(frames), audio.frames() - position);
    std::memcpy(out, audio.samples.data() + position * channelCount, n * channelCount * sizeof(float));
    position += n;
    return static_cast<long>(n);
}

AudioFileSource::~AudioFileSource() {
    if (file) sf_close(file);
}

bool AudioFileSource::open(const std::string& path, std::string& error) {
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 2) {
        error = path + ": only mono and stereo inputs are supported";
        return false;
    }
    if (info.samplerate < kMinInputRate || info.samplerate > kMaxInputRate) {
        error = path + ": not a sample rate from 8000 to 384000 Hz: " + std::to_string(info.samplerate);
        return false;
    }
    return true;
}

long AudioFileSource::read(float* out, long frames) {
    const sf_count_t got = sf_readf_float(file, out, frames);
    // A decoding error can also end in a short count, so the handle's error state is checked too;
    // otherwise a damaged file would pass for a shorter one.
    return got < 0 || sf_error(file) != SF_ERR_NO_ERROR ? -1 : static_cast<long>(got);
}

FloatWavWriter::~FloatWavWriter() {
    if (file) sf_close(file);
    // A name still in temp means that no commit succeeded.
    if (!temp.empty()) std::remove(temp.c_str());
}

bool FloatWavWriter::open(const std::string& path, double rate, int channels, std::string& error) {
    target = path;
    // The same folder keeps the rename within one file system, and the process id keeps parallel
    // runs apart.
    temp = path + ".tmp" + std::to_string(::getpid());
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    // RF64 holds any length; a file that stays under 4 GiB is written as a plain WAV file when it is closed.
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    file = sf_open(temp.c_str(), SFM_WRITE, &info);
    if (!file || sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE) != SF_TRUE) {
        // The text is fetched before the close, while the handle still holds it.
        error = "cannot write " + path + ": " + sf_strerror(file);
        if (file) sf_close(file);
        file = nullptr;
        std::remove(temp.c_str());
        temp.clear();
        return false;
    }
    return true;
}

bool FloatWavWriter::write(const float* interleaved, long frames) {
    // One short write is final: later calls write nothing and commit refuses.
    if (!failed && sf_writef_float(file, interleaved, frames) != frames) failed = true;
    return !failed;
}

bool FloatWavWriter::commit(std::string& error) {
    // Closing completes the header, so its result counts, and it has to come before the rename.
    const bool closed = sf_close(file) == 0;
    file = nullptr;
    if (failed || !closed || std::rename(temp.c_str(), target.c_str()) != 0) {
        error = "cannot write " + target;
        return false;
    }
    temp.clear();
    return true;
}

bool readAudioFile(const std::string& path, Audio& audio, std::string& error) {
    AudioFileSource source;
    if (!source.open(path, error)) return false;
    audio.rate = source.rate();
    audio.channels = source.channels();
    audio.samples.clear();
    std::vector<float> block(4096 * static_cast<std::size_t>(audio.channels));
    // 10000 stereo frames arrive as 4096, 4096 and 1808; the last adds 3616 samples.
    for (long got; (got = source.read(block.data(), 4096)) != 0;) {
        if (got < 0) {
            error = "cannot read " + path;
            return false;
        }
        audio.samples.insert(audio.samples.end(), block.begin(), block.begin() + got * audio.channels);
    }
    return true;
}

bool writeFloatWav(const std::string& path, const Audio& audio, std::string& error) {
    FloatWavWriter writer;
    if (!writer.open(path, audio.rate, audio.channels, error)) return false;
    if (!writer.write(audio.samples.data(), static_cast<long>(audio.frames()))) {
        error = "cannot write " + path;
        return false;
    }
    return writer.commit(error);
}

}
