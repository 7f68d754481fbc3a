// Saves over files whose date, size or inode number does not fit in 32 bits: ordinary files
// (one touched to 2040, a large one, any on a large XFS), which a build with glibc's 32-bit
// forms of these types could not even look at (EOVERFLOW). What the test itself learns of the
// files it learns through statx, whose fields are 64 bits in any build, so that such a build
// fails here on the save's error, not on the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "core/composer.h"
#include "core/editor.h"
#include "core/sheet_file.h"
#include "tests/file_snapshot.h"
#include "tests/mounted_file_system.h"
#include "tests/scratch_dir.h"

namespace korvelin {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::runQuietly;

constexpr std::uint64_t Beyond32Bits = std::uint64_t{1} << 32;
// 2040-01-01 00:00:00 UTC, as `touch -d 2040-01-01` gives it in UTC.
constexpr std::int64_t In2040 = 2208988800;

std::optional<struct statx> statusOf(const fs::path& path) {
    struct statx status = {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) != 0) {
        return std::nullopt;
    }
    return status;
}

TStyleSheet wideSheet() {
    TStyleEditor editor({"A", "B", "Tahoma"});
    TStyleSheet sheet;
    ResetEditor(editor);
    for (int n = 1; n <= 5; ++n) {
        SetPropertyChecked(editor, n, true);
    }
    editor.setClassText(".широкий");
    AddStyle(editor, sheet);
    return sheet;
}

// Which way the save is to take over the file: a copy renamed over it, or, where the file has
// a second link, a write in place (the file keeps its inode, and its date until written).
enum class TWay { wyRenamed, wyInPlace };

class SaveBeyond32Bits : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        dir_ = scratch_.path();
    }

    // An old file of a few lines at dir/style.css, with a second link where it is to be
    // written in place.
    static void makeOldFile(const fs::path& dir, TWay way) {
        std::ofstream(dir / "style.css", std::ios::binary) << "old text\r\nthat must go\r\n";
        if (way == TWay::wyInPlace) {
            fs::create_hard_link(dir / "style.css", dir / "other-name.css");
        }
    }

    // Saves over dir/style.css and checks that the new text is there, in a new inode or the
    // same one as the way asks.
    static void saveOver(const fs::path& dir, TWay way) {
        const std::optional<struct statx> before = statusOf(dir / "style.css");
        ASSERT_TRUE(before);
        const TStyleSheet sheet = wideSheet();
        try {
            SaveStyleSheet(sheet, (dir / "style").string(), "CP1251");
        } catch (const TSaveError& error) {
            FAIL() << error.what() << ": " << std::strerror(error.error());
        }
        const std::string expected = EncodeSheet(sheet.lines(), "CP1251");
        EXPECT_EQ(readBytes(dir / "style.css"), expected);
        const std::optional<struct statx> after = statusOf(dir / "style.css");
        ASSERT_TRUE(after);
        if (way == TWay::wyInPlace) {
            EXPECT_EQ(after->stx_ino, before->stx_ino) << "not written in place";
            EXPECT_EQ(readBytes(dir / "other-name.css"), expected);
        } else {
            EXPECT_NE(after->stx_ino, before->stx_ino) << "not replaced by a copy";
        }
    }

    testing::TScratchDir scratch_{"korvelin-wide"};
    fs::path dir_;
};

TEST_F(SaveBeyond32Bits, OverAFileDatedAfter2038) {
    for (const TWay way : {TWay::wyRenamed, TWay::wyInPlace}) {
        SCOPED_TRACE(way == TWay::wyRenamed ? "renamed over" : "written in place");
        const fs::path dir = dir_ / (way == TWay::wyRenamed ? "renamed" : "in-place");
        fs::create_directory(dir);
        makeOldFile(dir, way);
        // As the user did: with the program, so that the test sets the date in any build.
        ASSERT_EQ(
            runQuietly({"touch", "-d", "2040-01-01 00:00:00 UTC", (dir / "style.css").string()}),
            "");
        const std::optional<struct statx> dated = statusOf(dir / "style.css");
        ASSERT_TRUE(dated);
        ASSERT_EQ(dated->stx_mtime.tv_sec, In2040);
        saveOver(dir, way);
    }
}

// A copy renamed over it: a write in place would read all of it aside first.
TEST_F(SaveBeyond32Bits, OverAFileLargerThan4GiB) {
    makeOldFile(dir_, TWay::wyRenamed);
    ASSERT_EQ(runQuietly({"truncate", "--size=5G", (dir_ / "style.css").string()}), "");
    const std::optional<struct statx> large = statusOf(dir_ / "style.css");
    ASSERT_TRUE(large);
    ASSERT_EQ(large->stx_size, std::uint64_t{5} << 30);
    saveOver(dir_, TWay::wyRenamed);
}

// A file written in place has its old text read aside first, to be put back should the save
// fail; where that is more than the process can hold, it is not written at all.
TEST_F(SaveBeyond32Bits, OverALinkedFileTooLargeToHoldAside) {
    if (sizeof(std::size_t) >= 8) {
        GTEST_SKIP() << "a 64-bit process can hold 5 GiB aside: the refusal is for 32-bit "
                        "machines (scripts/test-arch.sh builds for i386)";
    }
    makeOldFile(dir_, TWay::wyInPlace);
    const std::string old = readBytes(dir_ / "style.css");
    ASSERT_EQ(runQuietly({"truncate", "--size=5G", (dir_ / "style.css").string()}), "");
    const std::optional<struct statx> before = statusOf(dir_ / "style.css");
    ASSERT_TRUE(before);
    try {
        SaveStyleSheet(wideSheet(), (dir_ / "style").string(), "CP1251");
        ADD_FAILURE() << "saved over a file it could not have put back";
    } catch (const TSaveError& error) {
        EXPECT_STREQ(error.what(), "Stream write error");
        EXPECT_EQ(error.error(), EFBIG) << std::strerror(error.error());
    }
    const std::optional<struct statx> after = statusOf(dir_ / "style.css");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->stx_ino, before->stx_ino);
    EXPECT_EQ(after->stx_size, std::uint64_t{5} << 30);
    std::ifstream in(dir_ / "style.css", std::ios::binary);
    std::string start(old.size(), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    EXPECT_EQ(start, old);
}

// XFS numbers an inode after where it lies: the group's number, then its block in the group,
// each field as wide as the largest value it can take rounded up to a power of two, so the
// numbers of a large file system pass 2^32 about a terabyte in (at 512 bytes an inode). The
// image is sparse, and its groups are one block more than 256 GiB each, so that the block
// field is a bit wider than they need: the fifth group's numbers begin at 4 << 30, 2^32. New
// folders go to the groups in turn (inode64, the default), and a file to its folder's group.
TEST_F(SaveBeyond32Bits, OverAFileNumberedPast32BitsOnXfs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make and mount an XFS file system on a loop device";
    }
    constexpr std::uint64_t GroupBytes = (std::uint64_t{256} << 30) + 4096;
    const fs::path mount = dir_ / "xfs";
    fs::create_directory(mount);
    testing::TMountedFileSystem xfs;
    std::string reason;
    if (!xfs.mount("xfs", mount, 0, 0, reason,
                   {"-K", "-d", "agsize=" + std::to_string(GroupBytes), "-l", "size=64m"},
                   4 * GroupBytes + (std::uint64_t{1} << 30))) {
        // mkfs.xfs refusing these options is a fault of the test; a missing tool, a file
        // system that holds no sparse terabyte or no loop device is the machine's.
        ASSERT_NE(reason.rfind("mkfs.xfs: ", 0), 0u) << reason;
        GTEST_SKIP() << reason;
    }

    // A file goes to its folder's group: a folder of its own for each way, numbered past 2^32.
    int folders = 0;
    const auto highFolder = [&]() -> std::optional<fs::path> {
        while (folders < 16) {
            const fs::path folder = mount / ("folder" + std::to_string(folders++));
            fs::create_directory(folder);
            const std::optional<struct statx> status = statusOf(folder);
            if (status && status->stx_ino >= Beyond32Bits) {
                return folder;
            }
        }
        return std::nullopt;
    };
    for (const TWay way : {TWay::wyRenamed, TWay::wyInPlace}) {
        SCOPED_TRACE(way == TWay::wyRenamed ? "renamed over" : "written in place");
        const std::optional<fs::path> dir = highFolder();
        ASSERT_TRUE(dir) << "no folder of the image was numbered past 2^32";
        makeOldFile(*dir, way);
        const std::optional<struct statx> numbered = statusOf(*dir / "style.css");
        ASSERT_TRUE(numbered);
        ASSERT_GE(numbered->stx_ino, Beyond32Bits);
        saveOver(*dir, way);
        // The copy that replaced it is numbered past 2^32 too.
        const std::optional<struct statx> saved = statusOf(*dir / "style.css");
        ASSERT_TRUE(saved);
        EXPECT_GE(saved->stx_ino, Beyond32Bits);
    }
}

}  // namespace
}  // namespace korvelin
