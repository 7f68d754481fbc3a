// Saves that meet other programs at work on the same file: another save, a program reading a
// FIFO put under the name, one swapping a FIFO in while saves run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/sheet_file.h"
#include "tests/child_process.h"
#include "tests/fifo_reader.h"
#include "tests/file_snapshot.h"
#include "tests/save_support.h"
#include "tests/scratch_dir.h"

namespace korvelin {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::readBytes;
using testing::sheetOf;

// Files of a test in a directory of their own, removed afterwards.
class SaveRacingOtherPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        dir_ = scratch_.path();
    }
    // Moves the test's files to where saves are quickest, so that many meet what races them.
    void moveToQuickest() {
        quick_.emplace("korvelin-race", testing::QuickScratchParent());
        ASSERT_FALSE(quick_->path().empty());
        dir_ = quick_->path();
    }
    testing::TScratchDir scratch_{"korvelin-race"};
    std::optional<testing::TScratchDir> quick_;
    fs::path dir_;
};

// Saves of the same file at once, as from two windows, each leave one whole sheet, also where
// the file is written in place (it has a second link).
TEST_F(SaveRacingOtherPrograms, TwoSavesAtOnceNeverMix) {
    ASSERT_NO_FATAL_FAILURE(moveToQuickest());
    const fs::path file = dir_ / "style.css";
    std::ofstream(file) << "old";
    fs::create_hard_link(file, dir_ / "other.css");
    const TStyleSheet sheets[] = {sheetOf(30), sheetOf(3)};
    const std::string chosen = (dir_ / "style").string();
    for (int round = 0; round < 200; ++round) {
        int start[2];
        ASSERT_EQ(::pipe2(start, O_CLOEXEC), 0);
        std::optional<testing::TChildProcess> savers[2];
        for (int saver = 0; saver < 2; ++saver) {
            savers[saver].emplace([&, saver]() -> std::string {
                char go;
                [[maybe_unused]] const ssize_t ignored = ::read(start[0], &go, 1);
                SaveStyleSheet(sheets[saver], chosen, "CP1252");
                return "saved";
            });
        }
        const bool started = ::write(start[1], "gg", 2) == 2;
        ::close(start[0]);
        ::close(start[1]);
        ASSERT_TRUE(started);
        for (std::optional<testing::TChildProcess>& saver : savers) {
            ASSERT_EQ(saver->wait(std::chrono::seconds(30)), "saved") << "round " << round;
        }
        const std::string bytes = readBytes(file);
        ASSERT_TRUE(bytes == fileBytes(sheets[0]) || bytes == fileBytes(sheets[1]))
            << "round " << round << " left " << bytes.size() << " bytes of mixed sheets";
    }
}

// A save that waited for another to finish saves into the file that other save put under the
// name, not into the one it replaced.
TEST_F(SaveRacingOtherPrograms, ASaveThatWaitedWritesTheFileNowNamed) {
    const fs::path file = dir_ / "style.css";
    std::ofstream(file) << "old";
    const int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const int opens = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(opens, file.c_str(), IN_OPEN), 0);

    const TStyleSheet sheet = sheetOf(3);
    testing::TChildProcess saver([&]() -> std::string {
        ::close(held);  // the lock is the other save's, not this one's
        SaveStyleSheet(sheet, (dir_ / "style").string(), "CP1252");
        return "saved";
    });
    pollfd opened{opens, POLLIN, 0};
    EXPECT_EQ(::poll(&opened, 1, 10000), 1) << "the save never opened the file";
    // The other save puts its file under the name, and finishes.
    std::ofstream(dir_ / "other") << "the other save's sheet";
    fs::rename(dir_ / "other", file);
    ::close(held);
    ::close(opens);
    EXPECT_EQ(saver.wait(std::chrono::seconds(30)), "saved");
    EXPECT_EQ(readBytes(file), fileBytes(sheet));
}

// A FIFO under the name is never opened by a save: a program waiting to read it goes on
// waiting, and reads what is written to it later.
TEST_F(SaveRacingOtherPrograms, AFifoUnderTheNameIsLeftToItsPrograms) {
    const fs::path fifo = dir_ / "style.css";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    testing::TFifoReader reader(fifo);
    ASSERT_TRUE(reader.cameToWait());

    EXPECT_THROW(SaveStyleSheet(sheetOf(1), (dir_ / "style").string(), "CP1252"), TSaveError);
    EXPECT_TRUE(reader.waitsInOpen()) << "the save opened the FIFO, and its reader met a writer";
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0) << "the reader is gone";
    ASSERT_EQ(::write(writer, "message", 7), 7);
    ::close(writer);
    EXPECT_EQ(reader.heard(), "message");
}

// A FIFO swapped in for the file while saves run makes them fail, never wait for a reader.
// On a memory file system where one is at hand, so that saves are quick and many meet a swap.
TEST_F(SaveRacingOtherPrograms, FifoSwappedInNeverFreezesTheSave) {
    ASSERT_NO_FATAL_FAILURE(moveToQuickest());
    const TStyleSheet sheet;  // empty, so that as many saves as possible meet a swap
    std::ofstream(dir_ / "style.css") << "old";
    ASSERT_EQ(::mkfifo((dir_ / "swap").c_str(), 0644), 0);
    // Thousands of "." in the path widen every gap between looking a name up and opening it.
    std::string dots;
    for (int i = 0; i < 1900; ++i) {
        dots += "./";
    }
    const std::string chosen = (dir_ / (dots + "style")).string();

    testing::TChildProcess child([&]() -> std::string {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (std::chrono::steady_clock::now() < end) {
            try {
                SaveStyleSheet(sheet, chosen, "CP1252");
            } catch (const TSaveError& error) {
                // Found the FIFO under the name, or lost every race to the swaps and gave up:
                // both are answers; anything else is a fault.
                const bool foundTheFifo = error.what() == "Cannot create file " + chosen + ".css";
                const bool gaveUp =
                    error.what() == std::string("Stream write error") && error.error() == ESTALE;
                if (!foundTheFifo && !gaveUp) {
                    return error.what() + std::string(": ") + std::strerror(error.error());
                }
            }
        }
        return "done";
    });
    ASSERT_TRUE(child.started());
    const fs::path style = dir_ / "style.css";
    const fs::path swap = dir_ / "swap";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!child.done() && std::chrono::steady_clock::now() < deadline) {
        ::renameat2(AT_FDCWD, style.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
        struct stat first = {}, second = {};
        if (::lstat(style.c_str(), &first) == 0 && ::lstat(swap.c_str(), &second) == 0 &&
            !S_ISFIFO(first.st_mode) && !S_ISFIFO(second.st_mode)) {
            // A save replaced the FIFO by name; bring it back.
            ::unlink(swap.c_str());
            ::mkfifo(swap.c_str(), 0644);
        }
    }
    // A child that has begun to answer has ended its saves: a moment to finish the answer.
    const std::optional<std::string> said =
        child.wait(child.done() ? std::chrono::seconds(5) : std::chrono::seconds(0));
    ASSERT_TRUE(said.has_value()) << "a save waited for a reader of the FIFO";
    EXPECT_EQ(*said, "done");
}

}  // namespace
}  // namespace korvelin
