// pellionvb-render run as a subprocess, as a user runs it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/parameter_table.h"
#include "plugin/state_format.h"
#include "plugin/text_preset.h"
#include "tools/render/audio_files.h"
#include "tools/render/test_signals.h"

using namespace pvbrender;

namespace {

const std::string kRender = PVB_RENDER;
const std::string kBundle = PVB_BUNDLE;

// What a run leaves behind: its exit status, or -1 if the command did not exit normally, and
// everything it wrote to stderr.
struct Result {
    int status = -1;
    std::string err;
};

// Wraps an argument in single quotes for the shell. Only a single quote needs special care inside
// them: it closes the quoting, adds an escaped quote and opens it again, so it's becomes
// 'it'\''s'. Other characters, line feeds included, pass unchanged.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Builds one shell command, waits for it and returns its exit status with the captured stderr.
// Tests that look for the status line of a successful load pass quiet as false, so that --quiet is
// left out.
Result run(const std::vector<std::string>& args, bool quiet = true) {
    // Tests run in parallel processes: each call gets its own stderr file.
    static int calls = 0;
    // The process id keeps parallel test processes apart, and the counter keeps the calls within
    // one process apart.
    const std::string errFile = ::testing::TempDir() + "render_cli_stderr_" + std::to_string(getpid()) + "_" +
                                std::to_string(++calls) + ".txt";
    // A command that hangs fails its case (status 124) instead of the whole suite.
    std::string cmd = "timeout -k 5 120 " + quote(kRender) + (quiet ? " --quiet" : "");
    for (const std::string& a : args) {
        cmd += ' ';
        cmd += quote(a);
    }
    cmd += " 2>";
    cmd += quote(errFile);
    int raw = std::system(cmd.c_str());
    Result r;
    // std::system returns a wait status, not the exit code. Anything but a normal exit becomes -1,
    // which matches neither the 0 nor the 2 that the tests expect.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errFile);
    std::stringstream ss;
    ss << in.rdbuf();
    r.err = ss.str();
    std::remove(errFile.c_str());
    return r;
}

// The process id keeps parallel test processes from sharing files. Within one process the same
// name gives the same path, so a test can name a file in a table and create it afterwards.
std::string temp(const std::string& name) {
    return ::testing::TempDir() + "render_cli_" + std::to_string(getpid()) + "_" + name;
}

bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

// Sums the squares of the samples from a given frame to the end. The factor of 2 assumes
// interleaved stereo, so it suits the rendered output and not a mono input.
double energy(const Audio& a, std::size_t fromFrame) {
    double e = 0;
    for (std::size_t i = fromFrame * 2; i < a.samples.size(); ++i) e += double(a.samples[i]) * a.samples[i];
    return e;
}

}

// Runs each algorithm twice, once on a generated impulse and once on a file, to show that both
// input paths reach the same renderer. The two use different rates, so an output written at a
// fixed rate would fail one of them.
TEST(RenderCommand, RendersEveryAlgorithmFromGeneratedAndFileInputs) {
    Audio noiseFile = generateSignal(SignalKind::NoiseBursts, 0, 0.5, 44100);
    const std::string noisePath = temp("noise.wav");
    std::string error;
    ASSERT_TRUE(writeFloatWav(noisePath, noiseFile, error)) << error;

    const char* algorithms[] = {"Plate", "Room", "Hall", "Chamber", "Spring", "Shimmer", "Gated", "Convolution"};
    for (const char* algorithm : algorithms) {
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(std::string(algorithm) + (fromFile ? " from a file" : " from a generated impulse"));
            const std::string out = temp("out.wav");
            std::vector<std::string> args = {"--bundle", kBundle, "--set", std::string("Algorithm=") + algorithm,
                                             "--tail", "1"};
            // A response is selected explicitly for Convolution, so the result does not depend on
            // which one would be used without a selection.
            if (std::string(algorithm) == "Convolution") args.insert(args.end(), {"--impulse", "builtin:2"});
            if (fromFile) {
                args.insert(args.end(), {noisePath, out});
            } else {
                args.insert(args.end(), {"--generate", "impulse", "--seconds", "0.25", "--rate", "48000", out});
            }
            Result r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            Audio a;
            ASSERT_TRUE(readAudioFile(out, a, error)) << error;
            EXPECT_EQ(a.channels, 2);
            const double rate = fromFile ? 44100 : 48000;
            EXPECT_EQ(a.rate, rate);
            // The length is the input plus one second of tail: 0.5 s at 44100 Hz gives 22050 +
            // 44100 = 66150 frames, and 0.25 s at 48000 Hz gives 12000 + 48000 = 60000.
            EXPECT_EQ(a.frames(), static_cast<std::size_t>(std::llround((fromFile ? 0.5 : 0.25) * rate + rate)));
            for (float s : a.samples) ASSERT_TRUE(std::isfinite(s));
            // A silent file would pass all the checks above; this one needs some signal.
            EXPECT_GT(energy(a, 0), 1e-4);
            std::remove(out.c_str());
        }
    }
    std::remove(noisePath.c_str());
}

TEST(RenderCommand, SetsParametersByTitleInPlainUnits) {
    // Mix 0 passes the input through, scaled by the output level.
    const std::string in = temp("in.wav");
    // A mono signal: the checks below index it by frame and compare it with both channels of the
    // output.
    Audio input = generateSignal(SignalKind::Sine, 440, 0.1, 48000);
    std::string error;
    ASSERT_TRUE(writeFloatWav(in, input, error));
    struct Case {
        std::vector<std::string> sets;
        double gain;
    };
    // Between them the cases show that a title matches in any case, that a unit after the number
    // is accepted, and that lists and switches take their text. An output of -6 dB is a gain of
    // about 0.501. The last case has Freeze on, which must not leak into the output at a mix of 0.
    const Case cases[] = {
        {{"Mix=0"}, 1.0},
        {{"Mix=0 %", "Output=-6"}, std::pow(10.0, -6.0 / 20.0)},
        {{"mix=0", "Algorithm=Spring", "Freeze=on"}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sets.front());
        const std::string out = temp("set.wav");
        // No tail, so the output has as many frames as the input and can be compared frame by
        // frame.
        std::vector<std::string> args = {"--bundle", kBundle, "--tail", "0"};
        for (const std::string& s : c.sets) args.insert(args.end(), {"--set", s});
        args.insert(args.end(), {in, out});
        Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Audio a;
        ASSERT_TRUE(readAudioFile(out, a, error)) << error;
        ASSERT_EQ(a.frames(), input.frames());
        for (std::size_t i = 0; i < input.frames(); ++i) {
            // Sample i is compared with sample i, so any added delay fails as surely as a wrong
            // gain.
            ASSERT_NEAR(a.samples[2 * i], input.samples[i] * c.gain, 1e-6) << i;
            ASSERT_NEAR(a.samples[2 * i + 1], input.samples[i] * c.gain, 1e-6) << i;
        }
        std::remove(out.c_str());
    }
    std::remove(in.c_str());
}

// The mix of 0 comes from the preset alone, while its -12 dB output is overridden by the option.
// The gain must be about 0.501 for -6 dB; 0.251 would mean that the preset was applied last.
TEST(RenderCommand, AppliesATextPresetBeforeTheSetOptions) {
    const std::string in = temp("preset-in.wav"), out = temp("preset-out.wav"), preset = temp("dry.pellionvbpreset");
    Audio input = generateSignal(SignalKind::Sine, 220, 0.1, 48000);
    std::string error;
    ASSERT_TRUE(writeFloatWav(in, input, error));
    VbSettings dry;
    dry.mix = 0.0;
    dry.outputDb = -12.0;
    {
        // The inner block closes the file, so the whole preset is on disk before the command reads
        // it.
        std::ofstream file(preset);
        PellionVB::writeTextPreset(file, dry, nullptr);
    }
    Result r = run({"--bundle", kBundle, "--preset", preset, "--set", "Output=-6", "--tail", "0", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    Audio a;
    ASSERT_TRUE(readAudioFile(out, a, error)) << error;
    ASSERT_EQ(a.frames(), input.frames());
    const double gain = std::pow(10.0, -6.0 / 20.0);
    for (std::size_t i = 0; i < input.frames(); ++i) ASSERT_NEAR(a.samples[2 * i], input.samples[i] * gain, 1e-6) << i;

    // The WAV input serves as a file that exists and can be read but is not a preset.
    r = run({"--bundle", kBundle, "--preset", in, "--generate", "impulse", out + "2"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is not a PellionVB preset"), std::string::npos) << r.err;
    for (const std::string& f : {in, out, preset}) std::remove(f.c_str());
}

// The first run sets three parameters and saves the state, and the second gets them from the state
// alone. Both generate the same input, so a value lost on the way would change the samples.
TEST(RenderCommand, SavedStateRestoresTheSameRender) {
    const std::string state = temp("state.bin");
    const std::string a = temp("a.wav"), b = temp("b.wav");
    // No --tail is given, so the length depends on the decay. The half second of input and a tail
    // of more than 3.5 s exceed the 4 s, or 192000 frames, checked below.
    Result r = run({"--bundle", kBundle, "--set", "Algorithm=Chamber", "--set", "Decay=3.5", "--set", "Width=150",
                    "--save-state", state, "--generate", "noise-bursts", "--seconds", "0.5", a});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"--bundle", kBundle, "--state", state, "--generate", "noise-bursts", "--seconds", "0.5", b});
    ASSERT_EQ(r.status, 0) << r.err;
    Audio first, second;
    std::string error;
    ASSERT_TRUE(readAudioFile(a, first, error));
    ASSERT_TRUE(readAudioFile(b, second, error));
    // An exact comparison, with no tolerance: two separate processes must produce identical
    // samples.
    EXPECT_EQ(first.samples, second.samples);
    // The auto tail follows the 3.5 s decay.
    EXPECT_GT(first.frames(), static_cast<std::size_t>(48000 * 4));
    for (const std::string& f : {state, a, b}) std::remove(f.c_str());
}

// Each case must end with status 2, exactly one line on stderr that contains the expected part,
// and no output file. The wanted texts are fragments, so the rest of a message can change without
// breaking the test.
TEST(RenderCommand, BadInputGivesOneLineAndNoOutput) {
    const std::string out = temp("never.wav");
    const std::string notAudio = temp("not-audio.txt");
    std::ofstream(notAudio) << "hello";
    const std::string slowInput = temp("4000.wav"), fastInput = temp("400000.wav");
    // A FIFO without a writer (and a link to one) would block an ordinary open for ever; a state one byte too
    // long is refused by its size alone.
    const std::string fifo = temp("pipe.state"), fifoLink = temp("pipe-link.state"), oversized = temp("big.state");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link checks that the file type is judged by what the name leads to and not by the name
    // itself.
    ASSERT_EQ(::symlink(fifo.c_str(), fifoLink.c_str()), 0);
    std::ofstream(oversized, std::ios::binary).close();
    // Extends the empty file to 1048577 bytes, one more than the limit of 1048576, without writing
    // any data.
    ASSERT_EQ(::truncate(oversized.c_str(), 1048577), 0);
    std::string error;
    for (double rate : {4000.0, 400000.0}) {
        Audio a = generateSignal(SignalKind::Impulse, 0, 0.01, rate);
        // The rates lie on either side of the accepted 8000 to 384000 Hz, so the rate alone
        // decides which of the two files is written.
        ASSERT_TRUE(writeFloatWav(rate < 8000 ? slowInput : fastInput, a, error)) << error;
    }
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* errorPart;
    };
    // /dev/zero never reaches an end, so a reader that waited for one would run until the time
    // limit. The title with a line feed checks that text quoted from the command line cannot split
    // the message into two lines.
    const Case cases[] = {
        {"unknown title", {"--set", "Reverb Time=2", "--generate", "impulse", out}, "no parameter titled"},
        {"not a number", {"--set", "Decay=long", "--generate", "impulse", out}, "not a number"},
        {"out of range", {"--set", "Decay=25", "--generate", "impulse", out}, "outside"},
        {"list text not in the list", {"--set", "Algorithm=Cathedral", "--generate", "impulse", out}, "not one of"},
        {"missing input", {temp("missing.wav"), out}, "cannot read"},
        {"unreadable input", {notAudio, out}, "cannot read"},
        {"bundle that cannot load", {"--bundle", temp("nothing.vst3"), "--generate", "impulse", out}, "cannot load"},
        {"missing state file", {"--state", temp("nothing.state"), "--generate", "impulse", out}, "cannot read"},
        {"missing impulse file",
         {"--set", "Algorithm=Convolution", "--impulse", temp("nothing.wav"), "--generate", "impulse", out},
         "the file is missing"},
        {"no output", {"--generate", "impulse"}, "expected"},
        {"line feed in a title", {"--set", "Dec\nay=2", "--generate", "impulse", out}, "no parameter titled"},
        {"state naming a folder", {"--state", ::testing::TempDir(), "--generate", "impulse", out}, "cannot read the state"},
        {"endless state", {"--state", "/dev/zero", "--generate", "impulse", out}, "cannot read the state /dev/zero"},
        {"state one byte too long", {"--state", oversized, "--generate", "impulse", out},
         "is larger than 1048576 bytes"},
        {"FIFO state", {"--state", fifo, "--generate", "impulse", out}, "cannot read the state"},
        {"link to a FIFO state", {"--state", fifoLink, "--generate", "impulse", out}, "cannot read the state"},
        {"preset naming a folder", {"--preset", ::testing::TempDir(), "--generate", "impulse", out},
         "cannot read the preset"},
        {"endless preset", {"--preset", "/dev/zero", "--generate", "impulse", out}, "cannot read the preset /dev/zero"},
        {"preset one byte too long", {"--preset", oversized, "--generate", "impulse", out},
         "is larger than 1048576 bytes"},
        {"FIFO preset", {"--preset", fifo, "--generate", "impulse", out}, "cannot read the preset"},
        {"link to a FIFO preset", {"--preset", fifoLink, "--generate", "impulse", out}, "cannot read the preset"},
        {"input rate below 8000 Hz", {slowInput, out}, "not a sample rate from 8000 to 384000 Hz: 4000"},
        {"input rate above 384000 Hz", {fastInput, out}, "not a sample rate from 8000 to 384000 Hz: 400000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        // The case about the bundle brings its own --bundle option; the others get the real one in
        // front.
        if (std::string(c.name) != "bundle that cannot load") args.insert(args.begin(), {"--bundle", kBundle});
        Result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << r.err;
        // Guards the next check. On empty text find returns npos and size() - 1 wraps round to the
        // same value, so silence would pass as one line.
        ASSERT_FALSE(r.err.empty());
        // The first line feed must also be the last character, which means exactly one complete
        // line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_FALSE(fileExists(out));
    }
    for (const std::string& f : {notAudio, slowInput, fastInput, fifoLink, fifo, oversized}) std::remove(f.c_str());
}

TEST(RenderCommand, ImpulseSelectionReportsItsStatusBeforeRendering) {
    // A mono file with taps at 0 and 300 samples: the render must start on the first sample and keep the ratio.
    Audio taps;
    taps.rate = 48000;
    taps.channels = 1;
    // Only frames 0 and 300 are non-zero, so each tap can be found in the output at its own place.
    taps.samples.assign(1000, 0.0f);
    taps.samples[0] = 0.8f;
    taps.samples[300] = 0.4f;
    const std::string tapFile = temp("taps.wav");
    std::string error;
    ASSERT_TRUE(writeFloatWav(tapFile, taps, error)) << error;
    const std::string out = temp("impulse-out.wav");
    struct Case {
        const char* name;
        std::string impulse;
        int status;
        std::string errorPart;
    };
    // The status names the file without its folder. The 1000 samples last 0.021 s, but the text
    // says 0.01 s, which fits the 301 samples up to the last tap.
    const Case cases[] = {
        {"built-in", "builtin:2", 0, "impulse: loaded Concert Hall 2.4 s, 2 channels, 3.38 s\n"},
        {"file", tapFile, 0, "impulse: loaded " + tapFile.substr(tapFile.rfind('/') + 1) + ", 1 channel, 0.01 s\n"},
        {"missing file", temp("gone.wav"), 2, ": the file is missing (moved or deleted?)\n"},
        {"unreadable file", temp("not-audio.txt"), 2, ": not a WAV file\n"},
        {"built-in out of range", "builtin:9", 2, "builtin:0 to builtin:6"},
    };
    // The table above holds only the path; the file is created here, before the loop first uses
    // it.
    std::ofstream(temp("not-audio.txt")) << "hello";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No predelay and cuts set far apart keep the taps close to their shape in the file. The
        // final false leaves --quiet out, since the successful cases look for the status line.
        Result r = run({"--bundle", kBundle, "--impulse", c.impulse, "--set", "Algorithm=Convolution", "--set",
                        "Predelay=0", "--set", "Low Cut=10", "--set", "High Cut=22000", "--tail", "0.5",
                        "--generate", "impulse", "--seconds", "0.1", "--rate", "48000", out},
                       false);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << r.err;
        // The status line comes first, before the render's own report.
        EXPECT_EQ(r.err.rfind("impulse", 0), c.status == 0 ? 0u : std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            EXPECT_FALSE(fileExists(out));
            continue;
        }
        Audio a;
        ASSERT_TRUE(readAudioFile(out, a, error)) << error;
        // The checks below read as far as frame 300, so a shorter output has to stop the test
        // here.
        ASSERT_GT(a.frames(), 400u);
        EXPECT_GT(energy(a, 0), 1e-4);
        if (c.impulse == tapFile) {
            EXPECT_GT(std::fabs(a.samples[0]), 0.05f);
            // Dividing by the first sample cancels the overall level, which leaves the ratio of
            // the taps: 0.4 / 0.8 = 0.5. The index is doubled because the samples are interleaved,
            // and the next line does the same for the right channel.
            EXPECT_NEAR(a.samples[2 * 300] / a.samples[0], 0.5f, 0.02f);
            EXPECT_NEAR(a.samples[2 * 300 + 1] / a.samples[1], 0.5f, 0.02f);
            // Frame 150 lies between the taps, where the file holds zeros, so the output there
            // must stay below 1 % of the first tap.
            EXPECT_LT(std::fabs(a.samples[2 * 150]), 0.01f * std::fabs(a.samples[0]));
        }
        std::remove(out.c_str());
    }
    std::remove(tapFile.c_str());
    std::remove(temp("not-audio.txt").c_str());
}

// An impulse response named by a state or a preset is reported as --impulse reports it, and a failed load fails
// the render instead of rendering silence.
TEST(RenderCommand, StateAndPresetImpulsesReportTheirStatus) {
    const std::string out = temp("chosen-out.wav");
    const std::string missing = temp("gone.wav");
    PellionVB::ParameterValues values{};
    PellionVB::resetParametersToDefaults(values);
    PellionVB::setParameterValue(values, 100, 1.0);  // Convolution
    // A null selection writes a state that names no response. The path is returned so that a call
    // can create the file and name it in one expression, and the temporary stream is closed by
    // then.
    auto writeState = [&](const std::string& path, const VbDsp::ImpulseSelection* selection) {
        const auto bytes = PellionVB::writeProcessorState(values, selection);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    // Does the same for a text preset. The stream is closed when the lambda returns, before any
    // command reads the file.
    auto writePreset = [&](const std::string& path, const VbDsp::ImpulseSelection& selection) {
        VbSettings convolution;
        convolution.algorithm = VbDsp::kAlgorithmConvolution;
        std::ofstream file(path);
        PellionVB::writeTextPreset(file, convolution, &selection);
        return path;
    };
    // The first selection names a file that does not exist; the second is the built-in response
    // that --impulse builtin:2 also selects, so both report the same title.
    const VbDsp::ImpulseSelection gone{2, 0, missing}, builtin{1, 2, {}};
    const std::string missingState = writeState(temp("gone.state"), &gone);
    const std::string builtinState = writeState(temp("builtin.state"), &builtin);
    // The state asks for Convolution but names no response. The render must still load one, and
    // the case accepts any title.
    const std::string convolutionState = writeState(temp("convolution.state"), nullptr);
    const std::string missingPreset = writePreset(temp("gone.pellionvbpreset"), gone);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string errorPart;
    };
    // A failure names the state or preset as well as the reason, because the user did not type the
    // impulse path on the command line. In the last case the option replaces the state's missing
    // file, so the run must succeed.
    const Case cases[] = {
        {"state with a missing file", {"--state", missingState}, 2,
         "impulse of the state " + missingState + ": the file is missing (moved or deleted?)\n"},
        {"preset with a missing file", {"--preset", missingPreset}, 2,
         "impulse of the preset " + missingPreset + ": the file is missing (moved or deleted?)\n"},
        {"state with a built-in", {"--state", builtinState}, 0, "impulse: loaded Concert Hall 2.4 s, 2 channels"},
        {"state at Convolution without a response", {"--state", convolutionState}, 0, "impulse: loaded "},
        {"--impulse after the state wins", {"--state", missingState, "--impulse", "builtin:2"}, 0,
         "impulse: loaded Concert Hall 2.4 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--bundle", kBundle};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--tail", "0.1", "--generate", "impulse", "--seconds", "0.1", out});
        Result r = run(args, false);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << r.err;
        // The output exists exactly when the run succeeded, so a failed load must not leave even a
        // partial file.
        EXPECT_EQ(fileExists(out), c.status == 0);
        if (c.status != 0) {
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
        // Removed after each case, or the next one could find the output of this one.
        std::remove(out.c_str());
    }
    for (const std::string& f : {missingState, builtinState, convolutionState, missingPreset}) std::remove(f.c_str());
}

// Peak memory of one run, from the child's own resource usage.
long peakKilobytes(const std::vector<std::string>& args) {
    // The program is started directly and not through run(), so no quoting is needed and wait4
    // reports on the renderer without a shell or timeout in between.
    std::vector<std::string> all = {kRender, "--quiet"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of all, which must therefore stay unchanged until execv
    // has been called. The null pointer added next ends the list, as execv requires.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit leaves without running the exit handlers or flushing
        // the buffers that the child copied from the test process, and the status 127 makes the
        // parent return -1.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // The test for a failed fork comes first, because wait4 with a pid of -1 would wait for any
    // child. A signal or a non-zero status also gives -1, so a run that broke off early is not
    // measured.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    // Linux reports this figure in kilobytes, the unit the caller's limit is written in.
    return usage.ru_maxrss;
}

// INPUT streams to OUTPUT in blocks: memory does not grow with the file, which was held whole twice over.
TEST(RenderCommand, MemoryDoesNotGrowWithTheInput) {
    const std::string shortIn = temp("short.wav"), longIn = temp("long.wav"), out = temp("long-out.wav");
    std::string error;
    ASSERT_TRUE(writeFloatWav(shortIn, generateSignal(SignalKind::NoiseBursts, 0, 1, 8000), error)) << error;
    ASSERT_TRUE(writeFloatWav(longIn, generateSignal(SignalKind::NoiseBursts, 0, 2000, 8000), error)) << error;
    // One second of input measures what the program and the plug-in need in any case. Only the
    // growth from there to 2000 s is judged, which keeps the limit independent of that base.
    const long small = peakKilobytes({"--bundle", kBundle, "--tail", "0", shortIn, out});
    const long large = peakKilobytes({"--bundle", kBundle, "--tail", "0", longIn, out});
    // Both must be positive, since -1 marks a failed run: a large run that failed would otherwise
    // give a negative growth and pass.
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    Audio rendered;
    ASSERT_TRUE(readAudioFile(out, rendered, error)) << error;
    // Both runs write to the same path and the long one comes last, so this reads its result. All
    // 16000000 frames must be there; otherwise low memory use could simply mean that the render
    // stopped early.
    EXPECT_EQ(rendered.frames(), 2000u * 8000u);
    // The input alone is 64 MB as floats, the output twice that.
    EXPECT_LT(large - small, 16 * 1024) << small << " KB for 1 s, " << large << " KB for 2000 s";
    for (const std::string& f : {shortIn, longIn, out}) std::remove(f.c_str());
}
