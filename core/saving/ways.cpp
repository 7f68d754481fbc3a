#include "core/saving/ways.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/saving/io.h"
#include "core/saving/lock.h"
#include "core/saving/metadata.h"
#include "core/saving/temporary_file.h"

namespace korvelin::saving {

namespace {

// The file-size limit, which fallocate keeping the size does not check.
bool fitsSizeLimit(std::uint64_t size) {
    rlimit limit{};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           size <= limit.rlim_cur;
}

// Writes the old text back over a failed write in place, and the old size. A failure here is
// not reported over the one that made the save fail: the save fails either way, and a disk
// that will not take the old text back leaves nothing more to try. The old text is synced even
// where the size could not be restored: it is what the user may still need.
void putBack(int fd, const std::string& previous, off_t size) {
    if (writeAll(fd, previous, 0).has_value()) {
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
            !lookAgain(location_->directory.get(), location_->name.c_str(), AT_SYMLINK_NOFOLLOW,
                       file)) {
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

TStatus replaceByRename(int fd, const struct stat& old, const TLocation& location,
                        TContentSource& content) {
    TTemporaryFile temporary(location.directory.get());
    TStatus failure = temporary.create(0600);
    if (!failure) {
        failure = copyFlags(fd, temporary.fd());
    }
    if (!failure) {
        failure = writeContent(temporary.fd(), content);
    }
    if (!failure) {
        failure = copyOwnership(fd, old, temporary.fd());
    }
    if (!failure) {
        failure = syncFile(temporary.fd());
    }
    // The file may have been replaced or removed while its copy was made: a rename now would
    // put a file the save never looked at out of the way.
    if (!failure) {
        failure =
            lookAgain(location.directory.get(), location.name.c_str(), AT_SYMLINK_NOFOLLOW, old);
    }
    if (!failure) {
        failure = temporary.renameOver(location.name);
    }
    if (!failure) {
        syncDirectory(location.directory.get());
    }
    return failure;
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
    if (const TStatus failure = readAll(fd, previous)) {
        return failure;
    }
    TStatus failure = writeAll(fd, content, 0);
    if (!failure && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0) {
        failure = writingFailed(lastError());
    }
    if (!failure) {
        failure = syncFile(fd);
    }
    // And while it was written: the text would have gone into a file no longer under the name.
    if (!failure) {
        failure = lookStillNamed(path, old);
    }
    if (failure) {
        putBack(fd, previous, old.st_size);
        // A network file system fails the write itself where the file was removed (ESTALE).
        failure->raced = failure->raced || isLostRace(failure->error);
    }
    return failure;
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
    // Not made at all: the file cannot be created.
    if (const TStatus failure = file.create(0666)) {
        return openingFailed(failure->error);
    }
    TStatus failure = writeContent(file.fd(), content);
    if (!failure) {
        failure = syncFile(file.fd());
    }
    if (!failure) {
        failure = file.linkAs(name);
    }
    if (!failure) {
        syncDirectory(directory.get());
    }
    return failure;
}

TStatus createThroughLink(const std::string& path, TContentSource& content) {
    const TDescriptor file(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_CREAT, 0666));
    if (file.get() < 0) {
        return openingFailed(lastError());
    }
    TCreatedThroughLink removeOnFailure(file.get());
    // Another save through the same link may have found it leading nowhere too, and opened the
    // same new file: the lock lets one write it at a time, the second over the first's text.
    if (const TStatus failure = lockForSave(file.get())) {
        return failure;
    }
    struct stat created = {};
    if (const TStatus failure = lookOpened(file.get(), created)) {
        return failure;
    }
    if (const TStatus failure = writeInPlace(path, file.get(), true, created, content)) {
        return failure;
    }
    removeOnFailure.keep();
    return std::nullopt;
}

}  // namespace korvelin::saving
