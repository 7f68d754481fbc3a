// Saves that meet real faults on real file systems, a table of cases. Every case of the table sets
// up files, saves once in a child process (as an ordinary user when the test runs as root, so that
// file modes count), and then compares everything the files were before with what they are after:
// the bytes, the inode and its links, the owner, the mode, the extended attributes with the access
// list, and that no other file appeared. A failed save must leave all of it as it was; a
// successful one may change only the bytes of the file it replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <grp.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "core/sheet_file.h"
#include "tests/child_process.h"
#include "tests/file_snapshot.h"
#include "tests/mounted_file_system.h"
#include "tests/save_support.h"
#include "tests/scratch_dir.h"

namespace korvelin {
namespace {

namespace fs = std::filesystem;
using testing::differences;
using testing::fileBytes;
using testing::octal;
using testing::readBytes;
using testing::SaverUmask;
using testing::sheetOf;
using testing::snapshot;
using testing::TEntry;
using testing::TSnapshot;

// Who saves and who else owns files, when the test runs as root: two ordinary users.
constexpr uid_t OrdinaryUser = 65534;
constexpr uid_t OtherUser = 65533;
bool isRoot() {
    return ::geteuid() == 0;
}
uid_t saverUid() {
    return isRoot() ? OrdinaryUser : ::geteuid();
}
gid_t saverGid() {
    return isRoot() ? OrdinaryUser : ::getegid();
}

// ---- Setting files up -------------------------------------------------------------------

// A file of the saver's, or of the owner given, when the test runs as root.
void makeOwnedFile(const fs::path& path, std::size_t size, mode_t mode, uid_t owner = saverUid(),
                   gid_t group = saverGid()) {
    ASSERT_TRUE(testing::makeFile(path, size, mode)) << path;
    if (isRoot()) {
        ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;  // a change of owner clears set-id
    }
}

void makeDirectory(const fs::path& path, mode_t mode, uid_t owner = saverUid()) {
    if (!fs::exists(path)) {
        ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    if (isRoot()) {
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
    }
}

void makeLink(const std::string& to, const fs::path& path, uid_t owner = saverUid()) {
    ASSERT_EQ(::symlink(to.c_str(), path.c_str()), 0) << path;
    if (isRoot()) {
        ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
    }
}

// Gives a FIFO or device node to the saver, open to all.
void makeNode(const fs::path& path) {
    if (isRoot()) {
        ASSERT_EQ(::chown(path.c_str(), saverUid(), saverGid()), 0) << path;
    }
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0) << path;
}

// An access list in the form the kernel stores it (what setfacl writes): a version, then
// entries of tag, permissions and id, sorted by tag and id.
std::string accessList(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string bytes;
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2), put(permissions, 2), put(id, 4);
    }
    return bytes;
}
constexpr std::uint32_t AclUserObj = 0x01, AclUser = 0x02, AclGroupObj = 0x04, AclMask = 0x10,
                        AclOther = 0x20, AclNoId = 0xFFFFFFFF;

// ---- One save in a child process --------------------------------------------------------

// Opens made on a mount, seen before they complete: notes every file that has a name and
// grants a permission the file being replaced does not, however briefly.
class TOpenWatch {
public:
    TOpenWatch() = default;
    TOpenWatch(const TOpenWatch&) = delete;
    TOpenWatch& operator=(const TOpenWatch&) = delete;
    ~TOpenWatch() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    bool start(const fs::path& mount, mode_t allowed) {
        allowed_ = allowed;
        fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK,
                              O_RDONLY | O_NONBLOCK | O_LARGEFILE);
        return fd_ >= 0 && ::fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN_PERM,
                                           AT_FDCWD, mount.c_str()) == 0;
    }
    int fd() const { return fd_; }

    // Answers every open waiting for an answer.
    void answer() {
        alignas(fanotify_event_metadata) char buffer[4096];
        ssize_t length;
        while ((length = ::read(fd_, buffer, sizeof buffer)) > 0) {
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (; FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
                if (event->fd < 0) {
                    continue;
                }
                struct stat status = {};
                if (::fstat(event->fd, &status) == 0 && S_ISREG(status.st_mode) &&
                    status.st_nlink > 0 && (status.st_mode & 0777 & ~allowed_) != 0) {
                    exposed.push_back(octal(status.st_mode & 0777));
                }
                const fanotify_response response{event->fd, FAN_ALLOW};
                [[maybe_unused]] const ssize_t ignored = ::write(fd_, &response, sizeof response);
                ::close(event->fd);
            }
        }
    }

    // The modes of named files that were readable or writable by more users than the file.
    std::vector<std::string> exposed;

private:
    int fd_ = -1;
    mode_t allowed_ = 0;
};

// Makes the kernel refuse unnamed files (O_TMPFILE) to this process from now on, as a file
// system without them does, so that the named fallback runs.
bool refuseUnnamedFiles() {
    constexpr std::uint32_t Unnamed = O_TMPFILE & ~O_DIRECTORY;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, Unnamed, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// How one save of the sheet ended (see testing::saveInChild): as the saver when the test runs
// as root, unless root is to save; with a soft limit on the size of files where sizeLimit is
// not 0; on a file system without unnamed files where asked; its opens answered by watch.
std::string saveAsTheSaver(const TStyleSheet& sheet, const std::string& chosen, rlim_t sizeLimit,
                           bool byRoot, bool withoutUnnamedFiles, TOpenWatch* watch) {
    testing::TChildSave how;
    how.prepare = [&]() -> std::string {
        if (isRoot() && !byRoot &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(saverGid(), saverGid(), saverGid()) != 0 ||
             ::setresuid(saverUid(), saverUid(), saverUid()) != 0)) {
            return "cannot become an ordinary user";
        }
        if (withoutUnnamedFiles && !refuseUnnamedFiles()) {
            return "cannot refuse unnamed files";
        }
        std::signal(SIGXFSZ, SIG_IGN);  // as the program does: a failed write, not death
        // The soft limit only, as `ulimit -S -f` sets it: the hard one stays above, and is not
        // the one a write meets.
        rlimit limit{};
        if (sizeLimit != 0) {
            if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_max <= sizeLimit) {
                return "cannot set a soft file-size limit below the hard one";
            }
            limit.rlim_cur = sizeLimit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        return "";
    };
    how.patience = std::chrono::seconds(30);
    if (watch != nullptr) {
        how.watched = watch->fd();
        how.answer = [watch] { watch->answer(); };
    }
    return testing::saveInChild(
        [&]() -> std::string {
            SaveStyleSheet(sheet, chosen, "CP1252");
            return "saved";
        },
        how);
}

// ---- The table --------------------------------------------------------------------------

enum class TExpected {
    exCannotCreate,
    exWriteError,
    exCreated,  // a new file, as a plain create makes it
    exRenamed,  // the file replaced by another inode, the same in all but its text
    exInPlace,  // the same inode with the new text
};

// What a case needs beyond an ordinary user of its own directory.
enum TNeeds : unsigned {
    ndNothing = 0,
    ndOtherUser = 1,  // a file of another user: only root can make one
    ndDevice = 2,     // a device node
    ndWatch = 4,      // watching opens as they happen
    ndProtectedLinks = 8,
    ndNoUnnamedFiles = 16,  // the file system has no O_TMPFILE (made so by seccomp)
    ndLease = 32,           // another program holds a read lease on style.css
    ndMount = 64,           // a mount made in the test directory
    ndCapability = 128,     // a file capability: only root can set one
    ndRootSaves = 256,      // root saves, who alone may give a copy a capability
};

// A row of the table; each field but the name and what is expected has a default.
struct TFaultCase {
    std::string name;
    // The file system: nullptr for the test directory's own; "tmpfs:<options>" or "ramfs";
    // or made on a loop device: "ext4", "xfs", "btrfs", "exfat" (exfat-fuse), "ntfs" (ntfs-3g).
    const char* fileSystem = nullptr;
    unsigned needs = ndNothing;
    rlim_t sizeLimit = 0;  // the soft limit on the size of files; 0: none
    int rules = 3;         // the new sheet: about 600 bytes a rule
    std::function<void(const fs::path& root)> arrange = [](const fs::path&) {};
    std::string chosen = "style";  // relative to the root, without ".css"
    TExpected expected = TExpected::exCannotCreate;
    const char* written = nullptr;            // for a save: the file that takes the new text
    std::uint64_t freeBytes = 0;              // the room left once arranged; 0: as it comes
    mode_t createdMode = 0666 & ~SaverUmask;  // of a new file
};

// Names the case in a failure message instead of dumping its bytes.
void PrintTo(const TFaultCase& fault, std::ostream* out) {
    *out << fault.name;
}

const std::string LongName(251, 'n');     // 255 bytes with ".css"
const std::string TooLongName(252, 'n');  // 256 bytes with ".css"
const std::string CyrillicName = [] {     // 250 bytes: 125 letters
    std::string name;
    for (int i = 0; i < 125; ++i) {
        name += "ж";
    }
    return name;
}();

void makeOldStyle(const fs::path& root) {
    makeOwnedFile(root / "style.css", 5000, 0644);
}
// 40,660 bytes, against a new sheet of 48 rules (about 29 KB) or of 68 (about 41 KB).
void makeLargeOldStyle(const fs::path& root) {
    makeOwnedFile(root / "style.css", 40660, 0644);
}
void makeHardLinkedStyle(const fs::path& root) {
    makeLargeOldStyle(root);
    fs::create_hard_link(root / "style.css", root / "other-name.css");
}
void makeClosedDirectory(const fs::path& root) {
    makeOldStyle(root);
    makeDirectory(root, 0555);
}
// The file with inode flags; the whole row skips where the file system keeps none of them.
std::function<void(const fs::path&)> makeFlaggedStyle(int flags) {
    return [flags](const fs::path& root) {
        makeOwnedFile(root / "style.css", 0, 0644);
        if (!testing::setFlags(root / "style.css", flags)) {  // btrfs takes C only on an empty file
            GTEST_SKIP() << "this file system takes not these inode flags: "
                         << std::strerror(errno);
        }
        std::ofstream(root / "style.css", std::ios::binary | std::ios::app)
            << testing::oldText(5000);
    };
}
// A folder whose default access list gives its group write and others nothing, which a
// new file takes instead of the umask.
void makeSharedDirectory(const fs::path& root) {
    const std::string acl =
        accessList({{AclUserObj, 6, AclNoId}, {AclGroupObj, 6, AclNoId}, {AclOther, 0, AclNoId}});
    if (::setxattr(root.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "this file system keeps no access list: " << std::strerror(errno);
    }
}

// Gives file a capability, as setcap cap_net_bind_service+p does: struct vfs_cap_data,
// revision 2, CAP_NET_BIND_SERVICE permitted, its words little-endian on every machine, as the
// kernel stores them.
void giveCapability(const fs::path& file) {
    std::string capability;
    for (const std::uint32_t word : {0x02000000u, 1u << 10, 0u, 0u, 0u}) {
        for (int i = 0; i < 4; ++i) {
            capability += static_cast<char>((word >> (8 * i)) & 0xFF);
        }
    }
    ASSERT_EQ(
        ::setxattr(file.c_str(), "security.capability", capability.data(), capability.size(), 0),
        0);
}

const std::vector<TFaultCase> FaultCases = [] {
    std::vector<TFaultCase> rows = {
        {.name = "FullFileSystem",
         .fileSystem = "tmpfs:size=16k",
         .rules = 40,
         .arrange = makeOldStyle,
         .expected = TExpected::exWriteError},
        {.name = "NewFileOnAFullFileSystem",
         .fileSystem = "tmpfs:size=16k",
         .rules = 40,
         .expected = TExpected::exWriteError},
        {.name = "NoFreeInode",
         .fileSystem = "tmpfs:size=16k,nr_inodes=2",
         .rules = 40,
         .arrange = makeOldStyle,
         .expected = TExpected::exWriteError},
        {.name = "NoFreeInodeButRoom",
         .fileSystem = "tmpfs:size=64k,nr_inodes=2",
         .rules = 40,
         .arrange = makeOldStyle,
         .expected = TExpected::exInPlace},
        {.name = "FileSizeLimit",
         .sizeLimit = 8192,
         .rules = 40,
         .arrange = [](const fs::path& root) { makeOwnedFile(root / "style.css", 100, 0644); },
         .expected = TExpected::exWriteError},
        {.name = "PlainFile", .arrange = makeOldStyle, .expected = TExpected::exRenamed},
        {.name = "ClosedDirectory",
         .rules = 10,
         .arrange = makeClosedDirectory,
         .expected = TExpected::exInPlace},
        {.name = "NewFileInAClosedDirectory",
         .arrange = [](const fs::path& root) { makeDirectory(root, 0555); },
         .expected = TExpected::exCannotCreate},
        {.name = "ClosedDirectoryAndFileSizeLimit",
         .sizeLimit = 8192,
         .rules = 40,
         .arrange = makeClosedDirectory,
         .expected = TExpected::exWriteError},
        {.name = "ClosedDirectoryWithoutFallocate",
         .fileSystem = "ramfs",
         .rules = 40,
         .arrange = makeClosedDirectory,
         .expected = TExpected::exInPlace},
        {.name = "ClosedDirectoryWithoutFallocateAndSizeLimit",
         .fileSystem = "ramfs",
         .sizeLimit = 8192,
         .rules = 40,
         .arrange = makeClosedDirectory,
         .expected = TExpected::exWriteError},
        {.name = "ReadOnlyFile",
         .arrange = [](const fs::path& root) { makeOwnedFile(root / "style.css", 100, 0444); },
         .expected = TExpected::exCannotCreate},
        {.name = "AnotherUsersFileInAStickyDirectory",
         .needs = ndOtherUser,
         .arrange =
             [](const fs::path& root) {
                 makeOwnedFile(root / "style.css", 5000, 0666, OtherUser, OtherUser);
                 makeDirectory(root, 01777, 0);
             },
         .expected = TExpected::exInPlace},
        {.name = "AnotherUsersWritableFile",
         .needs = ndOtherUser,
         .arrange =
             [](const fs::path& root) {
                 makeOwnedFile(root / "style.css", 5000, 0666, OtherUser, OtherUser);
             },
         .expected = TExpected::exInPlace},
        {.name = "AnotherUsersFileInTheSaversGroup",
         .needs = ndOtherUser,
         .arrange =
             [](const fs::path& root) { makeOwnedFile(root / "style.css", 5000, 0664, OtherUser); },
         .expected = TExpected::exInPlace},
        {.name = "HardLink", .arrange = makeHardLinkedStyle, .expected = TExpected::exInPlace},
        // A write would clear the set-id bit, and a second link rules out the rename.
        {.name = "SetIdFileWithTwoLinks",
         .arrange =
             [](const fs::path& root) {
                 makeHardLinkedStyle(root);
                 ASSERT_EQ(::chmod((root / "style.css").c_str(), 04755), 0);
             },
         .expected = TExpected::exWriteError},
        // A write would clear the file's capability too (setcap cap_net_bind_service+p).
        {.name = "CapabilityFileWithTwoLinks",
         .needs = ndCapability,
         .arrange =
             [](const fs::path& root) {
                 makeHardLinkedStyle(root);
                 giveCapability(root / "style.css");
             },
         .expected = TExpected::exWriteError},
        // A write clears the set-id bits, so the renamed copy takes them only once written.
        {.name = "SetIdFile",
         .arrange = [](const fs::path& root) { makeOwnedFile(root / "style.css", 5000, 04755); },
         .expected = TExpected::exRenamed},
        // And the capability, even where root writes, so root's copy too takes it only once
        // written.
        {.name = "CapabilityFileSavedByRoot",
         .needs = ndCapability | ndRootSaves,
         .arrange =
             [](const fs::path& root) {
                 makeOwnedFile(root / "style.css", 5000, 0755, 0, 0);
                 giveCapability(root / "style.css");
             },
         .expected = TExpected::exRenamed},
        // Writable but not readable: what a write in place overwrote could not be put back.
        {.name = "AnotherUsersWriteOnlyFile",
         .needs = ndOtherUser,
         .arrange =
             [](const fs::path& root) {
                 makeOwnedFile(root / "style.css", 5000, 0622, OtherUser, OtherUser);
             },
         .expected = TExpected::exWriteError},
        // As containers mount a single file: the rename is refused (EBUSY), the file written in
        // place.
        {.name = "FileMountedOnItsOwn",
         .needs = ndMount,
         .arrange =
             [](const fs::path& root) {
                 makeDirectory(root / "elsewhere", 0755);
                 makeOwnedFile(root / "elsewhere" / "real.css", 5000, 0644);
                 makeOwnedFile(root / "style.css", 10, 0644);
                 if (::mount((root / "elsewhere" / "real.css").c_str(),
                             (root / "style.css").c_str(), nullptr, MS_BIND, nullptr) != 0) {
                     GTEST_SKIP() << "cannot bind a file here: " << std::strerror(errno);
                 }
             },
         .expected = TExpected::exInPlace,
         .written = "elsewhere/real.css"},
        {.name = "AccessListAndAttributes",
         .arrange =
             [](const fs::path& root) {
                 makeOwnedFile(root / "style.css", 5000, 0640);
                 const std::string acl = accessList({{AclUserObj, 6, AclNoId},
                                                     {AclUser, 6, 1005},
                                                     {AclGroupObj, 4, AclNoId},
                                                     {AclMask, 6, AclNoId},
                                                     {AclOther, 0, AclNoId}});
                 const fs::path file = root / "style.css";
                 if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(),
                                0) != 0 ||
                     ::setxattr(file.c_str(), "user.origin", "kept", 4, 0) != 0) {
                     GTEST_SKIP() << "this file system keeps no access list or attribute: "
                                  << std::strerror(errno);
                 }
             },
         .expected = TExpected::exRenamed},
        {.name = "PrivateFileNeverShown",
         .fileSystem = "tmpfs:size=1m",
         .needs = ndWatch,
         .rules = 40,
         .arrange = [](const fs::path& root) { makeOwnedFile(root / "style.css", 5000, 0600); },
         .expected = TExpected::exRenamed},
        {.name = "PrivateFileWithoutUnnamedFiles",
         .fileSystem = "tmpfs:size=1m",
         .needs = ndWatch | ndNoUnnamedFiles,
         .rules = 40,
         .arrange = [](const fs::path& root) { makeOwnedFile(root / "style.css", 5000, 0600); },
         .expected = TExpected::exRenamed},
        {.name = "LeasedFile",
         .needs = ndLease,
         .arrange = makeOldStyle,
         .expected = TExpected::exRenamed},
        {.name = "NewFileWithoutUnnamedFiles",
         .needs = ndNoUnnamedFiles,
         .expected = TExpected::exCreated},
        {.name = "NewFileUnderADefaultAccessList",
         .arrange = makeSharedDirectory,
         .expected = TExpected::exCreated,
         .createdMode = 0660},
        {.name = "NewFileUnderADefaultAccessListWithoutUnnamedFiles",
         .needs = ndNoUnnamedFiles,
         .arrange = makeSharedDirectory,
         .expected = TExpected::exCreated,
         .createdMode = 0660},
        {.name = "FullFileSystemWithoutUnnamedFiles",
         .fileSystem = "tmpfs:size=16k",
         .needs = ndNoUnnamedFiles,
         .rules = 40,
         .arrange = makeOldStyle,
         .expected = TExpected::exWriteError},
        {.name = "NewFileOnAFullFileSystemWithoutUnnamedFiles",
         .fileSystem = "tmpfs:size=16k",
         .needs = ndNoUnnamedFiles,
         .rules = 40,
         .expected = TExpected::exWriteError},
        // Nodes the saver may open for writing, so that their type is what refuses them.
        {.name = "Fifo",
         .arrange =
             [](const fs::path& root) {
                 ASSERT_EQ(::mkfifo((root / "style.css").c_str(), 0666), 0);
                 makeNode(root / "style.css");
             },
         .expected = TExpected::exCannotCreate},
        {.name = "Device",
         .needs = ndDevice,
         .arrange =
             [](const fs::path& root) {
                 ASSERT_EQ(::mknod((root / "style.css").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
                 makeNode(root / "style.css");
             },
         .expected = TExpected::exCannotCreate},
        {.name = "Directory",
         .arrange = [](const fs::path& root) { makeDirectory(root / "style.css", 0777); },
         .expected = TExpected::exCannotCreate},
        {.name = "LinkLoop",
         .arrange =
             [](const fs::path& root) {
                 makeLink("loop.css", root / "style.css");
                 makeLink("style.css", root / "loop.css");
             },
         .expected = TExpected::exCannotCreate},
        {.name = "LinkIntoAnotherDirectory",
         .arrange =
             [](const fs::path& root) {
                 makeDirectory(root / "site", 0755);
                 makeOwnedFile(root / "site" / "real.css", 5000, 0640);
                 makeLink("site/real.css", root / "style.css");
             },
         .expected = TExpected::exRenamed,
         .written = "site/real.css"},
        {.name = "LinkToAFileNotThereYet",
         .arrange =
             [](const fs::path& root) {
                 makeDirectory(root / "site", 0755);
                 makeLink("site/new.css", root / "style.css");
             },
         .expected = TExpected::exCreated,
         .written = "site/new.css"},
        {.name = "LinkToAFileNotThereYetOnAFullFileSystem",
         .fileSystem = "tmpfs:size=16k",
         .rules = 40,
         .arrange = [](const fs::path& root) { makeLink("new.css", root / "style.css"); },
         .expected = TExpected::exWriteError},
        {.name = "LinkPlantedInAStickyDirectory",
         .needs = ndOtherUser | ndProtectedLinks,
         .arrange =
             [](const fs::path& root) {
                 makeDirectory(root / "mine", 0700);
                 makeOwnedFile(root / "mine" / "private.css", 5000, 0600);
                 makeLink((root / "mine" / "private.css").string(), root / "style.css", OtherUser);
                 makeDirectory(root, 01777, 0);
             },
         .expected = TExpected::exCannotCreate},
        {.name = "NewFile", .expected = TExpected::exCreated},
        {.name = "LongNameNewFile", .chosen = LongName, .expected = TExpected::exCreated},
        {.name = "LongNameReplaced",
         .arrange =
             [](const fs::path& root) { makeOwnedFile(root / (LongName + ".css"), 5000, 0644); },
         .chosen = LongName,
         .expected = TExpected::exRenamed},
        {.name = "LongCyrillicName", .chosen = CyrillicName, .expected = TExpected::exCreated},
        {.name = "NameTooLong", .chosen = TooLongName, .expected = TExpected::exCannotCreate},
        // The disks people save to. Nearly full: the new copy does not fit beside the old file.
        {.name = "Ext4FlagsKept",
         .fileSystem = "ext4",
         .arrange = makeFlaggedStyle(FS_NOATIME_FL | FS_NODUMP_FL | FS_SECRM_FL | FS_SYNC_FL),
         .expected = TExpected::exRenamed},
        {.name = "Ext4NearlyFullSmallerSheet",
         .fileSystem = "ext4",
         .rules = 48,
         .arrange = makeLargeOldStyle,
         .expected = TExpected::exInPlace,
         .freeBytes = 8 << 10},
        {.name = "Ext4NearlyFullLargerSheet",
         .fileSystem = "ext4",
         .rules = 68,
         .arrange = makeOldStyle,
         .expected = TExpected::exWriteError,
         .freeBytes = 20 << 10},
        {.name = "XfsFlagsKept",
         .fileSystem = "xfs",
         .arrange = makeFlaggedStyle(FS_NOATIME_FL | FS_NODUMP_FL),
         .expected = TExpected::exRenamed},
        {.name = "Ext4NoTailFlagKept",
         .fileSystem = "ext4",
         .arrange = makeFlaggedStyle(FS_NOTAIL_FL),
         .expected = TExpected::exRenamed},
        {.name = "XfsProjectKept",
         .fileSystem = "xfs",
         .arrange =
             [](const fs::path& root) {
                 makeOldStyle(root);
                 const int fd = ::open((root / "style.css").c_str(), O_RDONLY | O_CLOEXEC);
                 fsxattr extended{};
                 const bool set =
                     ::ioctl(fd, FS_IOC_FSGETXATTR, &extended) == 0 &&
                     (extended.fsx_projid = 42, ::ioctl(fd, FS_IOC_FSSETXATTR, &extended) == 0);
                 ::close(fd);
                 ASSERT_TRUE(set) << std::strerror(errno);
             },
         .expected = TExpected::exRenamed},
        {.name = "XfsNearlyFullSmallerSheet",
         .fileSystem = "xfs",
         .rules = 48,
         .arrange = makeLargeOldStyle,
         .expected = TExpected::exInPlace,
         .freeBytes = 8 << 10},
        {.name = "XfsNearlyFullLargerSheet",
         .fileSystem = "xfs",
         .rules = 68,
         .arrange = makeOldStyle,
         .expected = TExpected::exWriteError,
         .freeBytes = 20 << 10},
        {.name = "BtrfsNoCopyOnWriteFlagKept",
         .fileSystem = "btrfs",
         .arrange = makeFlaggedStyle(FS_NOCOW_FL | FS_NOATIME_FL),
         .expected = TExpected::exRenamed},
        {.name = "BtrfsRoomForOneCopy",
         .fileSystem = "btrfs",
         .rules = 68,
         .arrange = makeLargeOldStyle,
         .expected = TExpected::exRenamed,
         .freeBytes = 96 << 10},
        {.name = "BtrfsNearlyFullSmallerSheet",
         .fileSystem = "btrfs",
         .rules = 48,
         .arrange = makeLargeOldStyle,
         .expected = TExpected::exWriteError,
         .freeBytes = 8 << 10},
        {.name = "BtrfsHardLinkNearlyFull",
         .fileSystem = "btrfs",
         .rules = 48,
         .arrange = makeHardLinkedStyle,
         .expected = TExpected::exWriteError,
         .freeBytes = 8 << 10},
        // Never overwritten: no room for the overwrite, nor for putting the old text back, can be
        // held there.
        {.name = "BtrfsHardLink",
         .fileSystem = "btrfs",
         .rules = 48,
         .arrange = makeHardLinkedStyle,
         .expected = TExpected::exWriteError},

    };
    // A USB stick as Linux mounts it, through FUSE: no unnamed files, no fallocate, no hard
    // links (exFAT), no rename flags, fixed owners and modes.
    for (const auto& [name, fileSystem] :
         {std::pair{"Exfat", "exfat"}, std::pair{"Ntfs", "ntfs"}}) {
        const std::string prefix = name;
        rows.push_back({.name = prefix + "NewFile",
                        .fileSystem = fileSystem,
                        .expected = TExpected::exCreated,
                        .createdMode = 0777});
        rows.push_back({.name = prefix + "Replaced",
                        .fileSystem = fileSystem,
                        .arrange = makeOldStyle,
                        .expected = TExpected::exRenamed});
        rows.push_back({.name = prefix + "NearlyFullSmallerSheet",
                        .fileSystem = fileSystem,
                        .rules = 48,
                        .arrange = makeLargeOldStyle,
                        .expected = TExpected::exInPlace,
                        .freeBytes = 8 << 10});
        rows.push_back({.name = prefix + "NearlyFullLargerSheet",
                        .fileSystem = fileSystem,
                        .rules = 68,
                        .arrange = makeOldStyle,
                        .expected = TExpected::exWriteError,
                        .freeBytes = 20 << 10});
    }
    return rows;
}();

// Holds a read lease on a file, as Samba or an NFS server does for a client, and gives it up
// a moment after the kernel asks it to.
class TLeaseHolder {
public:
    explicit TLeaseHolder(const fs::path& file)
        : holder_([file]() -> std::string {
              sigset_t broken;
              sigemptyset(&broken);
              sigaddset(&broken, SIGIO);
              ::sigprocmask(SIG_BLOCK, &broken, nullptr);
              const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
              const bool held = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
              testing::TChildProcess::say(held ? "y" : "n");
              const timespec patience{30, 0};
              if (held && ::sigtimedwait(&broken, nullptr, &patience) == SIGIO) {
                  // A server takes a moment to give it up; the save must wait, not give up.
                  const timespec moment{0, 200'000'000};
                  ::nanosleep(&moment, nullptr);
              }
              return "";
          }) {}
    bool held() { return holder_.heardSoFar(1, std::chrono::seconds(10)) == "y"; }

private:
    testing::TChildProcess holder_;  // killed when the test ends
};

// Whether a case needs root: to mount a file system, to give a file to another user, to make a
// device, to watch opens or to set a capability. The others run as any user.
bool needsRoot(const TFaultCase& fault) {
    return fault.fileSystem != nullptr ||
           (fault.needs & (ndOtherUser | ndDevice | ndWatch | ndMount | ndCapability)) != 0;
}

std::vector<TFaultCase> casesThat(bool needRoot) {
    std::vector<TFaultCase> cases;
    std::copy_if(FaultCases.begin(), FaultCases.end(), std::back_inserter(cases),
                 [needRoot](const TFaultCase& fault) { return needsRoot(fault) == needRoot; });
    return cases;
}

class SaveOnRealFileSystems : public ::testing::TestWithParam<TFaultCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        dir_ = scratch_.path();
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // the ordinary user passes through
        root_ = dir_ / "root";
        ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
    }
    // Before the directory is removed.
    void TearDown() override {
        if ((GetParam().needs & ndMount) != 0) {
            ::umount2((root_ / "style.css").c_str(), MNT_DETACH);
        }
    }

    // The case's files, on its file system; skips where this machine or user cannot have them.
    void arrange(const TFaultCase& fault) {
        if (!isRoot() && needsRoot(fault)) {
            GTEST_SKIP() << "needs root to mount a file system, to give a file to another user, "
                            "to make a device, to watch opens or to set a capability";
        }
        if ((fault.needs & ndProtectedLinks) != 0 &&
            readBytes("/proc/sys/fs/protected_symlinks").substr(0, 1) != "1") {
            GTEST_SKIP() << "the kernel's protection of sticky directories against planted "
                            "links is off here (fs.protected_symlinks = 0)";
        }
        if (isRoot()) {
            ASSERT_EQ(::chown(root_.c_str(), saverUid(), saverGid()), 0);
        }
        std::string reason;
        if (fault.fileSystem != nullptr &&
            !mounted_.mount(fault.fileSystem, root_, saverUid(), saverGid(), reason)) {
            GTEST_SKIP() << reason;
        }
        fault.arrange(root_);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (fault.freeBytes != 0) {
            ASSERT_NO_FATAL_FAILURE(leaveRoom(fault.freeBytes));
        }
    }

    // Fills the file system until it reports about room bytes free, or until it refuses even
    // one block more: what it still reports free then is held back for its own records (XFS
    // holds back 16 KiB of a fresh image with xfsprogs 6.1, 24 KiB with 6.13).
    void leaveRoom(std::uint64_t room) {
        const fs::path filler = root_ / "filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        static const std::string Zeros(1 << 16, '\0');
        std::uint64_t available = 0;
        off_t block = 0;
        bool full = false;
        int refusal = 0;
        for (int round = 0; round < 64 && !full; ++round) {
            ::fsync(fd);
            ::syncfs(fd);
            struct statvfs fileSystem = {};
            ASSERT_EQ(::fstatvfs(fd, &fileSystem), 0);
            available = static_cast<std::uint64_t>(fileSystem.f_bavail) * fileSystem.f_frsize;
            block = static_cast<off_t>(fileSystem.f_frsize);
            if (available <= room + fileSystem.f_frsize) {
                break;
            }
            // Whole blocks: all that is reported free beyond room, then fewer and fewer down
            // to a single one, until the file system gives.
            for (off_t more = static_cast<off_t>(available - room) / block * block;;
                 more = more / block / 2 * block) {
                if (more < block) {
                    full = true;
                    break;
                }
                const off_t size = ::lseek(fd, 0, SEEK_END);
                if (::fallocate(fd, 0, size, more) == 0) {
                    break;
                }
                refusal = errno;
                if (errno == EOPNOTSUPP) {
                    off_t done = 0;
                    while (done < more) {
                        const ssize_t written = ::write(
                            fd, Zeros.data(),
                            static_cast<std::size_t>(std::min<off_t>(more - done, 1 << 16)));
                        if (written <= 0) {
                            refusal = errno;
                            break;
                        }
                        done += written;
                    }
                    full = done == 0;
                    break;
                }
                if (errno != ENOSPC) {
                    break;
                }
            }
        }
        ::close(fd);
        ASSERT_TRUE(available <= room + static_cast<std::uint64_t>(block) ||
                    (full && refusal == ENOSPC))
            << "cannot fill the file system: " << available << " bytes free, "
            << std::strerror(refusal);
    }

    // What the files must be after the save, from what they were before it.
    TSnapshot expectedAfter(const TFaultCase& fault, const TSnapshot& before,
                            const std::string& written, const std::string& bytes) {
        TSnapshot expected = before;
        if (fault.expected == TExpected::exCreated) {
            EXPECT_EQ(before.count(written), 0u);
            testing::TEntry& created = expected[written];
            created.mode = S_IFREG | fault.createdMode;
            created.uid = saverUid();
            created.gid = saverGid();
            created.links = 1;
            created.bytes = bytes;
        } else if (fault.expected == TExpected::exRenamed ||
                   fault.expected == TExpected::exInPlace) {
            const std::optional<ino_t> inode = before.at(written).inode;
            for (auto& [name, entry] : expected) {
                if (entry.inode == inode) {
                    entry.bytes = bytes;
                    if (fault.expected == TExpected::exRenamed) {
                        entry.inode.reset();
                    }
                }
            }
            const TSnapshot after = snapshot(root_);
            if (fault.expected == TExpected::exRenamed && after.count(written) != 0) {
                EXPECT_NE(after.at(written).inode, inode)
                    << "written in place, which a crash could have torn";
            }
        }
        return expected;
    }

    testing::TScratchDir scratch_{"korvelin-fault"};
    fs::path dir_;
    fs::path root_;
    testing::TMountedFileSystem mounted_;
};

TEST_P(SaveOnRealFileSystems, LeavesEveryFileAsPromised) {
    const TFaultCase& fault = GetParam();
    ASSERT_NO_FATAL_FAILURE(arrange(fault));
    if (IsSkipped()) {
        return;
    }
    const TStyleSheet sheet = sheetOf(fault.rules);
    const TSnapshot before = snapshot(root_);

    std::optional<TOpenWatch> watch;
    if ((fault.needs & ndWatch) != 0 &&
        !watch.emplace().start(root_, before.at("style.css").mode & 0777)) {
        GTEST_SKIP() << "cannot watch opens here: " << std::strerror(errno);
    }
    std::optional<TLeaseHolder> lease;
    if ((fault.needs & ndLease) != 0 && !lease.emplace(root_ / "style.css").held()) {
        GTEST_SKIP() << "cannot hold a lease on a file here";
    }
    // A save that fails must not have written the old file at all, where the file system can
    // reserve room first; elsewhere it may write and then put the old text back.
    const std::string written = fault.written ? fault.written : fault.chosen + ".css";
    const bool fails =
        fault.expected == TExpected::exWriteError || fault.expected == TExpected::exCannotCreate;
    const std::string kind = fault.fileSystem ? fault.fileSystem : "";
    const bool reservesRoom = kind != "ramfs" && kind != "exfat" && kind != "ntfs";
    const int writes = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(writes, 0);
    if (fails && reservesRoom && before.count(written) != 0 && S_ISREG(before.at(written).mode)) {
        EXPECT_GE(::inotify_add_watch(writes, (root_ / written).c_str(), IN_MODIFY), 0);
    }
    const std::string chosen = (root_ / fault.chosen).string();
    const std::string outcome =
        saveAsTheSaver(sheet, chosen, fault.sizeLimit, (fault.needs & ndRootSaves) != 0,
                       (fault.needs & ndNoUnnamedFiles) != 0, watch ? &*watch : nullptr);
    // Every open on the mount waits for the watch while it lives; the checks below open files.
    const std::vector<std::string> exposed = watch ? watch->exposed : std::vector<std::string>{};
    watch.reset();
    lease.reset();
    inotify_event events[4];
    EXPECT_LT(::read(writes, events, sizeof events), 0) << "the old file was written";
    ::close(writes);

    const std::map<TExpected, std::string> Outcomes = {
        {TExpected::exCannotCreate, "error: Cannot create file " + chosen + ".css"},
        {TExpected::exWriteError, "error: Stream write error"},
        {TExpected::exCreated, "saved"},
        {TExpected::exRenamed, "saved"},
        {TExpected::exInPlace, "saved"},
    };
    EXPECT_EQ(outcome, Outcomes.at(fault.expected));
    EXPECT_EQ(differences(expectedAfter(fault, before, written, fileBytes(sheet)), snapshot(root_)),
              "");
    EXPECT_EQ(exposed, std::vector<std::string>{})
        << "the new text was in a file others could open, of these modes";
}

const auto CaseName = [](const ::testing::TestParamInfo<TFaultCase>& testCase) {
    return testCase.param.name;
};
// On the test directory's own file system, as any user: in the quick round too.
INSTANTIATE_TEST_SUITE_P(AnyUser, SaveOnRealFileSystems, ::testing::ValuesIn(casesThat(false)),
                         CaseName);
// The rest, among the system tests.
INSTANTIATE_TEST_SUITE_P(Root, SaveOnRealFileSystems, ::testing::ValuesIn(casesThat(true)),
                         CaseName);

}  // namespace
}  // namespace korvelin
