/*
 * Checks that ReadOnlyFile opens regular files alone and that a read gives the whole range or
 * fails. The cases work on files in a TempFolder, removed when the test ends. Device paths are
 * tried per platform: reserved names on Windows, elsewhere a FIFO whose inotify watch tells a
 * refusal before opening from one after it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_open.h"
#include "support/temp_home.h"

#if !defined(_WIN32)
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

struct TempFolder {
    fs::path path = pvbtest::makeTempFolder("pvb-open-");
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST(ReadOnlyFile, OpensRegularFilesOnlyAndReadsExactly) {
    TempFolder folder;
    const fs::path file = folder.path / "five.bin";
    std::ofstream(file, std::ios::binary) << "12345";
    fs::create_directory(folder.path / "sub");

    const PellionVB::ReadOnlyFile five(file.string());
    ASSERT_TRUE(five.isOpen());
    EXPECT_EQ(five.size(), 5u);
    uint8_t bytes[3] = {};
    EXPECT_TRUE(five.readAt(2, bytes, 3));
    EXPECT_EQ(std::string(bytes, bytes + 3), "345");
    // Bytes 3 to 5 are asked for and the last one is byte 4: a range that runs past the end fails
    // as a whole.
    EXPECT_FALSE(five.readAt(3, bytes, 3));

    for (const fs::path& refused : {folder.path / "sub", folder.path / "missing"}) {
        SCOPED_TRACE(refused.string());
        const PellionVB::ReadOnlyFile file(refused.string());
        EXPECT_FALSE(file.isOpen());
        EXPECT_FALSE(file.readAt(0, bytes, 1));
    }
}

#if defined(_WIN32)
TEST(ReadOnlyFile, RefusesDeviceNames) {
    for (const char* path : {"NUL", "CON", "COM1", "\\\\.\\NUL", "\\\\.\\PhysicalDrive0",
                             "\\\\?\\GLOBALROOT\\Device\\Null"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(PellionVB::ReadOnlyFile(path).isOpen());
    }
}
#else
// A FIFO stands in for a device node: the inotify watch sees every open of it, and none may happen.
TEST(ReadOnlyFile, RefusesFifosAndDevicesWithoutOpeningThem) {
    TempFolder folder;
    const fs::path fifo = folder.path / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, folder.path / "link.wav");

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch has to exist before the first attempt, since inotify reports only later events. It
    // sits on the FIFO's inode, so an open through link.wav would show up too.
    ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    for (const fs::path& path : {fifo, folder.path / "link.wav"}) {
        SCOPED_TRACE(path.string());
        EXPECT_FALSE(PellionVB::ReadOnlyFile(path.string()).isOpen());
    }
    alignas(inotify_event) char events[4096];
    // With IN_NONBLOCK an empty event queue makes read return -1 at once instead of waiting; a
    // positive count would mean an open took place.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the FIFO was opened";
    ::close(watch);

    EXPECT_FALSE(PellionVB::ReadOnlyFile("/dev/null").isOpen());
    EXPECT_FALSE(PellionVB::ReadOnlyFile("/dev/zero").isOpen());
}
#endif

}
