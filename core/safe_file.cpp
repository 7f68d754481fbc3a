#include "safe_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace korvelin {

namespace {

// The two messages a failed save shows.
[[noreturn]] void failCreate(const std::string& path, int error) {
    throw TSaveError("Cannot create file " + path, error);
}

[[noreturn]] void failWrite(int error) {
    throw TSaveError("Stream write error", error);
}

// Closes a descriptor on every path out of a scope.
class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : fd_(fd) {}
    TDescriptor(TDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~TDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The errno of the call that just failed (EIO, should it have set none).
int lastError() {
    return errno != 0 ? errno : EIO;
}

bool isOutOfRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// Writes all of bytes at offset, or from the file's offset when there is none.
bool writeAll(int fd, std::string_view bytes, std::optional<off_t> offset = std::nullopt) {
    while (!bytes.empty()) {
        const ssize_t written = offset ? ::pwrite(fd, bytes.data(), bytes.size(), *offset)
                                       : ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        if (offset) {
            *offset += written;
        }
    }
    return true;
}

bool readAll(int fd, std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t read =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (read <= 0) {
            if (read < 0 && errno == EINTR) {
                continue;
            }
            if (read == 0) {
                errno = EIO;  // shorter than it said
            }
            return false;
        }
        done += static_cast<std::size_t>(read);
    }
    return true;
}

// Writes the content to a new file from its start; 0, or the errno of the failure. Each
// megabyte starts on its way to the disk as soon as it is written, so that the final fsync has
// little left to wait for.
int writeContent(int fd, std::string_view content) {
    constexpr std::size_t PieceSize = 1 << 20;
    for (std::size_t at = 0; at < content.size(); at += PieceSize) {
        const std::string_view piece = content.substr(at, PieceSize);
        if (!writeAll(fd, piece)) {
            return lastError();
        }
        ::sync_file_range(fd, static_cast<off_t>(at), static_cast<off_t>(piece.size()),
                          SYNC_FILE_RANGE_WRITE);
    }
    return 0;
}

// Puts the file's data on disk and collects any error the kernel keeps for it. Closing a
// duplicate is where network file systems report a failed write-back, and it leaves the file
// open for whatever a failure needs to undo.
int syncFile(int fd) {
    if (::fsync(fd) != 0) {
        return lastError();
    }
    const int duplicate = ::dup(fd);
    if (duplicate < 0 || ::close(duplicate) != 0) {
        return lastError();
    }
    return 0;
}

// Makes a rename or a new name in the directory durable. Its failure is not reported: the
// name already leads to the complete new file, and a directory we may not read is left to
// the file system.
void syncDirectory(int directory) {
    const TDescriptor readable(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.get() >= 0) {
        ::fsync(readable.get());
    }
}

// Whether every overwrite needs fresh blocks, so that room for it cannot be reserved.
bool isCopyOnWrite(int fd) {
    constexpr long ZfsMagic = 0x2FC12FC1, BcachefsMagic = 0xCA451A4E;
    struct statfs fileSystem = {};
    return ::fstatfs(fd, &fileSystem) == 0 &&
           (fileSystem.f_type == BTRFS_SUPER_MAGIC || fileSystem.f_type == ZfsMagic ||
            fileSystem.f_type == BcachefsMagic);
}

// The file-size limit, which fallocate keeping the size does not check.
bool fitsSizeLimit(std::uint64_t size) {
    rlimit limit{};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           size <= limit.rlim_cur;
}

// Waits a few seconds at most for another save of the same file to finish; false when it did
// not. A file system that cannot lock is saved to unlocked.
bool lockForSave(int fd) {
    for (int attempt = 0; attempt < 250; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return true;
        }
        const timespec pause{0, 20'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

// A name of our own for a file in the making: short whatever the target's length.
std::string temporaryName() {
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::array<unsigned char, 6> random{};
    if (::getrandom(random.data(), random.size(), GRND_NONBLOCK) !=
        static_cast<ssize_t>(random.size())) {
        static unsigned counter = 0;
        const auto seed = static_cast<unsigned>(::getpid()) * 2654435761u + counter++;
        for (std::size_t i = 0; i < random.size(); ++i) {
            random[i] = static_cast<unsigned char>(seed >> (5 * i));
        }
    }
    std::string name = ".korvelin-";
    for (const unsigned char value : random) {
        name += Letters[value % 32];
    }
    return name;
}

// A file being made in a directory: unnamed where the file system allows, otherwise under a
// name of its own. Removed unless given its final name.
class TTemporaryFile {
public:
    explicit TTemporaryFile(int directory) : directory_(directory) {}
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    ~TTemporaryFile() {
        if (!name_.empty()) {
            ::unlinkat(directory_, name_.c_str(), 0);
        }
    }

    // Creates the file with mode, less what the umask or the directory's default access list
    // take away, as a plain create. 0 or errno.
    int create(mode_t mode) {
        fd_ = TDescriptor(::openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (fd_.get() >= 0) {
            return 0;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return lastError();
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName();
            fd_ = TDescriptor(::openat(directory_, name.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (fd_.get() >= 0) {
                name_ = std::move(name);
                return 0;
            }
            if (errno != EEXIST) {
                return lastError();
            }
        }
        return EEXIST;
    }

    int fd() const { return fd_.get(); }

    // Gives the complete file the name target, replacing the file of that name. 0 or errno.
    int renameOver(const std::string& target) {
        if (name_.empty()) {
            const int error = nameUnnamed();
            if (error != 0) {
                return error;
            }
        }
        if (::renameat(directory_, name_.c_str(), directory_, target.c_str()) != 0) {
            return lastError();
        }
        name_.clear();
        return 0;
    }

    // Gives the complete file the name target where no file has it yet. 0 or errno (EEXIST
    // when a file of that name has appeared).
    int linkAs(const std::string& target) {
        if (name_.empty()) {
            return link(target);
        }
        if (::renameat2(directory_, name_.c_str(), directory_, target.c_str(), RENAME_NOREPLACE) !=
            0) {
            if (errno != EINVAL) {
                return lastError();
            }
            // A file system that cannot promise not to replace (FUSE, NFS): look, then rename.
            struct stat existing = {};
            if (::fstatat(directory_, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
                return EEXIST;
            }
            if (errno != ENOENT) {
                return lastError();
            }
            if (::renameat(directory_, name_.c_str(), directory_, target.c_str()) != 0) {
                return lastError();
            }
        }
        name_.clear();
        return 0;
    }

private:
    // Links the unnamed file as name. 0 or errno.
    int link(const std::string& name) {
        const std::string source = descriptorPath(fd_.get());
        if (::linkat(AT_FDCWD, source.c_str(), directory_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return 0;
        }
        // Without /proc, a process with the right may still link the descriptor itself.
        if (errno == ENOENT &&
            ::linkat(fd_.get(), "", directory_, name.c_str(), AT_EMPTY_PATH) == 0) {
            return 0;
        }
        return lastError();
    }

    int nameUnnamed() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName();
            const int error = link(name);
            if (error == 0) {
                name_ = std::move(name);
                return 0;
            }
            if (error != EEXIST) {
                return error;
            }
        }
        return EEXIST;
    }

    int directory_;
    TDescriptor fd_;
    std::string name_;  // while the file has a name that is not yet its own
};

// ---- What a renamed copy must take from the old file --------------------------------------
// Each returns 0, EPERM when the copy cannot be made the same, or the errno of a failure.

int refusedOr(int error) {
    return error == ENOTSUP || error == ENOTTY || error == EINVAL ? EPERM : error;
}

using TAttributes = std::map<std::string, std::string>;

int attributesOf(int fd, TAttributes& result) {
    result.clear();
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
        return errno == ENOTSUP ? 0 : lastError();
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(fd, names.data(), names.size());
    if (size < 0) {
        return lastError();
    }
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t pos = 0; pos < names.size(); pos = names.find('\0', pos) + 1) {
        const std::string name = names.c_str() + pos;
        ssize_t length = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (length < 0) {
            return lastError();
        }
        std::string value(static_cast<std::size_t>(length), '\0');
        length = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (length < 0) {
            return lastError();
        }
        value.resize(static_cast<std::size_t>(length));
        result.emplace(name, std::move(value));
    }
    return 0;
}

// The extended attributes, the access list among them.
int copyAttributes(int from, int to) {
    TAttributes wanted, present;
    if (const int error = attributesOf(from, wanted); error != 0) {
        return error;
    }
    if (const int error = attributesOf(to, present); error != 0) {
        return error;
    }
    for (const auto& [name, value] : present) {
        if (wanted.count(name) == 0 && ::fremovexattr(to, name.c_str()) != 0) {
            return refusedOr(lastError());
        }
    }
    for (const auto& [name, value] : wanted) {
        const auto found = present.find(name);
        if ((found == present.end() || found->second != value) &&
            ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            return refusedOr(lastError());
        }
    }
    if (const int error = attributesOf(to, present); error != 0) {
        return error;
    }
    return present == wanted ? 0 : EPERM;
}

// Inode flags the file system keeps for itself rather than for the file's owner (extents,
// inline data, encryption inherited from the directory...): every other flag, and the project
// ID and hints that chattr -p and xfs_io set, a renamed copy must have too.
constexpr int OwnFlags = FS_DIRTY_FL | FS_COMPRBLK_FL | FS_ENCRYPT_FL | FS_INDEX_FL | FS_IMAGIC_FL |
                         FS_HUGE_FILE_FL | FS_EXTENT_FL | FS_VERITY_FL | FS_EA_INODE_FL |
                         FS_EOFBLOCKS_FL | FS_INLINE_DATA_FL | FS_CASEFOLD_FL | FS_RESERVED_FL;
constexpr unsigned OwnExtendedFlags = FS_XFLAG_HASATTR | FS_XFLAG_PREALLOC;

bool sameFlags(int wanted, int present) {
    return (wanted & ~OwnFlags) == (present & ~OwnFlags);
}

bool sameExtendedAttributes(const fsxattr& wanted, const fsxattr& present) {
    return (wanted.fsx_xflags & ~OwnExtendedFlags) == (present.fsx_xflags & ~OwnExtendedFlags) &&
           wanted.fsx_projid == present.fsx_projid && wanted.fsx_extsize == present.fsx_extsize &&
           wanted.fsx_cowextsize == present.fsx_cowextsize;
}

// Reads what request tells of fd into value; false, with error 0, where the file system keeps
// nothing of the kind.
template <class Value>
bool readFlags(int fd, unsigned long request, Value& value, int& error) {
    if (::ioctl(fd, request, &value) == 0) {
        error = 0;
        return true;
    }
    error = refusedOr(lastError()) == EPERM ? 0 : lastError();
    return false;
}

// A file's inode flags and extended flags, each marked missing where the file system keeps
// none of the kind.
struct TFlags {
    bool hasFlags = false;
    bool hasExtended = false;
    int flags = 0;  // FS_IOC_GETFLAGS takes an int, whatever its name says
    fsxattr extended{};
};

int readAllFlags(int fd, TFlags& result) {
    int error = 0;
    result.hasFlags = readFlags(fd, FS_IOC_GETFLAGS, result.flags, error);
    if (error == 0) {
        result.hasExtended = readFlags(fd, FS_IOC_FSGETXATTR, result.extended, error);
    }
    return error;
}

bool sameAllFlags(const TFlags& wanted, const TFlags& present) {
    return (!wanted.hasFlags || (present.hasFlags && sameFlags(wanted.flags, present.flags))) &&
           (!wanted.hasExtended ||
            (present.hasExtended && sameExtendedAttributes(wanted.extended, present.extended)));
}

// Before the content is written: btrfs takes C only on an empty file. Checked once both kinds
// are set, as a file system may take a change without keeping it.
int copyFlags(int from, int to) {
    TFlags wanted, present;
    if (const int error = readAllFlags(from, wanted); error != 0) {
        return error;
    }
    if (const int error = readAllFlags(to, present); error != 0) {
        return error;
    }
    if (wanted.hasFlags && present.hasFlags && !sameFlags(wanted.flags, present.flags)) {
        int flags = (present.flags & OwnFlags) | (wanted.flags & ~OwnFlags);
        if (::ioctl(to, FS_IOC_SETFLAGS, &flags) != 0) {
            return refusedOr(lastError());
        }
        // Setting flags changes the extended ones that mirror them.
        if (const int error = readAllFlags(to, present); error != 0) {
            return error;
        }
    }
    if (wanted.hasExtended && present.hasExtended &&
        !sameExtendedAttributes(wanted.extended, present.extended)) {
        fsxattr extended = wanted.extended;
        extended.fsx_xflags = (present.extended.fsx_xflags & OwnExtendedFlags) |
                              (wanted.extended.fsx_xflags & ~OwnExtendedFlags);
        if (::ioctl(to, FS_IOC_FSSETXATTR, &extended) != 0) {
            return refusedOr(lastError());
        }
    }
    if (const int error = readAllFlags(to, present); error != 0) {
        return error;
    }
    return sameAllFlags(wanted, present) ? 0 : EPERM;
}

// The group, the mode and the attributes, checked once all are set (setting an access list
// changes the mode, and a change of group may clear set-id bits and capabilities). Only what
// differs is set: a FUSE file system with fixed owners refuses any change.
int copyOwnership(int from, const struct stat& old, int to) {
    struct stat copy = {};
    if (::fstat(to, &copy) != 0) {
        return lastError();
    }
    if (copy.st_gid != old.st_gid && ::fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0) {
        return lastError();
    }
    if ((copy.st_mode != old.st_mode || copy.st_gid != old.st_gid) &&
        ::fchmod(to, old.st_mode & 07777) != 0) {
        return lastError();
    }
    if (const int error = copyAttributes(from, to); error != 0) {
        return error;
    }
    if (::fstat(to, &copy) != 0) {
        return lastError();
    }
    return copy.st_mode == old.st_mode && copy.st_gid == old.st_gid ? 0 : EPERM;
}

// ---- The two ways to replace a file ------------------------------------------------------

// Where an open file has its name: its directory and its name there, as the kernel resolved
// them.
struct TLocation {
    TDescriptor directory;
    std::string name;
};

std::optional<TLocation> locate(int fd) {
    std::array<char, PATH_MAX> buffer{};
    const ssize_t length = ::readlink(descriptorPath(fd).c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() || buffer[0] != '/') {
        return std::nullopt;
    }
    const std::string path(buffer.data(), static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    TLocation location{TDescriptor(::open(slash == 0 ? "/" : path.substr(0, slash).c_str(),
                                          O_PATH | O_DIRECTORY | O_CLOEXEC)),
                       path.substr(slash + 1)};
    if (location.directory.get() < 0) {
        return std::nullopt;
    }
    return location;
}

// Whether the location's name still leads to the file.
bool namesFile(const TLocation& location, const struct stat& file) {
    struct stat named = {};
    return ::fstatat(location.directory.get(), location.name.c_str(), &named,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == file.st_dev && named.st_ino == file.st_ino;
}

// Whether a new file renamed over this one could be the same file in all but its content.
bool renameMayKeepEverything(const struct stat& file) {
    return file.st_nlink == 1 && file.st_uid == ::geteuid();
}

// Whether what stopped a second copy leaves writing in place as the way to save: no room, no
// right, a folder mounted read-only or a file mounted on its own (containers bind single files).
bool writeInPlaceAfter(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == EBUSY ||
           isOutOfRoom(error);
}

// Writes a complete copy beside the file and renames it over. 0, or the errno of what stopped
// it, with nothing touched.
int replaceByRename(int fd, const struct stat& old, const TLocation& location,
                    std::string_view content) {
    TTemporaryFile temporary(location.directory.get());
    int error = temporary.create(0600);
    if (error == 0) {
        error = copyFlags(fd, temporary.fd());
    }
    if (error == 0) {
        error = writeContent(temporary.fd(), content);
    }
    if (error == 0) {
        error = copyOwnership(fd, old, temporary.fd());
    }
    if (error == 0) {
        error = syncFile(temporary.fd());
    }
    if (error == 0) {
        error = temporary.renameOver(location.name);
    }
    if (error == 0) {
        syncDirectory(location.directory.get());
    }
    return error;
}

// Overwrites the file, putting back what it held should any step fail.
void writeInPlace(int fd, bool readable, const struct stat& old, std::string_view content) {
    const auto oldSize = static_cast<std::uint64_t>(old.st_size);
    if (!fitsSizeLimit(content.size())) {
        failWrite(EFBIG);
    }
    // Where the old text could not be put back whole, it is not overwritten: a file the user
    // may not read, and, on a copy-on-write file system, any file with a text (each overwrite
    // needs fresh room there, the putting back too, and no reservation holds it).
    if (oldSize != 0 && (!readable || isCopyOnWrite(fd))) {
        failWrite(readable ? EOPNOTSUPP : EACCES);
    }
    // Any write clears set-id bits and a capability: the file would not stay as it was.
    if ((old.st_mode & (S_ISUID | S_ISGID)) != 0 ||
        ::fgetxattr(fd, "security.capability", nullptr, 0) >= 0) {
        failWrite(EPERM);
    }
    if (content.size() > oldSize) {
        int result;
        do {
            result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(oldSize),
                                 static_cast<off_t>(content.size() - oldSize));
        } while (result != 0 && errno == EINTR);
        if (result != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
            failWrite(lastError());
        }
    }
    // All of it: what the new content does not overwrite, the new size may cut off.
    std::string previous(oldSize, '\0');
    if (!readAll(fd, previous)) {
        failWrite(lastError());
    }
    int error = writeAll(fd, content, 0) ? 0 : lastError();
    if (error == 0 && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0) {
        error = lastError();
    }
    if (error == 0) {
        error = syncFile(fd);
    }
    if (error != 0) {
        if (writeAll(fd, previous, 0)) {
            ::ftruncate(fd, old.st_size);
            ::fsync(fd);
        }
        failWrite(error);
    }
}

constexpr int OpenFlags = O_NOCTTY | O_CLOEXEC;

// Opens an existing regular file for writing, and for reading where the user may, so that
// what a write in place overwrites can be put back. The path is looked up once, without
// opening what it leads to: a FIFO or a device is never opened, so no program reading or
// writing it notices. -1 with errno set when it cannot (EINVAL for a FIFO or a device).
int openExisting(const std::string& path, bool& readable) {
    const auto openFor = [&](const char* name, int flags) {
        int fd = ::open(name, O_RDWR | flags);
        readable = fd >= 0;
        if (fd < 0 && errno == EACCES) {
            fd = ::open(name, O_WRONLY | flags);
        }
        return fd;
    };
    const TDescriptor node(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat file = {};
    if (node.get() < 0 || ::fstat(node.get(), &file) != 0) {
        return -1;
    }
    if (!S_ISREG(file.st_mode)) {
        errno = S_ISDIR(file.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // The same file, whatever the name leads to by now. A lease another program holds (Samba,
    // NFS) is given up when the kernel asks, and this waits for that.
    const int fd = openFor(descriptorPath(node.get()).c_str(), OpenFlags);
    if (fd >= 0 || errno != ENOENT) {
        return fd;
    }
    // Without /proc: the path once more, never waiting, so that a FIFO put there meanwhile
    // is refused below rather than waited for.
    return openFor(path.c_str(), OpenFlags | O_NONBLOCK);
}

// Saves into the open file at path; nullopt when the name no longer leads to it.
std::optional<TReplaceMethod> replaceExisting(const std::string& path, int fd, bool readable,
                                              std::string_view content) {
    if (!lockForSave(fd)) {
        failCreate(path, EWOULDBLOCK);
    }
    struct stat old = {};
    if (::fstat(fd, &old) != 0) {
        failCreate(path, lastError());
    }
    if (!S_ISREG(old.st_mode)) {
        failCreate(path, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    }
    if (old.st_nlink == 0) {
        return std::nullopt;  // replaced by another save while this one waited for the lock
    }
    // Opened without waiting; writing may wait as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failWrite(lastError());
    }
    if (renameMayKeepEverything(old)) {
        const std::optional<TLocation> location = locate(fd);
        if (location && namesFile(*location, old)) {
            const int error = replaceByRename(fd, old, *location, content);
            if (error == 0) {
                return TReplaceMethod::rmRenamed;
            }
            if (!writeInPlaceAfter(error)) {
                failWrite(error);
            }
        }
    }
    writeInPlace(fd, readable, old, content);
    return TReplaceMethod::rmInPlace;
}

// Creates the file at path, which does not exist; false when a file of that name appeared
// meanwhile.
bool createNew(const std::string& path, std::string_view content) {
    const std::size_t slash = path.rfind('/');
    const std::string directoryPath = slash == std::string::npos ? "."
                                      : slash == 0               ? "/"
                                                                 : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const TDescriptor directory(::open(directoryPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) {
        failCreate(path, lastError());
    }
    struct stat existing = {};
    if (::fstatat(directory.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return false;
    }
    if (errno != ENOENT) {
        failCreate(path, lastError());  // a name too long, ...
    }
    TTemporaryFile file(directory.get());
    if (const int error = file.create(0666); error != 0) {
        failCreate(path, error);
    }
    int error = writeContent(file.fd(), content);
    if (error == 0) {
        error = syncFile(file.fd());
    }
    if (error != 0) {
        failWrite(error);
    }
    error = file.linkAs(name);
    if (error == EEXIST) {
        return false;
    }
    if (error != 0) {
        failCreate(path, error);
    }
    syncDirectory(directory.get());
    return true;
}

// Removes the file a save created through a symbolic link, should the save fail: when the
// name still leads to it and it is still empty.
class TCreatedThroughLink {
public:
    explicit TCreatedThroughLink(int fd) : fd_(fd), location_(locate(fd)) {}
    TCreatedThroughLink(const TCreatedThroughLink&) = delete;
    TCreatedThroughLink& operator=(const TCreatedThroughLink&) = delete;
    ~TCreatedThroughLink() {
        struct stat file = {};
        if (!kept_ && location_ && ::fstat(fd_, &file) == 0 && S_ISREG(file.st_mode) &&
            file.st_size == 0 && namesFile(*location_, file)) {
            ::unlinkat(location_->directory.get(), location_->name.c_str(), 0);
        }
    }
    // Keeps the file, its new name made durable as a rename's is.
    void keep() {
        kept_ = true;
        if (location_) {
            syncDirectory(location_->directory.get());
        }
    }

private:
    int fd_;
    std::optional<TLocation> location_;
    bool kept_ = false;
};

}  // namespace

TReplaceMethod ReplaceFileContent(const std::string& path, std::string_view content) {
    // A file that appears, or is replaced, between the look and the save is looked at again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        bool readable = false;
        const TDescriptor file(openExisting(path, readable));
        if (file.get() >= 0) {
            if (const auto method = replaceExisting(path, file.get(), readable, content)) {
                return *method;
            }
            continue;
        }
        if (errno != ENOENT) {
            failCreate(path, lastError());
        }
        struct stat link = {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // A link to a file not there yet: the kernel creates the file it names, and it is
            // new and empty, so nothing is lost writing it in place.
            const TDescriptor created(::open(path.c_str(), O_RDWR | OpenFlags | O_CREAT, 0666));
            if (created.get() < 0) {
                failCreate(path, lastError());
            }
            TCreatedThroughLink removeOnFailure(created.get());
            struct stat empty = {};
            if (::fstat(created.get(), &empty) != 0) {
                failCreate(path, lastError());
            }
            if (!S_ISREG(empty.st_mode)) {
                failCreate(path, EINVAL);
            }
            writeInPlace(created.get(), true, empty, content);
            removeOnFailure.keep();
            return TReplaceMethod::rmCreated;
        }
        if (createNew(path, content)) {
            return TReplaceMethod::rmCreated;
        }
    }
    failCreate(path, EEXIST);
}

}  // namespace korvelin
