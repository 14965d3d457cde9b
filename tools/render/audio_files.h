#pragma once
#include <sndfile.h>

#include <string>
#include <utility>

#include "tools/render/test_signals.h"

namespace pvbrender {

// Rates an input may have, as --rate takes them.
inline constexpr double kMinInputRate = 8000.0;
inline constexpr double kMaxInputRate = 384000.0;

// Input audio, a block at a time: a file libsndfile reads, or generated samples.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual double rate() const = 0;
    virtual int channels() const = 0;
    // The number of frames expected, for progress only.
    virtual long long expectedFrames() const = 0;
    // Up to frames interleaved frames into out; the count read, 0 at the end, below 0 on a read error.
    virtual long read(float* out, long frames) = 0;
};

class AudioBufferSource final : public AudioSource {
public:
    explicit AudioBufferSource(Audio audio) : audio(std::move(audio)) {}
    double rate() const override { return audio.rate; }
    int channels() const override { return audio.channels; }
    long long expectedFrames() const override { return static_cast<long long>(audio.frames()); }
    long read(float* out, long frames) override;

private:
    Audio audio;
    std::size_t position = 0;
};

// A mono or stereo file at 8000 to 384000 Hz.
class AudioFileSource final : public AudioSource {
public:
    ~AudioFileSource() override;
    // False with a one-line error when the file cannot be read or is not such a file.
    bool open(const std::string& path, std::string& error);
    double rate() const override { return static_cast<double>(info.samplerate); }
    int channels() const override { return info.channels; }
    long long expectedFrames() const override { return static_cast<long long>(info.frames); }
    long read(float* out, long frames) override;

private:
    SF_INFO info{};
    SNDFILE* file = nullptr;
};

// 32-bit float WAV written a block at a time into a temporary file next to path, renamed into place only by
// commit; dropped without commit, the temporary file is removed. Past 4 GiB, where WAV sizes would wrap, the file
// is RF64.
class FloatWavWriter {
public:
    ~FloatWavWriter();
    bool open(const std::string& path, double rate, int channels, std::string& error);
    bool write(const float* interleaved, long frames);
    bool commit(std::string& error);

private:
    std::string target;
    std::string temp;
    SNDFILE* file = nullptr;
    bool failed = false;
};

// The whole of a mono or stereo file; false with a one-line error otherwise.
bool readAudioFile(const std::string& path, Audio& audio, std::string& error);

// The whole of audio as 32-bit float WAV, through a temporary file.
bool writeFloatWav(const std::string& path, const Audio& audio, std::string& error);

}
