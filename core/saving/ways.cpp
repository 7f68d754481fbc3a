#include "core/saving/ways.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>

#include "core/safe_file.h"
#include "core/saving/metadata.h"
#include "core/saving/temporary_file.h"

namespace korvelin::saving {

namespace {

constexpr int OpenFlags = O_NOCTTY | O_CLOEXEC;

// The whole text, for a write in place, which needs its size before the file is touched.
std::string wholeText(TContentSource& content) {
    std::string text;
    content.restart();
    for (std::string_view piece = content.next(); !piece.empty(); piece = content.next()) {
        text += piece;
    }
    return text;
}

// Whether name, in directory (AT_FDCWD: a path, followed as flags say), still leads to file: 0,
// ESTALE where it leads to another file, or the errno of the look (ENOENT where to none).
int lookAgain(int directory, const char* name, int flags, const struct stat& file) {
    struct stat named = {};
    if (::fstatat(directory, name, &named, flags) != 0) {
        return lastError();
    }
    return sameFile(named, file) ? 0 : ESTALE;
}

// Whether a look again found the name taken from the file the save opened: another program
// replaced or removed it meanwhile. Anything else is a failure of the look itself.
bool isLostRace(int error) {
    return error == ESTALE || error == ENOENT || error == ENOTDIR || error == ELOOP;
}

TFailure lookFailed(int error) {
    return isLostRace(error) ? raced(writingFailed(error)) : writingFailed(error);
}

// Writes the old text back over a failed write in place, and the old size. A failure here is
// not reported over the one that made the save fail: the save fails either way, and a disk
// that will not take the old text back leaves nothing more to try. The old text is synced even
// where the size could not be restored: it is what the user may still need.
void putBack(int fd, const std::string& previous, off_t size) {
    if (writeAll(fd, previous, 0) != 0) {
        return;
    }
    int cut;
    do {
        cut = ::ftruncate(fd, size);
    } while (cut != 0 && errno == EINTR);
    ::fsync(fd);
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
            file.st_size == 0 &&
            lookAgain(location_->directory.get(), location_->name.c_str(), AT_SYMLINK_NOFOLLOW,
                      file) == 0) {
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

TDescriptor openExisting(const std::string& path, bool& readable) {
    const auto openFor = [&](const char* name, int flags) {
        int fd = ::open(name, O_RDWR | flags);
        readable = fd >= 0;
        if (fd < 0 && errno == EACCES) {
            fd = ::open(name, O_WRONLY | flags);
        }
        return TDescriptor(fd);
    };
    const TDescriptor node(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat file = {};
    if (node.get() < 0 || ::fstat(node.get(), &file) != 0) {
        return TDescriptor();
    }
    if (!S_ISREG(file.st_mode)) {
        errno = S_ISDIR(file.st_mode) ? EISDIR : EINVAL;
        return TDescriptor();
    }
    // The same file, whatever the name leads to by now. A lease another program holds (Samba,
    // NFS) is given up when the kernel asks, and this waits for that.
    TDescriptor fd = openFor(descriptorPath(node.get()).c_str(), OpenFlags);
    if (fd.get() >= 0 || errno != ENOENT) {
        return fd;
    }
    // Without /proc: the path once more, never waiting, so that a FIFO put there meanwhile
    // is refused below rather than waited for.
    return openFor(path.c_str(), OpenFlags | O_NONBLOCK);
}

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

TStatus lookStillNamed(const std::string& path, const struct stat& file) {
    const int error = lookAgain(AT_FDCWD, path.c_str(), 0, file);
    return error == 0 ? std::nullopt : TStatus(lookFailed(error));
}

bool writeInPlaceAfter(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == EBUSY ||
           isOutOfRoom(error);
}

TStatus replaceByRename(int fd, const struct stat& old, const TLocation& location,
                        TContentSource& content) {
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
    // The file may have been replaced or removed while its copy was made: a rename now would
    // put a file the save never looked at out of the way.
    if (error == 0) {
        error =
            lookAgain(location.directory.get(), location.name.c_str(), AT_SYMLINK_NOFOLLOW, old);
        if (isLostRace(error)) {
            return raced(writingFailed(error));
        }
    }
    if (error == 0) {
        error = temporary.renameOver(location.name);
    }
    if (error != 0) {
        return writingFailed(error);
    }
    syncDirectory(location.directory.get());
    return std::nullopt;
}

TStatus writeInPlace(const std::string& path, int fd, bool readable, const struct stat& old,
                     TContentSource& source) {
    const std::string content = wholeText(source);
    const auto oldSize = static_cast<std::uint64_t>(old.st_size);
    if (!fitsSizeLimit(content.size())) {
        return writingFailed(EFBIG);
    }
    // Where the old text could not be put back whole, it is not overwritten: a file the user
    // may not read, and, on a copy-on-write file system, any file with a text (each overwrite
    // needs fresh room there, the putting back too, and no reservation holds it).
    if (oldSize != 0 && (!readable || isCopyOnWrite(fd))) {
        return writingFailed(readable ? EOPNOTSUPP : EACCES);
    }
    // Nor where the old text is more than this process can hold aside (a file of gigabytes on
    // a 32-bit machine).
    if (oldSize > std::string().max_size()) {
        return writingFailed(EFBIG);
    }
    // The file would not stay as it was.
    if (writeClearsPrivileges(fd, old)) {
        return writingFailed(EPERM);
    }
    // The name may have been given to another file, or taken away, since the file was opened.
    if (const TStatus moved = lookStillNamed(path, old)) {
        return moved;
    }
    if (content.size() > oldSize) {
        int result;
        do {
            result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(oldSize),
                                 static_cast<off_t>(content.size() - oldSize));
        } while (result != 0 && errno == EINTR);
        if (result != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
            return writingFailed(lastError());
        }
    }
    // All of it: what the new content does not overwrite, the new size may cut off.
    std::string previous(static_cast<std::size_t>(oldSize), '\0');
    if (const int error = readAll(fd, previous); error != 0) {
        return writingFailed(error);
    }
    int error = writeAll(fd, content, 0);
    if (error == 0 && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0) {
        error = lastError();
    }
    if (error == 0) {
        error = syncFile(fd);
    }
    // And while it was written: the text would have gone into a file no longer under the name.
    if (error == 0) {
        error = lookAgain(AT_FDCWD, path.c_str(), 0, old);
    }
    if (error != 0) {
        putBack(fd, previous, old.st_size);
        return lookFailed(error);
    }
    return std::nullopt;
}

TStatus createNew(const std::string& path, TContentSource& content) {
    const std::size_t slash = path.rfind('/');
    const std::string directoryPath = slash == std::string::npos ? "."
                                      : slash == 0               ? "/"
                                                                 : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const TDescriptor directory(::open(directoryPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) {
        return openingFailed(lastError());
    }
    struct stat existing = {};
    if (::fstatat(directory.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return raced(openingFailed(EEXIST));
    }
    if (errno != ENOENT) {
        return openingFailed(lastError());  // a name too long, ...
    }
    TTemporaryFile file(directory.get());
    if (const int error = file.create(0666); error != 0) {
        return openingFailed(error);
    }
    int error = writeContent(file.fd(), content);
    if (error == 0) {
        error = syncFile(file.fd());
    }
    if (error != 0) {
        return writingFailed(error);
    }
    error = file.linkAs(name);
    if (error == EEXIST) {
        return raced(openingFailed(EEXIST));
    }
    if (error != 0) {
        return openingFailed(error);
    }
    syncDirectory(directory.get());
    return std::nullopt;
}

bool isLinkToNothing(const std::string& path) {
    struct stat link = {};
    return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
}

TStatus createThroughLink(const std::string& path, TContentSource& content) {
    const TDescriptor created(::open(path.c_str(), O_RDWR | OpenFlags | O_CREAT, 0666));
    if (created.get() < 0) {
        return openingFailed(lastError());
    }
    TCreatedThroughLink removeOnFailure(created.get());
    struct stat empty = {};
    if (::fstat(created.get(), &empty) != 0) {
        return openingFailed(lastError());
    }
    if (!S_ISREG(empty.st_mode)) {
        return openingFailed(EINVAL);
    }
    if (TStatus failure = writeInPlace(path, created.get(), true, empty, content)) {
        return failure;
    }
    removeOnFailure.keep();
    return std::nullopt;
}

}  // namespace korvelin::saving
