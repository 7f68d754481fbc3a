#include "core/saving/metadata.h"

#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>

namespace korvelin::saving {

namespace {

// Whether a call's error says that this system keeps no such attributes or flags: the file
// system does not support the call, or the system does not implement it (qemu's user-mode
// emulation answers some attribute calls so).
bool keepsNone(int error) {
    return error == ENOTSUP || error == ENOTTY || error == EINVAL || error == ENOSYS;
}

// A change the new file was refused: it cannot be made the same as the old one (EPERM), unless
// the error is the disk's own.
TFailure refused(int error) {
    return writingFailed(keepsNone(error) ? EPERM : error);
}

using TAttributes = std::map<std::string, std::string>;

TStatus attributesOf(int fd, TAttributes& result) {
    result.clear();
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
        return keepsNone(errno) ? TStatus() : writingFailed(lastError());
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(fd, names.data(), names.size());
    if (size < 0) {
        return writingFailed(lastError());
    }
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t pos = 0; pos < names.size(); pos = names.find('\0', pos) + 1) {
        const std::string name = names.c_str() + pos;
        ssize_t length = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (length < 0) {
            return writingFailed(lastError());
        }
        std::string value(static_cast<std::size_t>(length), '\0');
        length = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (length < 0) {
            return writingFailed(lastError());
        }
        value.resize(static_cast<std::size_t>(length));
        result.emplace(name, std::move(value));
    }
    return std::nullopt;
}

// The extended attributes, the access list among them.
TStatus copyAttributes(int from, int to) {
    TAttributes wanted, present;
    if (const TStatus failure = attributesOf(from, wanted)) {
        return failure;
    }
    if (const TStatus failure = attributesOf(to, present)) {
        return failure;
    }
    for (const auto& [name, value] : present) {
        if (wanted.count(name) == 0 && ::fremovexattr(to, name.c_str()) != 0) {
            return refused(lastError());
        }
    }
    for (const auto& [name, value] : wanted) {
        const auto found = present.find(name);
        if ((found == present.end() || found->second != value) &&
            ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            return refused(lastError());
        }
    }
    if (const TStatus failure = attributesOf(to, present)) {
        return failure;
    }
    return present == wanted ? TStatus() : writingFailed(EPERM);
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

// Reads what request tells of fd into value, and whether there was anything: nothing where the
// system keeps nothing of the kind, or refuses to tell.
template <class Value>
TStatus readFlags(int fd, unsigned long request, Value& value, bool& kept) {
    kept = ::ioctl(fd, request, &value) == 0;
    if (kept || keepsNone(errno) || errno == EPERM) {
        return std::nullopt;
    }
    return writingFailed(lastError());
}

// A file's inode flags and extended flags, each marked missing where the file system keeps
// none of the kind.
struct TFlags {
    bool hasFlags = false;
    bool hasExtended = false;
    int flags = 0;  // FS_IOC_GETFLAGS takes an int, whatever its name says
    fsxattr extended{};
};

TStatus readAllFlags(int fd, TFlags& result) {
    if (const TStatus failure = readFlags(fd, FS_IOC_GETFLAGS, result.flags, result.hasFlags)) {
        return failure;
    }
    return readFlags(fd, FS_IOC_FSGETXATTR, result.extended, result.hasExtended);
}

bool sameAllFlags(const TFlags& wanted, const TFlags& present) {
    return (!wanted.hasFlags || (present.hasFlags && sameFlags(wanted.flags, present.flags))) &&
           (!wanted.hasExtended ||
            (present.hasExtended && sameExtendedAttributes(wanted.extended, present.extended)));
}

}  // namespace

// Checked once both kinds are set, as a file system may take a change without keeping it.
TStatus copyFlags(int from, int to) {
    TFlags wanted, present;
    if (const TStatus failure = readAllFlags(from, wanted)) {
        return failure;
    }
    if (const TStatus failure = readAllFlags(to, present)) {
        return failure;
    }
    if (wanted.hasFlags && present.hasFlags && !sameFlags(wanted.flags, present.flags)) {
        int flags = (present.flags & OwnFlags) | (wanted.flags & ~OwnFlags);
        if (::ioctl(to, FS_IOC_SETFLAGS, &flags) != 0) {
            return refused(lastError());
        }
        // Setting flags changes the extended ones that mirror them.
        if (const TStatus failure = readAllFlags(to, present)) {
            return failure;
        }
    }
    if (wanted.hasExtended && present.hasExtended &&
        !sameExtendedAttributes(wanted.extended, present.extended)) {
        fsxattr extended = wanted.extended;
        extended.fsx_xflags = (present.extended.fsx_xflags & OwnExtendedFlags) |
                              (wanted.extended.fsx_xflags & ~OwnExtendedFlags);
        if (::ioctl(to, FS_IOC_FSSETXATTR, &extended) != 0) {
            return refused(lastError());
        }
    }
    if (const TStatus failure = readAllFlags(to, present)) {
        return failure;
    }
    return sameAllFlags(wanted, present) ? TStatus() : writingFailed(EPERM);
}

// Checked once all are set (setting an access list changes the mode, and a change of group may
// clear set-id bits and capabilities). Only what differs is set: a FUSE file system with fixed
// owners refuses any change.
TStatus copyOwnership(int from, const struct stat& old, int to) {
    struct stat copy = {};
    if (::fstat(to, &copy) != 0) {
        return writingFailed(lastError());
    }
    if (copy.st_gid != old.st_gid && ::fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0) {
        return writingFailed(lastError());
    }
    if ((copy.st_mode != old.st_mode || copy.st_gid != old.st_gid) &&
        ::fchmod(to, old.st_mode & 07777) != 0) {
        return writingFailed(lastError());
    }
    if (const TStatus failure = copyAttributes(from, to)) {
        return failure;
    }
    if (::fstat(to, &copy) != 0) {
        return writingFailed(lastError());
    }
    return copy.st_mode == old.st_mode && copy.st_gid == old.st_gid ? TStatus()
                                                                    : writingFailed(EPERM);
}

bool isCopyOnWrite(int fd) {
    constexpr std::uint32_t ZfsMagic = 0x2FC12FC1, BcachefsMagic = 0xCA451A4E;
    struct statfs fileSystem = {};
    if (::fstatfs(fd, &fileSystem) != 0) {
        return false;
    }
    // The magic numbers take all 32 bits, which some machines keep in a signed int (i386).
    const auto kind = static_cast<std::uint32_t>(fileSystem.f_type);
    return kind == BTRFS_SUPER_MAGIC || kind == ZfsMagic || kind == BcachefsMagic;
}

bool writeClearsPrivileges(int fd, const struct stat& file) {
    return (file.st_mode & (S_ISUID | S_ISGID)) != 0 ||
           ::fgetxattr(fd, "security.capability", nullptr, 0) >= 0;
}

}  // namespace korvelin::saving
