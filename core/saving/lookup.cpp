/*
 * Opens a file in two steps: a handle that only marks the node, then, once that proves to be a
 * regular file, the node itself through /proc. The stat that lookOpened takes from the open file
 * identifies it from then on, and lookAgain compares it with what a name leads to later.
 */
#include "core/saving/lookup.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

namespace korvelin::saving {

TStatus openExisting(const std::string& path, TDescriptor& fd, bool& readable) {
    const auto openFor = [&](const char* name, int flags) {
        int opened = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | flags);
        // Set before the write-only try, so that it stays false for a file that may be written but
        // not read.
        readable = opened >= 0;
        if (opened < 0 && errno == EACCES) {
            opened = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | flags);
        }
        fd = TDescriptor(opened);
        return opened >= 0 ? TStatus() : openingFailed(lastError());
    };
    const TDescriptor node(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat file = {};
    if (node.get() < 0 || ::fstat(node.get(), &file) != 0) {
        return openingFailed(lastError());
    }
    if (!S_ISREG(file.st_mode)) {
        return openingFailed(S_ISDIR(file.st_mode) ? EISDIR : EINVAL);
    }
    // The same file, whatever the name leads to by now. A lease another program holds (Samba,
    // NFS) is given up when the kernel asks, and this waits for that.
    const TStatus opened = openFor(descriptorPath(node.get()).c_str(), 0);
    if (!opened || opened->error != ENOENT) {
        return opened;
    }
    // Without /proc: the path once more, never waiting, so that a FIFO put there meanwhile
    // is refused (lookOpened) rather than waited for; writing may then wait as usual.
    if (const TStatus failure = openFor(path.c_str(), O_NONBLOCK)) {
        return failure;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return writingFailed(lastError());
    }
    return std::nullopt;
}

bool isLink(const std::string& path) {
    struct stat link = {};
    return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
}

TStatus lookOpened(int fd, struct stat& file) {
    if (::fstat(fd, &file) != 0) {
        return openingFailed(lastError());
    }
    if (!S_ISREG(file.st_mode)) {
        return openingFailed(S_ISDIR(file.st_mode) ? EISDIR : EINVAL);
    }
    // With no link left the file has lost its last name, and text written to it would vanish once
    // it is closed.
    if (file.st_nlink == 0) {
        return raced(openingFailed(EEXIST));
    }
    return std::nullopt;
}

std::optional<TLocation> locate(int fd) {
    std::array<char, PATH_MAX> buffer{};
    const ssize_t length = ::readlink(descriptorPath(fd).c_str(), buffer.data(), buffer.size());
    // readlink cuts a long result without an error, so a length that fills the buffer counts as
    // unknown.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() || buffer[0] != '/') {
        return std::nullopt;
    }
    const std::string path(buffer.data(), static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    // "/a/b.txt" gives the directory "/a" and the name "b.txt"; for "/b.txt" slash is 0 and the
    // part before it is empty, so "/" is named outright.
    TLocation location{TDescriptor(::open(slash == 0 ? "/" : path.substr(0, slash).c_str(),
                                          O_PATH | O_DIRECTORY | O_CLOEXEC)),
                       path.substr(slash + 1)};
    if (location.directory.get() < 0) {
        return std::nullopt;
    }
    return location;
}

// ENOTDIR and ELOOP count too, as a directory on the way may have been replaced by a file or a
// link loop.
bool isLostRace(int error) {
    return error == ESTALE || error == ENOENT || error == ENOTDIR || error == ELOOP;
}

TStatus lookAgain(int directory, const char* name, int flags, const struct stat& file) {
    struct stat named = {};
    if (::fstatat(directory, name, &named, flags) != 0) {
        const int error = lastError();
        return isLostRace(error) ? raced(writingFailed(error)) : writingFailed(error);
    }
    // Inode numbers are unique only within one device, so both must match.
    if (named.st_dev != file.st_dev || named.st_ino != file.st_ino) {
        return raced(writingFailed(ESTALE));
    }
    return std::nullopt;
}

TStatus lookStillNamed(const std::string& path, const struct stat& file) {
    return lookAgain(AT_FDCWD, path.c_str(), 0, file);
}

}  // namespace korvelin::saving
