// Everything a tree of files is, as a save may change it: each file's bytes, inode, links,
// owner, mode, extended attributes (the access list among them) and inode flags, and which
// files there are. Compared before and after a save.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace korvelin::testing {

namespace fs = std::filesystem;

inline std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct TEntry {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    nlink_t links = 0;
    std::optional<ino_t> inode;  // in an expectation: nullopt when any inode will do
    std::string bytes;           // of a regular file
    std::string linkText;        // of a symbolic link
    std::map<std::string, std::string> attributes;  // extended, the access list included
    int flags = 0;                                  // the inode flags chattr sets
    unsigned projectId = 0;                         // chattr -p
};
using TSnapshot = std::map<std::string, TEntry>;

// The inode flags chattr sets on a file (a A c C d i j m s S t u x), not those the file
// system keeps for itself (e for extents, say).
constexpr int ChattrFlags = FS_APPEND_FL | FS_NOATIME_FL | FS_COMPR_FL | FS_NOCOW_FL |
                            FS_NODUMP_FL | FS_IMMUTABLE_FL | FS_JOURNAL_DATA_FL | FS_NOCOMP_FL |
                            FS_SECRM_FL | FS_SYNC_FL | FS_NOTAIL_FL | FS_UNRM_FL | FS_DAX_FL;

inline std::map<std::string, std::string> attributesOf(const fs::path& path) {
    std::map<std::string, std::string> result;
    std::string names(4096, '\0');
    const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
    for (ssize_t pos = 0; pos < size; pos += static_cast<ssize_t>(std::strlen(&names[pos])) + 1) {
        std::string value(65536, '\0');
        const ssize_t length = ::lgetxattr(path.c_str(), &names[pos], value.data(), value.size());
        value.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        result[&names[pos]] = value;
    }
    return result;
}

inline TEntry entryOf(const fs::path& path) {
    struct stat status = {};
    TEntry entry;
    if (::lstat(path.c_str(), &status) != 0) {
        ADD_FAILURE() << "cannot stat " << path;
        return entry;
    }
    entry.mode = status.st_mode;
    entry.uid = status.st_uid;
    entry.gid = status.st_gid;
    entry.links = status.st_nlink;
    entry.inode = status.st_ino;
    if (S_ISREG(status.st_mode)) {
        // A file that fills a file system is told by its size.
        entry.bytes = status.st_size > (1 << 24) ? std::to_string(status.st_size) + " bytes"
                                                 : readBytes(path);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &entry.flags) == 0) {
            entry.flags &= ChattrFlags;
        } else {
            entry.flags = 0;
        }
        fsxattr extended{};
        if (fd >= 0 && ::ioctl(fd, FS_IOC_FSGETXATTR, &extended) == 0) {
            entry.projectId = extended.fsx_projid;
        }
        if (fd >= 0) {
            ::close(fd);
        }
    } else if (S_ISLNK(status.st_mode)) {
        entry.linkText = fs::read_symlink(path).string();
    }
    entry.attributes = attributesOf(path);
    return entry;
}

inline TSnapshot snapshot(const fs::path& root) {
    TSnapshot result{{".", entryOf(root)}};
    result["."].inode.reset();  // a directory's own inode says nothing here
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        result[item.path().lexically_relative(root).string()] = entryOf(item.path());
    }
    return result;
}

inline std::string octal(unsigned value) {
    std::ostringstream out;
    out << std::oct << value;
    return out.str();
}

// Every way actual differs from expected, one per line.
inline std::string differences(const TSnapshot& expected, const TSnapshot& actual) {
    std::ostringstream out;
    for (const auto& [name, want] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            out << name << ": gone\n";
            continue;
        }
        const TEntry& have = found->second;
        if (have.mode != want.mode) {
            out << name << ": mode " << octal(have.mode) << ", was " << octal(want.mode) << "\n";
        }
        if (have.uid != want.uid || have.gid != want.gid) {
            out << name << ": owner " << have.uid << ":" << have.gid << ", was " << want.uid << ":"
                << want.gid << "\n";
        }
        if (have.links != want.links) {
            out << name << ": " << have.links << " links, was " << want.links << "\n";
        }
        if (want.inode && have.inode != want.inode) {
            out << name << ": another inode\n";
        }
        if (have.bytes != want.bytes) {
            out << name << ": " << have.bytes.size() << " bytes, not the " << want.bytes.size()
                << " expected\n";
        }
        if (have.linkText != want.linkText) {
            out << name << ": link to " << have.linkText << ", was " << want.linkText << "\n";
        }
        if (have.attributes != want.attributes) {
            out << name << ": extended attributes or access list changed\n";
        }
        if (have.projectId != want.projectId) {
            out << name << ": project " << have.projectId << ", was " << want.projectId << "\n";
        }
        if (have.flags != want.flags) {
            out << name << ": inode flags " << std::hex << have.flags << ", were " << want.flags
                << std::dec << "\n";
        }
    }
    for (const auto& [name, entry] : actual) {
        if (expected.count(name) == 0) {
            out << name << ": a file that should not be there\n";
        }
    }
    return out.str();
}

}  // namespace korvelin::testing
