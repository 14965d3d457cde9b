// Open-file dialogs shown by the browser host registered for a window.
#include "platform/dialog_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_dialog.h"
#include "support/temp_home.h"

namespace {

using PellionVB::ImpulseFileDialogOptions;

// The addresses of these two variables serve as distinct window handles; their values are not
// used.
int windowA = 0;
int windowB = 0;

TEST(DialogHost, EachWindowGetsItsOwnRunnerUntilUnregistered) {
    const ImpulseFileDialogOptions options{"Title", "/folder", {{"Name", "*.x"}}};
    std::vector<std::string> seen;
    // Makes a runner that logs the options it was given and returns a fixed answer. The answer is
    // copied into the runner, but the log is held by reference, so the runners are unregistered
    // before the test ends.
    const auto runner = [&seen](std::string answer) {
        return [&seen, answer](const ImpulseFileDialogOptions& o) {
            seen.push_back(o.title + "|" + o.initialFolder + "|" + o.filters.at(0).pattern);
            return answer;
        };
    };

    // An empty string is the result when no runner exists, the same as for a cancelled dialog.
    EXPECT_EQ(PellionVB::runDialogHost(&windowA, options), "") << "no runner yet";
    // Had this registration been kept, the next call would return its text and also add an entry
    // to the log.
    PellionVB::registerDialogHost(nullptr, runner("from no window"));
    EXPECT_EQ(PellionVB::runDialogHost(nullptr, options), "") << "a null window registers nothing";

    PellionVB::registerDialogHost(&windowA, runner("/a.wav"));
    PellionVB::registerDialogHost(&windowB, runner("/b.wav"));
    EXPECT_EQ(PellionVB::runDialogHost(&windowA, options), "/a.wav");
    EXPECT_EQ(PellionVB::runDialogHost(&windowB, options), "/b.wav");
    // Both entries are equal since both windows got the same options; the calls without a runner
    // left no trace.
    EXPECT_EQ(seen, (std::vector<std::string>{"Title|/folder|*.x", "Title|/folder|*.x"}));

    PellionVB::unregisterDialogHost(&windowA);
    EXPECT_EQ(PellionVB::runDialogHost(&windowA, options), "");
    EXPECT_EQ(PellionVB::runDialogHost(&windowB, options), "/b.wav") << "the other window keeps its runner";
    PellionVB::unregisterDialogHost(&windowB);
    // Two entries from the first round and one from the second call for window B; the call for the
    // unregistered window A added none.
    EXPECT_EQ(seen.size(), 3u);
}

#if !defined(_WIN32)
// On Linux the impulse dialog is the registered host's, with the impulse dialog's options.
TEST(DialogHost, ImpulseDialogGoesToTheWindowsHost) {
    pvbtest::TempHome home;
    ImpulseFileDialogOptions received;
    // Keeps a copy of the options for the checks below and answers as if a file had been chosen.
    PellionVB::registerDialogHost(&windowA, [&received](const ImpulseFileDialogOptions& o) {
        received = o;
        return std::string("/irs/hall.wav");
    });
    EXPECT_EQ(PellionVB::showImpulseFileDialog(&windowA), "/irs/hall.wav");
    EXPECT_EQ(received.title, "Load an impulse response (PellionVB Convolution)");
    EXPECT_EQ(received.initialFolder, PellionVB::impulseFolderPath());
    EXPECT_EQ(received.filters.size(), 2u);
    EXPECT_EQ(PellionVB::showImpulseFileDialog(&windowB), "") << "no host for this window: cancelled";
    // Must come before the end of the test, since the registered callback writes to a local
    // variable.
    PellionVB::unregisterDialogHost(&windowA);
    EXPECT_EQ(PellionVB::showImpulseFileDialog(&windowA), "");
}
#endif

}
