// Saves that meet real faults on real file systems. Every case of the table sets up files, saves
// once in a child process (as an ordinary user when the test runs as root, so that file modes
// count), and then compares everything the files were before with what they are after: the
// bytes, the inode and its links, the owner, the mode, the extended attributes with the access
// list, and that no other file appeared. A failed save must leave all of it as it was; a
// successful one may change only the bytes of the file it replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <grp.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "core/sheet_file.h"
#include "tests/allocation_failure.h"
#include "tests/child_process.h"
#include "tests/file_snapshot.h"
#include "tests/scratch_dir.h"

namespace korvelin {
namespace {

namespace fs = std::filesystem;
using testing::octal;
using testing::readBytes;
using testing::snapshot;
using testing::TEntry;
using testing::TSnapshot;

// Who saves and who else owns files, when the test runs as root: two ordinary users.
constexpr uid_t OrdinaryUser = 65534;
constexpr uid_t OtherUser = 65533;
// The saver's umask: a new file must get 0666 & ~umask, here 0640.
constexpr mode_t SaverUmask = 027;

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

// Old content, recognisable and of the given size.
std::string oldText(std::size_t size) {
    std::string text;
    while (text.size() < size) {
        text += "old text that must survive\r\n";
    }
    text.resize(size);
    return text;
}

void makeFile(const fs::path& path, std::size_t size, mode_t mode, uid_t owner = saverUid(),
              gid_t group = saverGid()) {
    std::ofstream(path, std::ios::binary) << oldText(size);
    if (isRoot()) {
        ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
    }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Sets inode flags as chattr does; false, with the reason, where the file system refuses.
bool setFlags(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int present = 0;
    const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &present) == 0 &&
                      (present |= flags, ::ioctl(fd, FS_IOC_SETFLAGS, &present) == 0);
    const int error = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    errno = error;
    return done;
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

// How a save ended: "saved", "error: <message>", or "froze" when it had not ended in time.
std::string saveInChild(const TStyleSheet& sheet, const std::string& chosen, rlim_t sizeLimit,
                        TOpenWatch* watch, bool withoutUnnamedFiles) {
    testing::TChildProcess child([&]() -> std::string {
        if (isRoot() &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(saverGid(), saverGid(), saverGid()) != 0 ||
             ::setresuid(saverUid(), saverUid(), saverUid()) != 0)) {
            return "cannot become an ordinary user";
        }
        ::umask(SaverUmask);
        if (withoutUnnamedFiles && !refuseUnnamedFiles()) {
            return "cannot refuse unnamed files";
        }
        std::signal(SIGXFSZ, SIG_IGN);  // as the program does: a failed write, not death
        if (sizeLimit != 0) {
            const rlimit limit{sizeLimit, sizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        try {
            SaveStyleSheet(sheet, chosen, "CP1252");
        } catch (const TSaveError& error) {
            return std::string("error: ") + error.what();
        } catch (const std::exception& error) {
            return std::string("exception: ") + error.what();
        }
        return "saved";
    });
    if (!child.started()) {
        return "no child process";
    }
    const std::optional<std::string> result =
        child.wait(std::chrono::seconds(30), watch != nullptr ? watch->fd() : -1,
                   [watch] { watch->answer(); });
    return result ? *result : "froze";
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
};

struct TFaultCase {
    std::string name;
    // The file system: nullptr for the test directory's own; "tmpfs:<options>" or "ramfs";
    // or made on a loop device: "ext4", "xfs", "btrfs", "exfat" (exfat-fuse), "ntfs" (ntfs-3g).
    const char* fileSystem;
    unsigned needs;
    rlim_t sizeLimit;  // 0: none
    int rules;         // the new sheet: about 600 bytes a rule
    std::function<void(const fs::path& root)> arrange;
    std::string chosen;  // relative to the root, without ".css"
    TExpected expected;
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
    makeFile(root / "style.css", 5000, 0644);
}
// 40,660 bytes, against a new sheet of 48 rules (about 29 KB) or of 68 (about 41 KB).
void makeLargeOldStyle(const fs::path& root) {
    makeFile(root / "style.css", 40660, 0644);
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
        makeFile(root / "style.css", 0, 0644);
        if (!setFlags(root / "style.css", flags)) {  // btrfs takes C only on an empty file
            GTEST_SKIP() << "this file system takes not these inode flags: "
                         << std::strerror(errno);
        }
        std::ofstream(root / "style.css", std::ios::binary | std::ios::app) << oldText(5000);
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

const std::vector<TFaultCase> FaultCases = [] {
    std::vector<TFaultCase> rows = {
        {"FullFileSystem", "tmpfs:size=16k", ndNothing, 0, 40, makeOldStyle, "style",
         TExpected::exWriteError},
        {"NewFileOnAFullFileSystem", "tmpfs:size=16k", ndNothing, 0, 40, [](const fs::path&) {},
         "style", TExpected::exWriteError},
        {"NoFreeInode", "tmpfs:size=16k,nr_inodes=2", ndNothing, 0, 40, makeOldStyle, "style",
         TExpected::exWriteError},
        {"NoFreeInodeButRoom", "tmpfs:size=64k,nr_inodes=2", ndNothing, 0, 40, makeOldStyle,
         "style", TExpected::exInPlace, "style.css"},
        {"FileSizeLimit", nullptr, ndNothing, 8192, 40,
         [](const fs::path& root) { makeFile(root / "style.css", 100, 0644); }, "style",
         TExpected::exWriteError},
        {"PlainFile", nullptr, ndNothing, 0, 3, makeOldStyle, "style", TExpected::exRenamed,
         "style.css"},
        {"ClosedDirectory", nullptr, ndNothing, 0, 10, makeClosedDirectory, "style",
         TExpected::exInPlace, "style.css"},
        {"ClosedDirectoryAndFileSizeLimit", nullptr, ndNothing, 8192, 40, makeClosedDirectory,
         "style", TExpected::exWriteError},
        {"ClosedDirectoryWithoutFallocate", "ramfs", ndNothing, 0, 40, makeClosedDirectory, "style",
         TExpected::exInPlace, "style.css"},
        {"ClosedDirectoryWithoutFallocateAndSizeLimit", "ramfs", ndNothing, 8192, 40,
         makeClosedDirectory, "style", TExpected::exWriteError},
        {"ReadOnlyFile", nullptr, ndNothing, 0, 3,
         [](const fs::path& root) { makeFile(root / "style.css", 100, 0444); }, "style",
         TExpected::exCannotCreate},
        {"AnotherUsersFileInAStickyDirectory", nullptr, ndOtherUser, 0, 3,
         [](const fs::path& root) {
             makeFile(root / "style.css", 5000, 0666, OtherUser, OtherUser);
             makeDirectory(root, 01777, 0);
         },
         "style", TExpected::exInPlace, "style.css"},
        {"AnotherUsersWritableFile", nullptr, ndOtherUser, 0, 3,
         [](const fs::path& root) {
             makeFile(root / "style.css", 5000, 0666, OtherUser, OtherUser);
         },
         "style", TExpected::exInPlace, "style.css"},
        {"AnotherUsersFileInTheSaversGroup", nullptr, ndOtherUser, 0, 3,
         [](const fs::path& root) { makeFile(root / "style.css", 5000, 0664, OtherUser); }, "style",
         TExpected::exInPlace, "style.css"},
        {"HardLink", nullptr, ndNothing, 0, 3, makeHardLinkedStyle, "style", TExpected::exInPlace,
         "style.css"},
// A write would clear the set-id bit, and a second link rules out the rename.
{"SetIdFileWithTwoLinks", nullptr, ndNothing, 0, 3,
 [](const fs::path& root) {
     makeHardLinkedStyle(root);
     ASSERT_EQ(::chmod((root / "style.css").c_str(), 04755), 0);
 },
 "style", TExpected::exWriteError},
// A write would clear the file's capability too (setcap cap_net_bind_service+p).
{"CapabilityFileWithTwoLinks", nullptr, ndCapability, 0, 3,
 [](const fs::path& root) {
     makeHardLinkedStyle(root);
     // struct vfs_cap_data, revision 2: CAP_NET_BIND_SERVICE permitted. Its words are
     // little-endian on every machine, as the kernel stores them.
     std::string capability;
     for (const std::uint32_t word : {0x02000000u, 1u << 10, 0u, 0u, 0u}) {
         for (int i = 0; i < 4; ++i) {
             capability += static_cast<char>((word >> (8 * i)) & 0xFF);
         }
     }
     ASSERT_EQ(::setxattr((root / "style.css").c_str(), "security.capability",
                          capability.data(), capability.size(), 0),
               0);
 },
 "style", TExpected::exWriteError},
// Writable but not readable: what a write in place overwrote could not be put back.
{"AnotherUsersWriteOnlyFile", nullptr, ndOtherUser, 0, 3,
 [](const fs::path& root) { makeFile(root / "style.css", 5000, 0622, OtherUser, OtherUser); },
 "style", TExpected::exWriteError},
// As containers mount a single file: the rename is refused (EBUSY), the file written in place.
{"FileMountedOnItsOwn", nullptr, ndMount, 0, 3,
 [](const fs::path& root) {
     makeDirectory(root / "elsewhere", 0755);
     makeFile(root / "elsewhere" / "real.css", 5000, 0644);
     makeFile(root / "style.css", 10, 0644);
     if (::mount((root / "elsewhere" / "real.css").c_str(), (root / "style.css").c_str(),
                 nullptr, MS_BIND, nullptr) != 0) {
         GTEST_SKIP() << "cannot bind a file here: " << std::strerror(errno);
     }
 },
 "style", TExpected::exInPlace, "elsewhere/real.css"},
        {"AccessListAndAttributes", nullptr, ndNothing, 0, 3,
         [](const fs::path& root) {
             makeFile(root / "style.css", 5000, 0640);
             const std::string acl = accessList({{AclUserObj, 6, AclNoId},
                                                 {AclUser, 6, 1005},
                                                 {AclGroupObj, 4, AclNoId},
                                                 {AclMask, 6, AclNoId},
                                                 {AclOther, 0, AclNoId}});
             const fs::path file = root / "style.css";
             if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) !=
                     0 ||
                 ::setxattr(file.c_str(), "user.origin", "kept", 4, 0) != 0) {
                 GTEST_SKIP() << "this file system keeps no access list or attribute: "
                              << std::strerror(errno);
             }
         },
         "style", TExpected::exRenamed, "style.css"},
        {"PrivateFileNeverShown", "tmpfs:size=1m", ndWatch, 0, 40,
         [](const fs::path& root) { makeFile(root / "style.css", 5000, 0600); }, "style",
         TExpected::exRenamed, "style.css"},
        {"PrivateFileWithoutUnnamedFiles", "tmpfs:size=1m", ndWatch | ndNoUnnamedFiles, 0, 40,
         [](const fs::path& root) { makeFile(root / "style.css", 5000, 0600); }, "style",
         TExpected::exRenamed, "style.css"},
        {"LeasedFile", nullptr, ndLease, 0, 3, makeOldStyle, "style", TExpected::exRenamed,
         "style.css"},
        {"NewFileWithoutUnnamedFiles", nullptr, ndNoUnnamedFiles, 0, 3, [](const fs::path&) {},
         "style", TExpected::exCreated, "style.css"},
        {"NewFileUnderADefaultAccessList", nullptr, ndNothing, 0, 3, makeSharedDirectory, "style",
         TExpected::exCreated, "style.css", 0, 0660},
        {"NewFileUnderADefaultAccessListWithoutUnnamedFiles", nullptr, ndNoUnnamedFiles, 0, 3,
         makeSharedDirectory, "style", TExpected::exCreated, "style.css", 0, 0660},
        {"FullFileSystemWithoutUnnamedFiles", "tmpfs:size=16k", ndNoUnnamedFiles, 0, 40,
         makeOldStyle, "style", TExpected::exWriteError},
        {"NewFileOnAFullFileSystemWithoutUnnamedFiles", "tmpfs:size=16k", ndNoUnnamedFiles, 0, 40,
         [](const fs::path&) {}, "style", TExpected::exWriteError},
        // Nodes the saver may open for writing, so that their type is what refuses them.
        {"Fifo", nullptr, ndNothing, 0, 3,
         [](const fs::path& root) {
             ASSERT_EQ(::mkfifo((root / "style.css").c_str(), 0666), 0);
             makeNode(root / "style.css");
         },
         "style", TExpected::exCannotCreate},
        {"Device", nullptr, ndDevice, 0, 3,
         [](const fs::path& root) {
             ASSERT_EQ(::mknod((root / "style.css").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             makeNode(root / "style.css");
         },
         "style", TExpected::exCannotCreate},
        {"Directory", nullptr, ndNothing, 0, 3,
         [](const fs::path& root) { makeDirectory(root / "style.css", 0777); }, "style",
         TExpected::exCannotCreate},
        {"LinkLoop", nullptr, ndNothing, 0, 3,
         [](const fs::path& root) {
             makeLink("loop.css", root / "style.css");
             makeLink("style.css", root / "loop.css");
         },
         "style", TExpected::exCannotCreate},
        {"LinkIntoAnotherDirectory", nullptr, ndNothing, 0, 3,
         [](const fs::path& root) {
             makeDirectory(root / "site", 0755);
             makeFile(root / "site" / "real.css", 5000, 0640);
             makeLink("site/real.css", root / "style.css");
         },
         "style", TExpected::exRenamed, "site/real.css"},
        {"LinkToAFileNotThereYet", nullptr, ndNothing, 0, 3,
         [](const fs::path& root) {
             makeDirectory(root / "site", 0755);
             makeLink("site/new.css", root / "style.css");
         },
         "style", TExpected::exCreated, "site/new.css"},
        {"LinkToAFileNotThereYetOnAFullFileSystem", "tmpfs:size=16k", ndNothing, 0, 40,
         [](const fs::path& root) { makeLink("new.css", root / "style.css"); }, "style",
         TExpected::exWriteError},
        {"LinkPlantedInAStickyDirectory", nullptr, ndOtherUser | ndProtectedLinks, 0, 3,
         [](const fs::path& root) {
             makeDirectory(root / "mine", 0700);
             makeFile(root / "mine" / "private.css", 5000, 0600);
             makeLink((root / "mine" / "private.css").string(), root / "style.css", OtherUser);
             makeDirectory(root, 01777, 0);
         },
         "style", TExpected::exCannotCreate},
        {"NewFile", nullptr, ndNothing, 0, 3, [](const fs::path&) {}, "style", TExpected::exCreated,
         "style.css"},
        {"LongNameNewFile", nullptr, ndNothing, 0, 3, [](const fs::path&) {}, LongName,
         TExpected::exCreated},
        {"LongNameReplaced", nullptr, ndNothing, 0, 3,
         [](const fs::path& root) { makeFile(root / (LongName + ".css"), 5000, 0644); }, LongName,
         TExpected::exRenamed},
        {"LongCyrillicName", nullptr, ndNothing, 0, 3, [](const fs::path&) {}, CyrillicName,
         TExpected::exCreated},
        {"NameTooLong", nullptr, ndNothing, 0, 3, [](const fs::path&) {}, TooLongName,
         TExpected::exCannotCreate},

        // The disks people save to. Nearly full: the new copy does not fit beside the old file.
        {"Ext4FlagsKept", "ext4", ndNothing, 0, 3,
         makeFlaggedStyle(FS_NOATIME_FL | FS_NODUMP_FL | FS_SECRM_FL | FS_SYNC_FL), "style",
         TExpected::exRenamed, "style.css"},
        {"Ext4NearlyFullSmallerSheet", "ext4", ndNothing, 0, 48, makeLargeOldStyle, "style",
         TExpected::exInPlace, "style.css", 8 << 10},
        {"Ext4NearlyFullLargerSheet", "ext4", ndNothing, 0, 68, makeOldStyle, "style",
         TExpected::exWriteError, nullptr, 20 << 10},
        {"XfsFlagsKept", "xfs", ndNothing, 0, 3, makeFlaggedStyle(FS_NOATIME_FL | FS_NODUMP_FL),
         "style", TExpected::exRenamed, "style.css"},
{"Ext4NoTailFlagKept", "ext4", ndNothing, 0, 3, makeFlaggedStyle(FS_NOTAIL_FL), "style",
 TExpected::exRenamed, "style.css"},
{"XfsProjectKept", "xfs", ndNothing, 0, 3,
 [](const fs::path& root) {
     makeOldStyle(root);
     const int fd = ::open((root / "style.css").c_str(), O_RDONLY | O_CLOEXEC);
     fsxattr extended{};
     const bool set = ::ioctl(fd, FS_IOC_FSGETXATTR, &extended) == 0 &&
                      (extended.fsx_projid = 42, ::ioctl(fd, FS_IOC_FSSETXATTR, &extended) == 0);
     ::close(fd);
     ASSERT_TRUE(set) << std::strerror(errno);
 },
 "style", TExpected::exRenamed, "style.css"},
        {"XfsNearlyFullSmallerSheet", "xfs", ndNothing, 0, 48, makeLargeOldStyle, "style",
         TExpected::exInPlace, "style.css", 8 << 10},
        {"XfsNearlyFullLargerSheet", "xfs", ndNothing, 0, 68, makeOldStyle, "style",
         TExpected::exWriteError, nullptr, 20 << 10},
        {"BtrfsNoCopyOnWriteFlagKept", "btrfs", ndNothing, 0, 3,
         makeFlaggedStyle(FS_NOCOW_FL | FS_NOATIME_FL), "style", TExpected::exRenamed, "style.css"},
        {"BtrfsRoomForOneCopy", "btrfs", ndNothing, 0, 68, makeLargeOldStyle, "style",
         TExpected::exRenamed, "style.css", 96 << 10},
        {"BtrfsNearlyFullSmallerSheet", "btrfs", ndNothing, 0, 48, makeLargeOldStyle, "style",
         TExpected::exWriteError, nullptr, 8 << 10},
        {"BtrfsHardLinkNearlyFull", "btrfs", ndNothing, 0, 48, makeHardLinkedStyle, "style",
         TExpected::exWriteError, nullptr, 8 << 10},
    // Never overwritten: no room for the overwrite, nor for putting the old text back, can be held
// there.
{"BtrfsHardLink", "btrfs", ndNothing, 0, 48, makeHardLinkedStyle, "style",
 TExpected::exWriteError},
};
    // A USB stick as Linux mounts it, through FUSE: no unnamed files, no fallocate, no hard
    // links (exFAT), no rename flags, fixed owners and modes.
    for (const auto& [name, fileSystem] :
         {std::pair{"Exfat", "exfat"}, std::pair{"Ntfs", "ntfs"}}) {
        const std::string prefix = name;
        rows.push_back({prefix + "NewFile", fileSystem, ndNothing, 0, 3, [](const fs::path&) {},
                        "style", TExpected::exCreated, "style.css", 0, 0777});
        rows.push_back({prefix + "Replaced", fileSystem, ndNothing, 0, 3, makeOldStyle, "style",
                        TExpected::exRenamed, "style.css"});
        rows.push_back({prefix + "NearlyFullSmallerSheet", fileSystem, ndNothing, 0, 48,
                        makeLargeOldStyle, "style", TExpected::exInPlace, "style.css", 8 << 10});
        rows.push_back({prefix + "NearlyFullLargerSheet", fileSystem, ndNothing, 0, 68,
                        makeOldStyle, "style", TExpected::exWriteError, nullptr, 20 << 10});
    }
    return rows;
}();

// A sheet of the given number of rules, every property ticked.
TStyleSheet sheetOf(int rules) {
    TStyleEditor editor({"A", "B", "Tahoma"});
    TStyleSheet sheet;
    ResetEditor(editor);
    for (int n = 1; n <= TPropertyCatalogue::Count; ++n) {
        SetPropertyChecked(editor, n, true);
    }
    for (int rule = 0; rule < rules; ++rule) {
        editor.setClassText(".rule" + std::to_string(rule));
        AddStyle(editor, sheet);
    }
    return sheet;
}

std::string fileBytes(const TStyleSheet& sheet) {
    return EncodeSheet(sheet.lines(), "CP1252");
}

// Runs a command quietly; its output when it fails, or "" when it succeeded.
std::string run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    char output[] = "/tmp/korvelin-command-XXXXXX";
    const int fd = ::mkstemp(output);
    if (fd < 0) {
        return "cannot make a file for the output of " + arguments[0];
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "%s is not installed\n", argv[0]);
        ::_exit(127);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ::close(fd);
    std::string text = readBytes(output);
    ::unlink(output);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return "";
    }
    return arguments[0] + ": " + (text.empty() ? "failed" : text.substr(0, text.find('\n')));
}

// Holds a read lease on a file, as Samba or an NFS server does for a client, and gives it up
// a moment after the kernel asks it to.
class TLeaseHolder {
public:
    TLeaseHolder(const TLeaseHolder&) = delete;
    TLeaseHolder& operator=(const TLeaseHolder&) = delete;
    explicit TLeaseHolder(const fs::path& file) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            sigset_t broken;
            sigemptyset(&broken);
            sigaddset(&broken, SIGIO);
            ::sigprocmask(SIG_BLOCK, &broken, nullptr);
            const int fd = ::open(file.c_str(), O_RDONLY);
            const char answer = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
            [[maybe_unused]] const ssize_t ignored = ::write(ready[1], &answer, 1);
            const timespec patience{30, 0};
            if (::sigtimedwait(&broken, nullptr, &patience) == SIGIO) {
                // A server takes a moment to give it up; the save must wait, not give up.
                const timespec moment{0, 200'000'000};
                ::nanosleep(&moment, nullptr);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char answer = 'n';
        held_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~TLeaseHolder() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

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
        if (mounted_) {
            ::umount2(root_.c_str(), MNT_DETACH);
        }
    }

    // Mounts the case's file system on the root; false, with the reason, when it cannot.
    bool mount(const std::string& fileSystem, std::string& reason) {
        const std::string kind = fileSystem.substr(0, fileSystem.find(':'));
        const std::string owner =
            "uid=" + std::to_string(saverUid()) + ",gid=" + std::to_string(saverGid());
        if (kind == "tmpfs" || kind == "ramfs") {
            std::string options = kind == "ramfs" ? "" : fileSystem.substr(kind.size() + 1) + ",";
            options += "mode=0755";
            if (::mount(kind.c_str(), root_.c_str(), kind.c_str(), 0, options.c_str()) != 0) {
                reason = "cannot mount " + fileSystem + ": " + std::strerror(errno);
                return false;
            }
        } else {
            // An image as small as each file system allows, sparse.
            const std::map<std::string, std::pair<std::uintmax_t, std::vector<std::string>>> Makers{
                {"ext4", {16 << 20, {"mkfs.ext4", "-q", "-F"}}},
                {"xfs", {300 << 20, {"mkfs.xfs", "-q"}}},
                {"btrfs", {128 << 20, {"mkfs.btrfs", "-q"}}},
                {"exfat", {16 << 20, {"mkfs.exfat"}}},
                {"ntfs", {16 << 20, {"mkntfs", "-q", "-F", "-f"}}}};
            const auto& [size, maker] = Makers.at(kind);
            const fs::path image = dir_ / "image";
            std::ofstream{image};
            fs::resize_file(image, size);
            std::vector<std::string> make = maker;
            make.push_back(image.string());
            std::vector<std::string> mount{"mount", "-o", "loop", image.string(), root_.string()};
            if (kind == "exfat" || kind == "ntfs") {
                mount = {"mount",
                         "-t",
                         kind == "exfat" ? "exfat-fuse" : "ntfs-3g",
                         "-o",
                         "loop," + owner,
                         image.string(),
                         root_.string()};
            }
            if (reason = run(make); !reason.empty()) {
                return false;
            }
            if (reason = run(mount); !reason.empty()) {
                return false;
            }
        }
        mounted_ = true;
        struct stat mountPoint = {};
        if (isRoot() && ::stat(root_.c_str(), &mountPoint) == 0 &&
            mountPoint.st_uid != saverUid() &&
            (::chown(root_.c_str(), saverUid(), saverGid()) != 0 ||
             ::chmod(root_.c_str(), 0755) != 0)) {
            reason = "cannot give the mount to the saver";
            return false;
        }
        return true;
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

    testing::TScratchDir scratch_{"korvelin-fault"};
    fs::path dir_;
    fs::path root_;
    bool mounted_ = false;
};

TEST_P(SaveOnRealFileSystems, LeavesEveryFileAsPromised) {
    const TFaultCase& fault = GetParam();
    if (!isRoot() && (fault.fileSystem || (fault.needs & (ndOtherUser | ndDevice | ndWatch |
                                                          ndMount | ndCapability)))) {
        GTEST_SKIP() << "needs root to mount a file system, to give a file to another user, to "
                        "make a device, to watch opens or to set a capability";
    }
    if ((fault.needs & ndProtectedLinks) != 0 &&
        readBytes("/proc/sys/fs/protected_symlinks").substr(0, 1) != "1") {
        GTEST_SKIP() << "the kernel's protection of sticky directories against planted links "
                        "is off here (fs.protected_symlinks = 0)";
    }
    if (isRoot()) {
        ASSERT_EQ(::chown(root_.c_str(), saverUid(), saverGid()), 0);
    }
    std::string reason;
    if (fault.fileSystem != nullptr && !mount(fault.fileSystem, reason)) {
        GTEST_SKIP() << reason;
    }
    fault.arrange(root_);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) {
        return;
    }
    if (fault.freeBytes != 0) {
        ASSERT_NO_FATAL_FAILURE(leaveRoom(fault.freeBytes));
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
        ASSERT_GE(::inotify_add_watch(writes, (root_ / written).c_str(), IN_MODIFY), 0);
    }
    const std::string chosen = (root_ / fault.chosen).string();
    const std::string outcome =
        saveInChild(sheet, chosen, fault.sizeLimit, watch ? &*watch : nullptr,
                    (fault.needs & ndNoUnnamedFiles) != 0);
    // Every open on the mount waits for the watch while it lives; the checks below open files.
    const std::vector<std::string> exposed = watch ? watch->exposed : std::vector<std::string>{};
    watch.reset();
    lease.reset();

    inotify_event events[4];
    EXPECT_LT(::read(writes, events, sizeof events), 0) << "the old file was written";
    ::close(writes);

    TSnapshot expected = before;
    switch (fault.expected) {
        case TExpected::exCannotCreate:
            EXPECT_EQ(outcome, "error: Cannot create file " + chosen + ".css");
            break;
        case TExpected::exWriteError:
            EXPECT_EQ(outcome, "error: Stream write error");
            break;
        case TExpected::exCreated:
            EXPECT_EQ(outcome, "saved");
            ASSERT_EQ(before.count(written), 0u);
            expected[written] = {S_IFREG | fault.createdMode,
                                 saverUid(),
                                 saverGid(),
                                 1,
                                 std::nullopt,
                                 fileBytes(sheet),
                                 "",
                                 {}};
            break;
        case TExpected::exRenamed:
        case TExpected::exInPlace: {
            EXPECT_EQ(outcome, "saved");
            const std::optional<ino_t> inode = before.at(written).inode;
            for (auto& [name, entry] : expected) {
                if (entry.inode == inode) {
                    entry.bytes = fileBytes(sheet);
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
            break;
        }
    }
    EXPECT_EQ(differences(expected, snapshot(root_)), "");
    EXPECT_EQ(exposed, std::vector<std::string>{})
        << "the new text was in a file others could open, of these modes";
}

INSTANTIATE_TEST_SUITE_P(Table, SaveOnRealFileSystems, ::testing::ValuesIn(FaultCases),
                         [](const ::testing::TestParamInfo<TFaultCase>& testCase) {
                             return testCase.param.name;
                         });

// ---- Faults that are not a state of the files -------------------------------------------

// Files of a test in a directory of their own, removed afterwards.
class TTroubleDir : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        dir_ = scratch_.path();
    }
    // Moves the test's files to where saves are quickest, so that many meet what races them.
    void moveToQuickest() {
        quick_.emplace("korvelin-trouble", testing::QuickScratchParent());
        ASSERT_FALSE(quick_->path().empty());
        dir_ = quick_->path();
    }
    testing::TScratchDir scratch_{"korvelin-trouble"};
    std::optional<testing::TScratchDir> quick_;
    fs::path dir_;
};

using SaveOutOfMemory = TTroubleDir;
using SaveRacingOtherPrograms = TTroubleDir;

// Running out of memory at any point of a save leaves the old file and nothing else.
TEST_F(SaveOutOfMemory, LeavesNoFileBehind) {
    const TStyleSheet sheet = sheetOf(30);
    const std::string old = oldText(5000);
    std::ofstream(dir_ / "style.css", std::ios::binary) << old;
    const std::string chosen = (dir_ / "style").string();
    bool saved = false;
    int failures = 0;
    for (long allowed = 0; !saved && allowed < 10000; ++allowed) {
        testing::FailAllocationsAfter(allowed);
        try {
            SaveStyleSheet(sheet, chosen, "CP1252");
            testing::DisarmAllocationFailure();
            saved = true;
        } catch (const std::bad_alloc&) {
            testing::DisarmAllocationFailure();
            ++failures;
            const std::vector<fs::path> files{fs::directory_iterator(dir_),
                                              fs::directory_iterator()};
            ASSERT_EQ(files, std::vector<fs::path>{dir_ / "style.css"})
                << "after " << allowed << " allocations";
            ASSERT_EQ(readBytes(dir_ / "style.css"), old) << "after " << allowed << " allocations";
        }
    }
    EXPECT_TRUE(saved);
    EXPECT_GE(failures, 3);
    EXPECT_EQ(readBytes(dir_ / "style.css"), fileBytes(sheet));
}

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
        ASSERT_EQ(::pipe(start), 0);
        pid_t savers[2];
        for (int saver = 0; saver < 2; ++saver) {
            savers[saver] = ::fork();
            if (savers[saver] == 0) {
                char go;
                [[maybe_unused]] const ssize_t ignored = ::read(start[0], &go, 1);
                SaveStyleSheet(sheets[saver], chosen, "CP1252");
                ::_exit(0);
            }
        }
        ASSERT_EQ(::write(start[1], "gg", 2), 2);
        ::close(start[0]);
        ::close(start[1]);
        for (const pid_t saver : savers) {
            int status = -1;
            ::waitpid(saver, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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
    const pid_t saver = ::fork();
    if (saver == 0) {
        ::close(held);  // the lock is the other save's, not this one's
        SaveStyleSheet(sheet, (dir_ / "style").string(), "CP1252");
        ::_exit(0);
    }
    pollfd opened{opens, POLLIN, 0};
    EXPECT_EQ(::poll(&opened, 1, 10000), 1) << "the save never opened the file";
    // The other save puts its file under the name, and finishes.
    std::ofstream(dir_ / "other") << "the other save's sheet";
    fs::rename(dir_ / "other", file);
    ::close(held);
    ::close(opens);
    int status = -1;
    ::waitpid(saver, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readBytes(file), fileBytes(sheet));
}

// A FIFO under the name is never opened by a save: a program waiting to read it goes on
// waiting, and reads what is written to it later.
TEST_F(SaveRacingOtherPrograms, AFifoUnderTheNameIsLeftToItsPrograms) {
    const fs::path fifo = dir_ / "style.css";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        char message[16] = {};
        const int fd = ::open(fifo.c_str(), O_RDONLY);  // waits for a writer
        const ssize_t length = fd >= 0 ? ::read(fd, message, sizeof message) : -1;
        [[maybe_unused]] const ssize_t ignored =
            ::write(result[1], message, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
        ::_exit(0);
    }
    ::close(result[1]);
    // Until the reader waits in its open, which only its state in /proc tells.
    const std::string state = "/proc/" + std::to_string(reader) + "/syscall";
    const auto waitsInOpen = [&] {
        return readBytes(state).rfind(std::to_string(SYS_openat) + " ", 0) == 0;
    };
    for (int look = 0; look < 1000 && !waitsInOpen(); ++look) {
        ::usleep(1000);
    }
    ASSERT_TRUE(waitsInOpen());

    EXPECT_THROW(SaveStyleSheet(sheetOf(1), (dir_ / "style").string(), "CP1252"), TSaveError);
    EXPECT_TRUE(waitsInOpen()) << "the save opened the FIFO, and its reader met a writer";
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0) << "the reader is gone";
    ASSERT_EQ(::write(writer, "message", 7), 7);
    ::close(writer);
    char message[16] = {};
    EXPECT_EQ(::read(result[0], message, sizeof message), 7);
    EXPECT_STREQ(message, "message");
    ::close(result[0]);
    ::waitpid(reader, nullptr, 0);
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
