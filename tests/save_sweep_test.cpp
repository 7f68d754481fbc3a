// Every system call of a save, failed in turn. Each path a save can take is run once to count
// its calls, then once per call with that call failing (EIO, ENOSPC, EDQUOT, EINTR) and, where
// the promise is the old file or the new one whole, with the process killed at that call. After
// each run the files must be exactly as before when the save failed, and hold the new text,
// with nothing else changed, when it succeeded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "core/safe_file.h"
#include "tests/child_process.h"
#include "tests/fifo_reader.h"
#include "tests/file_snapshot.h"
#include "tests/save_support.h"
#include "tests/scratch_dir.h"
#include "tests/syscall_faults.h"

namespace korvelin {
namespace {

namespace fs = std::filesystem;
using testing::differences;
using testing::readBytes;
using testing::snapshot;
using testing::TSnapshot;

using testing::SaverUmask;

// A few pages of text, as a sheet of some hundred rules is.
const std::string NewText = [] {
    std::string text;
    for (int line = 0; text.size() < 3 * 4096; ++line) {
        text += ".rule" + std::to_string(line) + " {\r\n   color:0000FF;\r\n}\r\n";
    }
    return text;
}();

struct TPath {
    const char* name;
    std::function<void(const fs::path& dir)> arrange;
    const char* target;     // relative to the directory
    const char* written;    // the file that takes the new text
    TReplaceMethod method;  // taken when nothing fails
    TFaultPlan emulation;   // what the file system lacks
    bool killLeavesOldOrNew;
};

void PrintTo(const TPath& path, std::ostream* out) {
    *out << path.name;
}

// The old file, with an attribute a rename must carry over where the file system keeps it.
void makeFile(const fs::path& file, std::size_t size) {
    ASSERT_TRUE(testing::makeFile(file, size, 0644));
    ::setxattr(file.c_str(), "user.origin", "kept", 4, 0);
}

// Inode flags set as chattr does, which the rename must carry over too.
void setFlags(const fs::path& file, int flags) {
    ASSERT_TRUE(testing::setFlags(file, flags))
        << "the file system keeps no such flag: " << std::strerror(errno);
}

void makeLinked(const fs::path& dir) {
    makeFile(dir / "style.css", 5000);
    fs::create_hard_link(dir / "style.css", dir / "other.css");
}

// File systems the paths are taken on, as the plans emulate them.
TFaultPlan withoutUnnamedFiles() {
    TFaultPlan plan{};
    plan.withoutTmpfile = 1;
    return plan;
}

TFaultPlan withoutFallocate() {
    TFaultPlan plan{};
    plan.withoutFallocate = 1;
    return plan;
}

TFaultPlan withoutProc() {
    TFaultPlan plan{};
    plan.withoutProc = 1;
    return plan;
}

TFaultPlan withoutNoReplace() {
    TFaultPlan plan{};
    plan.withoutTmpfile = 1;
    plan.withoutNoReplace = 1;
    return plan;
}

// A directory the saver may not add to, on a file system without unnamed files.
TFaultPlan noCopyBeside() {
    TFaultPlan plan{};
    plan.withoutTmpfile = 1;
    plan.refused = "openat";
    plan.refusedWith = EACCES;
    return plan;
}

// A directory full to the last name: no unnamed copy can be given one.
TFaultPlan noNameBeside() {
    TFaultPlan plan{};
    plan.refused = "linkat";
    plan.refusedWith = ENOSPC;
    return plan;
}

TFaultPlan withoutLocks() {
    TFaultPlan plan{};
    plan.withoutLocks = 1;
    return plan;
}

// A system that does not implement the calls reading inode flags, as qemu's user-mode
// emulation answers some of them: a file with no flags to copy.
TFaultPlan withoutFlagCalls() {
    TFaultPlan plan{};
    plan.refused = "ioctl";
    plan.refusedWith = ENOSYS;
    return plan;
}

const TPath Paths[] = {
    {"NewFile",
     [](const fs::path&) {},
     "style.css",
     "style.css",
     TReplaceMethod::rmCreated,
     {},
     true},
    {"NewFileWithoutUnnamedFiles", [](const fs::path&) {}, "style.css", "style.css",
     TReplaceMethod::rmCreated, withoutUnnamedFiles(), true},
    {"Renamed",
     [](const fs::path& dir) { makeFile(dir / "style.css", 5000); },
     "style.css",
     "style.css",
     TReplaceMethod::rmRenamed,
     {},
     true},
    {"RenamedWithoutUnnamedFiles", [](const fs::path& dir) { makeFile(dir / "style.css", 5000); },
     "style.css", "style.css", TReplaceMethod::rmRenamed, withoutUnnamedFiles(), true},
    {"RenamedInAnotherGroup",
     [](const fs::path& dir) {
         makeFile(dir / "style.css", 5000);
         // The copy is given the group (by root; another saver has the file in its own).
         [[maybe_unused]] const int ignored = ::chown((dir / "style.css").c_str(), -1, 65534);
     },
     "style.css",
     "style.css",
     TReplaceMethod::rmRenamed,
     {},
     true},
    {"RenamedWithAFlag",
     [](const fs::path& dir) {
         makeFile(dir / "style.css", 5000);
         setFlags(dir / "style.css", FS_NODUMP_FL);  // chattr +d
     },
     "style.css",
     "style.css",
     TReplaceMethod::rmRenamed,
     {},
     true},
    {"RenamedWithoutLocks", [](const fs::path& dir) { makeFile(dir / "style.css", 5000); },
     "style.css", "style.css", TReplaceMethod::rmRenamed, withoutLocks(), true},
    {"RenamedWithoutFlagCalls", [](const fs::path& dir) { makeFile(dir / "style.css", 5000); },
     "style.css", "style.css", TReplaceMethod::rmRenamed, withoutFlagCalls(), true},
    {"NewFileWithoutProc", [](const fs::path&) {}, "style.css", "style.css",
     TReplaceMethod::rmCreated, withoutProc(), true},
    {"NewFileWithoutNoReplace", [](const fs::path&) {}, "style.css", "style.css",
     TReplaceMethod::rmCreated, withoutNoReplace(), true},
    {"InPlaceWithoutProc", [](const fs::path& dir) { makeFile(dir / "style.css", 5000); },
     "style.css", "style.css", TReplaceMethod::rmInPlace, withoutProc(), false},
    {"InPlaceWhereNoCopyCanBeMade", [](const fs::path& dir) { makeFile(dir / "style.css", 5000); },
     "style.css", "style.css", TReplaceMethod::rmInPlace, noCopyBeside(), false},
    {"InPlaceWhereNoNameCanBeMade", [](const fs::path& dir) { makeFile(dir / "style.css", 5000); },
     "style.css", "style.css", TReplaceMethod::rmInPlace, noNameBeside(), false},
    {"InPlace", makeLinked, "style.css", "style.css", TReplaceMethod::rmInPlace, {}, false},
    {"InPlaceWithoutFallocate", makeLinked, "style.css", "style.css", TReplaceMethod::rmInPlace,
     withoutFallocate(), false},
    {"InPlaceShrinking",
     [](const fs::path& dir) {
         makeFile(dir / "style.css", 40000);
         fs::create_hard_link(dir / "style.css", dir / "other.css");
     },
     "style.css",
     "style.css",
     TReplaceMethod::rmInPlace,
     {},
     false},
    {"ThroughALinkToAFileNotThereYet",
     [](const fs::path& dir) { fs::create_symlink("site.css", dir / "style.css"); },
     "style.css",
     "site.css",
     TReplaceMethod::rmCreated,
     {},
     false},
};

// How one save in a child process ended under the plan: "saved <method>", "failed", "killed",
// or "froze"; the calls it made go to trace.
std::string saveInChild(const fs::path& target, const TFaultPlan& plan,
                        std::vector<std::string>* trace = nullptr,
                        const std::string& text = NewText) {
    testing::TChildSave how;
    how.before = [&plan] { FaultsArm(plan); };
    how.after = [] {
        FaultsDisarm();
        std::string calls;
        for (int call = 0; call < FaultsCalls(); ++call) {
            calls += std::string(call == 0 ? "" : "\n") + FaultsCallName(call);
        }
        return calls;
    };
    const std::string said = testing::saveInChild(
        [&] {
            const TReplaceMethod method = ReplaceFileContent(target.string(), text);
            return "saved " + std::to_string(static_cast<int>(method));
        },
        how);
    const std::size_t end = said.find('\n');
    if (trace != nullptr && end != std::string::npos) {
        for (std::size_t at = end + 1; at <= said.size();) {
            const std::size_t next = std::min(said.find('\n', at), said.size());
            trace->push_back(said.substr(at, next - at));
            at = next + 1;
        }
    }
    const std::string outcome = said.substr(0, end);
    return outcome.rfind("error: ", 0) == 0 ? "failed" : outcome;
}

// The first place of name in trace at or after from, or trace's size.
std::size_t find(const std::vector<std::string>& trace, const std::string& name,
                 std::size_t from = 0) {
    const auto found =
        std::find(trace.begin() + static_cast<std::ptrdiff_t>(from), trace.end(), name);
    return static_cast<std::size_t>(found - trace.begin());
}

class SaveWithEachCallFailing : public ::testing::TestWithParam<TPath> {
protected:
    void SetUp() override {
        // A thousand saves, each with its fsync.
        scratch_.emplace("korvelin-sweep", testing::QuickScratchParent());
        ASSERT_FALSE(scratch_->path().empty());
        dir_ = scratch_->path();
    }

    // Makes the path's files afresh, and what they are.
    TSnapshot arrange() {
        for (const auto& entry : fs::directory_iterator(dir_)) {
            fs::remove_all(entry.path());
        }
        GetParam().arrange(dir_);
        return snapshot(dir_);
    }

    // What the files must be after a successful save.
    TSnapshot saved(const TSnapshot& before) {
        const TPath& path = GetParam();
        TSnapshot expected = before;
        const auto old = before.find(path.written);
        if (old == before.end()) {
            testing::TEntry& entry = expected[path.written];
            entry.mode = S_IFREG | (0666 & ~SaverUmask);
            entry.uid = ::geteuid();
            entry.gid = ::getegid();
            entry.links = 1;
            entry.bytes = NewText;
            return expected;
        }
        for (auto& [name, entry] : expected) {
            if (entry.inode == old->second.inode) {
                entry.bytes = NewText;
                if (entry.links == 1) {
                    entry.inode.reset();  // renamed over, or written in place
                }
            }
        }
        return expected;
    }

    std::optional<testing::TScratchDir> scratch_;
    fs::path dir_;
};

TEST_P(SaveWithEachCallFailing, EveryCallFailingLeavesTheOldFileOrTheNew) {
    const TPath& path = GetParam();
    const fs::path target = dir_ / path.target;

    // Nothing failing: the path is the one meant, and its text is on disk before the save
    // returns (a new name, and the directory holding it, once the file is complete).
    TSnapshot before = arrange();
    std::vector<std::string> trace;
    ASSERT_EQ(saveInChild(target, path.emulation, &trace),
              "saved " + std::to_string(static_cast<int>(path.method)));
    EXPECT_EQ(differences(saved(before), snapshot(dir_)), "");
    const std::size_t named =
        std::min({find(trace, "renameat"), find(trace, "renameat2"), find(trace, "linkat")});
    if (path.method == TReplaceMethod::rmInPlace || named == trace.size()) {
        const std::size_t lastWrite =
            trace.rend() - std::find(trace.rbegin(), trace.rend(), "pwrite");
        EXPECT_LT(find(trace, "fsync", lastWrite), trace.size()) << "no fsync after the write";
    } else {
        EXPECT_LT(find(trace, "fsync"), named) << "named before it was on disk";
        EXPECT_LT(find(trace, "fsync", named), trace.size()) << "the directory is not synced";
    }
    if (path.method == TReplaceMethod::rmCreated) {
        EXPECT_GE(std::count(trace.begin(), trace.end(), "fsync"), 2)
            << "the file is synced, its new name in the folder is not";
    }
    if (path.method == TReplaceMethod::rmRenamed) {
        // The copy takes the old file's mode, group and attributes only once its text is
        // written: a write clears set-id bits and a capability given before, and a named copy
        // would be open to others while incomplete.
        const auto lastWrite =
            std::find(std::make_reverse_iterator(trace.begin() + named), trace.rend(), "write");
        ASSERT_NE(lastWrite, trace.rend()) << "no text written";
        const std::size_t written = static_cast<std::size_t>(trace.rend() - lastWrite);
        for (const char* giving : {"fchmod", "fchown", "fsetxattr"}) {
            EXPECT_GE(find(trace, giving), written) << giving << " before the text was written";
        }
    }
    const int calls = static_cast<int>(trace.size());
    ASSERT_GT(calls, 5);

    // Errors no save may pass over (the sweep below lets a save that succeeds anyway pass,
    // when its files are right): a write-back error that the written file's fsync reports, or
    // that only closing it reports (NFS), as the text may never reach the disk; and, in place,
    // the old text failing to be read aside, as it could not be put back.
    const std::size_t synced = find(trace, "fsync");
    const std::size_t closed = find(trace, "close", synced);
    ASSERT_LT(closed, trace.size());
    std::vector<std::size_t> mustFail = {synced, closed};
    if (const std::size_t readAside = find(trace, "pread"); readAside < trace.size()) {
        mustFail.push_back(readAside);
    }
    for (const std::size_t call : mustFail) {
        before = arrange();
        TFaultPlan writeBackFails = path.emulation;
        writeBackFails.failAt = static_cast<int>(call) + 1;
        writeBackFails.failWith = EIO;
        std::vector<std::string> failedTrace;
        EXPECT_EQ(saveInChild(target, writeBackFails, &failedTrace), "failed") << trace[call];
        EXPECT_EQ(differences(before, snapshot(dir_)), "") << trace[call];
        // Old text written back in place is on disk too before the save reports.
        const auto putBack = std::find(failedTrace.rbegin(), failedTrace.rend(), "pwrite");
        if (putBack != failedTrace.rend() && failedTrace.rend() - putBack > int(call)) {
            EXPECT_NE(std::find(failedTrace.rbegin(), putBack, "fsync"), putBack)
                << trace[call] << ": the old text put back is not synced";
        }
    }

    // A call that a signal interrupts before it did anything is made again, and the save
    // goes on. (The sweep below lets a save that fails for it pass.)
    for (const char* name : {"write", "pwrite", "pread", "fallocate", "flock"}) {
        const std::size_t call = find(trace, name);
        if (call == trace.size()) {
            continue;
        }
        before = arrange();
        TFaultPlan interrupted = path.emulation;
        interrupted.failAt = static_cast<int>(call) + 1;
        interrupted.failWith = EINTR;
        EXPECT_EQ(saveInChild(target, interrupted),
                  "saved " + std::to_string(static_cast<int>(path.method)))
            << name;
        EXPECT_EQ(differences(saved(before), snapshot(dir_)), "") << name;
    }

    // From the making of the copy to its rename, where a want of room never fails the save:
    // it writes in place instead (or, room found again, makes its copy after all).
    const std::size_t copyMade = find(trace, "openat", find(trace, "readlink"));
    const std::size_t copyRenamed = find(trace, "renameat", copyMade);
    // A new file: from its making to its naming, where an I/O error fails the save too.
    std::size_t newNamed = trace.size();
    for (std::size_t at = 0; at < trace.size(); ++at) {
        if (trace[at] == "linkat" || trace[at] == "renameat2" || trace[at] == "renameat") {
            newNamed = at;
        }
    }
    for (int call = 1; call <= calls; ++call) {
        for (const int error : {EIO, ENOSPC, EDQUOT, EINTR, int(FaultKill)}) {
            if (error == FaultKill && !path.killLeavesOldOrNew) {
                continue;
            }
            TFaultPlan plan = path.emulation;
            plan.failAt = call;
            plan.failWith = error;
            before = arrange();
            const std::string outcome = saveInChild(target, plan);
            const std::string what = "call " + std::to_string(call) + " (" + trace[call - 1] +
                                     ") failing with " +
                                     (error == FaultKill ? "a kill" : std::strerror(error));
            const auto at = static_cast<std::size_t>(call - 1);
            if (path.method == TReplaceMethod::rmRenamed && at >= copyMade && at <= copyRenamed) {
                if (error == ENOSPC || error == EDQUOT) {
                    EXPECT_EQ(outcome.rfind("saved", 0), 0u)
                        << what << ": no room for a copy, and the save did not write in place";
                }
                // Not a want of room or of right: the disk is failing, and the save says so.
                if (error == EIO) {
                    EXPECT_EQ(outcome, "failed") << what;
                }
            }
            if (path.method == TReplaceMethod::rmCreated && newNamed < trace.size() &&
                at >= find(trace, "openat") && at <= newNamed && error == EIO) {
                EXPECT_EQ(outcome, "failed") << what;
            }
            if (outcome == "killed") {
                // A file of its own name that a kill left behind is not the saved file.
                for (const auto& entry : fs::directory_iterator(dir_)) {
                    if (entry.path().filename().string().rfind(".korvelin-", 0) == 0) {
                        fs::remove(entry.path());
                    }
                }
                const TSnapshot after = snapshot(dir_);
                EXPECT_TRUE(differences(before, after).empty() ||
                            differences(saved(before), after).empty())
                    << what << " left neither the old file nor the new:\n"
                    << differences(saved(before), after);
            } else if (outcome == "failed") {
                EXPECT_EQ(differences(before, snapshot(dir_)), "") << what;
            } else {
                EXPECT_EQ(outcome.rfind("saved", 0), 0u) << what << ": " << outcome;
                EXPECT_EQ(differences(saved(before), snapshot(dir_)), "") << what;
            }
            if (HasFailure()) {
                return;  // one account of what broke, not a thousand
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SaveWithEachCallFailing, ::testing::ValuesIn(Paths),
                         [](const ::testing::TestParamInfo<TPath>& testCase) {
                             return std::string(testCase.param.name);
                         });

// The directory the tests below work in, for what another program does in the middle of a save.
fs::path scratchDirectory;

// A file system that takes a change of the new copy without keeping it (FUSE file systems
// may): the copy would not be the old file in all but its text, so the save writes in place
// and the file keeps its mode, group, attributes and flags.
TEST(SaveOnAFileSystemThatIgnoresChanges, WritesInPlaceAndKeepsEverything) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving the old file another group needs root";
    }
    const testing::TScratchDir scratch("korvelin-ignoring", testing::QuickScratchParent());
    ASSERT_FALSE(scratch.path().empty());
    const fs::path style = scratch.path() / "style.css";
    const struct {
        const char* name;
        int ignores;
        std::function<void()> arrange;
    } cases[] = {
        {"mode", IgnoresMode, [] {}},
        {"group", IgnoresGroup, [&] { ASSERT_EQ(::chown(style.c_str(), 0, 65534), 0); }},
        {"attributes", IgnoresAttributes, [] {}},
        {"flags", IgnoresFlags, [&] { setFlags(style, FS_NODUMP_FL); }},
    };
    for (const auto& c : cases) {
        fs::remove(style);
        makeFile(style, 5000);
        c.arrange();
        ASSERT_FALSE(HasFatalFailure()) << c.name;
        TSnapshot expected = snapshot(scratch.path());
        expected["style.css"].bytes = NewText;
        TFaultPlan plan{};
        plan.ignores = c.ignores;
        EXPECT_EQ(saveInChild(style, plan),
                  "saved " + std::to_string(static_cast<int>(TReplaceMethod::rmInPlace)))
            << c.name;
        EXPECT_EQ(differences(expected, snapshot(scratch.path())), "") << c.name;
    }
}

// A flag that no extended flag mirrors ("s", kept by ext4), on a file system that keeps no
// change of flags.
TEST(SaveOnAFileSystemThatIgnoresChanges, KeepsAFlagOnlyTheInodeFlagsTell) {
    const testing::TScratchDir scratch("korvelin-ignoring");
    ASSERT_FALSE(scratch.path().empty());
    const fs::path style = scratch.path() / "style.css";
    makeFile(style, 5000);
    if (!testing::setFlags(style, FS_SECRM_FL)) {
        GTEST_SKIP() << "the temporary folder's file system keeps no flag s";
    }
    TSnapshot expected = snapshot(scratch.path());
    expected["style.css"].bytes = NewText;
    TFaultPlan plan{};
    plan.ignores = IgnoresFlags;
    EXPECT_EQ(saveInChild(style, plan),
              "saved " + std::to_string(static_cast<int>(TReplaceMethod::rmInPlace)));
    EXPECT_EQ(differences(expected, snapshot(scratch.path())), "");
}

// Another program changes what the file's name leads to while a save looks for the file's
// directory: the new copy is not renamed over a file the save did not open, nor is the text
// written into the file that lost the name. The save looks at the name again and saves into
// what it then leads to, as it finds that file (its mode, here).
TEST(SaveWhileTheNameChanges, NeverRenamesOverAnotherFile) {
    const testing::TScratchDir scratch("korvelin-race", testing::QuickScratchParent());
    ASSERT_FALSE(scratch.path().empty());
    scratchDirectory = scratch.path();
    const fs::path style = scratch.path() / "style.css";
    const struct {
        const char* name;
        std::size_t afterReading;  // 1: acts once the save has read where the file is
        void (*act)();
        std::vector<std::string> left;  // the files left, by name
        fs::perms mode;                 // of the saved style.css
    } cases[] = {
        // After the save has read where the file is, before it looks that the name still
        // leads there: the other program's file is saved into.
        {"another file takes the name",
         1,
         [] { fs::rename(scratchDirectory / "other.css", scratchDirectory / "style.css"); },
         {"style.css"},
         fs::perms(0600)},
        // Before the save reads where the file is, which /proc then gives as "... (deleted)":
        // the file is made anew.
        {"the file is removed",
         0,
         [] { fs::remove(scratchDirectory / "style.css"); },
         {"other.css", "style.css"},
         fs::perms(0666 & ~SaverUmask)},
        // Moved away before the save reads where the file is, which /proc then gives as the
        // new name: the file under it keeps its text, and the chosen name gets a file anew.
        {"the file is moved to another name",
         0,
         [] { fs::rename(scratchDirectory / "style.css", scratchDirectory / "moved.css"); },
         {"moved.css", "other.css", "style.css"},
         fs::perms(0666 & ~SaverUmask)},
    };
    for (const auto& c : cases) {
        for (const auto& entry : fs::directory_iterator(scratch.path())) {
            fs::remove(entry.path());
        }
        makeFile(style, 5000);
        std::vector<std::string> trace;
        ASSERT_EQ(saveInChild(style, {}, &trace),
                  "saved " + std::to_string(static_cast<int>(TReplaceMethod::rmRenamed)));
        // Where the save reads where the opened file is (/proc/self/fd).
        const std::size_t call = find(trace, "readlink") + c.afterReading;
        ASSERT_LT(call, trace.size()) << c.name;

        fs::remove(style);
        makeFile(style, 5000);
        std::ofstream(scratch.path() / "other.css", std::ios::binary) << "another program's";
        fs::permissions(scratch.path() / "other.css", fs::perms(0600));
        TFaultPlan plan{};
        plan.actAt = static_cast<int>(call) + 1;
        plan.act = c.act;
        EXPECT_EQ(saveInChild(style, plan).rfind("saved", 0), 0u) << c.name;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(scratch.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.left) << c.name;
        EXPECT_EQ(readBytes(style), NewText) << c.name;
        EXPECT_EQ(fs::status(style).permissions(), c.mode) << c.name;
        if (fs::exists(scratch.path() / "other.css")) {
            EXPECT_EQ(readBytes(scratch.path() / "other.css"), "another program's") << c.name;
        }
        if (fs::exists(scratch.path() / "moved.css")) {
            EXPECT_TRUE(readBytes(scratch.path() / "moved.css") == testing::oldText(5000))
                << c.name << ": the file moved away lost its text";
        }
    }
}

// Another program's file put under the name, as an editor saves: readable by its owner only.
void putAnotherFileUnderTheName() {
    std::ofstream(scratchDirectory / "theirs.css", std::ios::binary) << "another program's";
    fs::permissions(scratchDirectory / "theirs.css", fs::perms(0600));
    fs::rename(scratchDirectory / "theirs.css", scratchDirectory / "style.css");
}

void removeTheFile() {
    fs::remove(scratchDirectory / "style.css");
}

// Another program replaces or removes the file while a save writes it, in place (the file has
// a second link) or as a copy beside it: the save never reports as saved a text written into
// the file that lost the name, nor renames its copy over a file it never looked at. It looks
// at the name again and saves into what the name then leads to; the file that lost the name
// keeps its text, and one replaced before the write in place is never written at all.
TEST(SaveWhileTheNameChanges, NeverSavesIntoAFileThatLostItsName) {
    const testing::TScratchDir scratch("korvelin-race", testing::QuickScratchParent());
    ASSERT_FALSE(scratch.path().empty());
    scratchDirectory = scratch.path();
    const fs::path style = scratch.path() / "style.css";
    const fs::path other = scratch.path() / "other.css";
    const std::string oldText = testing::oldText(5000);
    const struct {
        const char* name;
        bool inPlace;    // style.css has a second link, other.css
        const char* at;  // the other program acts before the save's first call of this name
        void (*act)();
        bool replaced;  // else removed
    } cases[] = {
        {"replaced before the write in place", true, "fstatfs", putAnotherFileUnderTheName, true},
        {"replaced while written in place", true, "pwrite", putAnotherFileUnderTheName, true},
        {"removed while written in place", true, "pwrite", removeTheFile, false},
        {"replaced while its copy is written", false, "fsync", putAnotherFileUnderTheName, true},
        {"removed while its copy is written", false, "fsync", removeTheFile, false},
    };
    for (const auto& c : cases) {
        const auto arrange = [&] {
            for (const auto& entry : fs::directory_iterator(scratch.path())) {
                fs::remove(entry.path());
            }
            makeFile(style, oldText.size());
            if (c.inPlace) {
                fs::create_hard_link(style, other);
            }
        };
        arrange();
        std::vector<std::string> trace;
        const TReplaceMethod unraced =
            c.inPlace ? TReplaceMethod::rmInPlace : TReplaceMethod::rmRenamed;
        ASSERT_EQ(saveInChild(style, {}, &trace),
                  "saved " + std::to_string(static_cast<int>(unraced)))
            << c.name;
        const std::size_t call = find(trace, c.at);
        ASSERT_LT(call, trace.size()) << c.name;

        arrange();
        struct stat before = {};
        ASSERT_EQ(::stat(style.c_str(), &before), 0);
        TFaultPlan plan{};
        plan.actAt = static_cast<int>(call) + 1;
        plan.act = c.act;
        const TReplaceMethod method =
            c.replaced ? TReplaceMethod::rmRenamed : TReplaceMethod::rmCreated;
        EXPECT_EQ(saveInChild(style, plan), "saved " + std::to_string(static_cast<int>(method)))
            << c.name;
        EXPECT_EQ(readBytes(style), NewText) << c.name;
        EXPECT_EQ(fs::status(style).permissions(),
                  fs::perms(c.replaced ? 0600 : 0666 & ~SaverUmask))
            << c.name << ": not the file the name led to when the text was put there";
        if (c.inPlace) {
            EXPECT_EQ(readBytes(other), oldText) << c.name;
            EXPECT_FALSE(fs::equivalent(style, other)) << c.name;
        }
        if (std::string(c.at) == "fstatfs") {
            struct stat after = {};
            ASSERT_EQ(::stat(other.c_str(), &after), 0);
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.name << ": written";
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.name << ": written";
        }
    }
}

// Another file with a second link put under the name at every attempt, before the save reads
// aside the old text: each write in place is put back, and after a bounded number of looks the
// save fails with the message of a failed write, every file as the other program left it.
int replacements = 0;
TEST(SaveWhileTheNameChanges, GivesUpWhenEveryLookFindsAnotherFile) {
    const testing::TScratchDir scratch("korvelin-race", testing::QuickScratchParent());
    ASSERT_FALSE(scratch.path().empty());
    scratchDirectory = scratch.path();
    const fs::path style = scratch.path() / "style.css";
    makeFile(style, 5000);
    fs::create_hard_link(style, scratch.path() / "other.css");
    TFaultPlan plan{};
    plan.actBefore = "pread";
    plan.act = [] {
        const fs::path next = scratchDirectory / ("theirs-" + std::to_string(++replacements));
        std::ofstream(next, std::ios::binary) << "another program's";
        fs::create_hard_link(next, scratchDirectory / "style.new");
        fs::rename(scratchDirectory / "style.new", scratchDirectory / "style.css");
    };
    std::string message = "saved";
    FaultsArm(plan);
    try {
        ReplaceFileContent(style.string(), NewText);
    } catch (const TSaveError& error) {
        message = error.what();
    }
    FaultsDisarm();
    EXPECT_EQ(message, "Stream write error");
    EXPECT_GT(replacements, 1);
    EXPECT_LE(replacements, 100) << "no bound on the looks";
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
        EXPECT_EQ(readBytes(entry.path()), entry.path().filename() == "other.css"
                                               ? testing::oldText(5000)
                                               : "another program's")
            << entry.path().filename();
    }
}

// A file that another program puts at the name just before the new file is renamed there is
// looked at and saved into as it is: its other link keeps leading to it. Where the rename
// refuses to replace (RENAME_NOREPLACE, here without unnamed files), and where it cannot
// promise that (FUSE, NFS) and the name is looked at just before.
TEST(SaveWhileTheNameChanges, NeverRenamesOverAFileThatAppeared) {
    const testing::TScratchDir scratch("korvelin-race", testing::QuickScratchParent());
    ASSERT_FALSE(scratch.path().empty());
    scratchDirectory = scratch.path();
    const fs::path style = scratch.path() / "style.css";
    const struct {
        const char* name;
        TFaultPlan emulation;
    } cases[] = {
        {"a rename that refuses to replace", withoutUnnamedFiles()},
        {"a rename that cannot refuse", withoutNoReplace()},
    };
    for (const auto& c : cases) {
        for (const auto& entry : fs::directory_iterator(scratch.path())) {
            fs::remove(entry.path());
        }
        std::vector<std::string> trace;
        ASSERT_EQ(saveInChild(style, c.emulation, &trace),
                  "saved " + std::to_string(static_cast<int>(TReplaceMethod::rmCreated)))
            << c.name;
        const std::size_t renamed = find(trace, "renameat2");
        ASSERT_LT(renamed, trace.size()) << c.name;

        fs::remove(style);
        std::ofstream(scratch.path() / "other.css", std::ios::binary) << "another program's";
        TFaultPlan plan = c.emulation;
        plan.actAt = static_cast<int>(renamed) + 1;
        plan.act = [] {
            fs::create_hard_link(scratchDirectory / "other.css", scratchDirectory / "style.css");
        };
        EXPECT_EQ(saveInChild(style, plan).rfind("saved", 0), 0u) << c.name;
        EXPECT_TRUE(fs::equivalent(style, scratch.path() / "other.css")) << c.name;
        EXPECT_TRUE(readBytes(scratch.path() / "other.css") == NewText) << c.name;
    }
}

// A FIFO put under the name between the save's look at the file and its opening for writing
// is never opened: the open goes to the file looked at, which has lost its name, and the save
// looks again and refuses the FIFO. A program waiting to read the FIFO goes on waiting.
TEST(SaveWhileTheNameChanges, NeverOpensAFifoSwappedInAfterTheLook) {
    const testing::TScratchDir scratch("korvelin-race", testing::QuickScratchParent());
    ASSERT_FALSE(scratch.path().empty());
    scratchDirectory = scratch.path();
    const fs::path style = scratch.path() / "style.css";
    makeFile(style, 5000);
    std::vector<std::string> trace;
    ASSERT_EQ(saveInChild(style, {}, &trace),
              "saved " + std::to_string(static_cast<int>(TReplaceMethod::rmRenamed)));
    // The first open only looks (O_PATH); the second opens for writing.
    const std::size_t opened = find(trace, "open", find(trace, "open") + 1);
    ASSERT_LT(opened, trace.size());

    ASSERT_EQ(::mkfifo((scratch.path() / "fifo").c_str(), 0666), 0);
    testing::TFifoReader reader(scratch.path() / "fifo");
    ASSERT_TRUE(reader.cameToWait());
    TFaultPlan plan{};
    plan.actAt = static_cast<int>(opened) + 1;
    plan.act = [] { fs::rename(scratchDirectory / "fifo", scratchDirectory / "style.css"); };
    EXPECT_EQ(saveInChild(style, plan), "failed");
    EXPECT_TRUE(reader.waitsInOpen()) << "the save opened the FIFO, and its reader met a writer";
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(style)));
}

// Another save of the same file that does not finish in five seconds (it holds the lock a save
// takes): the save gives up without touching the file, as for a file it cannot open.
TEST(SaveWhileAnotherSaveRuns, GivesUpAfterWaiting) {
    const testing::TScratchDir scratch("korvelin-locked", testing::QuickScratchParent());
    ASSERT_FALSE(scratch.path().empty());
    const fs::path style = scratch.path() / "style.css";
    makeFile(style, 5000);
    const TSnapshot before = snapshot(scratch.path());
    const int held = ::open(style.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(testing::saveInChild([&] {
                  ReplaceFileContent(style.string(), NewText);
                  return std::string("saved");
              }),
              "error: Cannot create file " + style.string());
    ::close(held);
    EXPECT_EQ(differences(before, snapshot(scratch.path())), "");
}

// Two saves through a link to a file not there yet, both finding it missing and both opening
// the file the first creates. The second tells the first when it has found the link leading
// nowhere and when it has looked at the file it opened; the first writes its text only then,
// and pauses long before it cuts the file to its text's size, while the second writes its own
// a moment after the first. Saves that do not hold each other off for the whole save leave
// the second's text with the end of the first's there.
int secondSaveSays[2];

void waitForTheSecondSave(int milliseconds) {
    pollfd second{secondSaveSays[0], POLLIN, 0};
    char said;
    if (::poll(&second, 1, milliseconds) == 1) {
        [[maybe_unused]] const ssize_t ignored = ::read(secondSaveSays[0], &said, 1);
    }
}

void actAsTheFirstSave() {
    static bool written = false;
    const std::string call = FaultsCallName(FaultsCalls() - 1);
    if (call == "lstat") {
        waitForTheSecondSave(2000);
    } else if (call == "pwrite" && !written) {
        written = true;
        waitForTheSecondSave(1000);
        ::usleep(20'000);
    } else if (call == "ftruncate") {
        ::usleep(300'000);
    }
}

void actAsTheSecondSave() {
    const std::string call = FaultsCallName(FaultsCalls() - 1);
    if (call == "lstat" || call == "fstat") {
        [[maybe_unused]] const ssize_t said = ::write(secondSaveSays[1], "s", 1);
    }
    if (call == "lstat" || call == "pwrite") {
        ::usleep(50'000);
    }
}

TEST(SaveWhileAnotherSaveRuns, TwoSavesThroughALinkToNothingNeverMix) {
    const testing::TScratchDir scratch("korvelin-locked", testing::QuickScratchParent());
    ASSERT_FALSE(scratch.path().empty());
    const fs::path style = scratch.path() / "style.css";
    const fs::path site = scratch.path() / "site.css";
    fs::create_symlink("site.css", style);
    ASSERT_EQ(::pipe(secondSaveSays), 0);
    TFaultPlan first{};
    first.actBefore = "";
    first.act = actAsTheFirstSave;
    TFaultPlan second{};
    second.actBefore = "";
    second.act = actAsTheSecondSave;
    const std::string shortText = ".short {\r\n}\r\n";
    auto firstSaved = std::async(std::launch::async, [&] { return saveInChild(style, first); });
    const std::string secondSaved = saveInChild(style, second, nullptr, shortText);
    EXPECT_EQ(firstSaved.get().rfind("saved", 0), 0u);
    EXPECT_EQ(secondSaved.rfind("saved", 0), 0u) << secondSaved;
    ::close(secondSaveSays[0]);
    ::close(secondSaveSays[1]);
    const std::string bytes = readBytes(site);
    EXPECT_TRUE(bytes == NewText || bytes == shortText)
        << bytes.size() << " bytes of the two texts mixed";
}

}  // namespace
}  // namespace korvelin
