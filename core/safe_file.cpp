#include "safe_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <utility>

namespace korvelin {

TReplaceError::TReplaceError(TReplaceFailure failure, int error)
    : std::runtime_error(failure == TReplaceFailure::rfCannotCreate ? "cannot create the file"
                                                                    : "cannot write the file"),
      failure_(failure),
      error_(error) {}

namespace {

[[noreturn]] void fail(TReplaceFailure failure, int error) {
    throw TReplaceError(failure, error);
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

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The content's size, asked for once, and only where it is needed.
class TLazySize {
public:
    explicit TLazySize(const TContentSize& size) : size_(size) {}
    std::uint64_t get() {
        if (!value_) {
            value_ = size_();
        }
        return *value_;
    }

private:
    const TContentSize& size_;
    std::optional<std::uint64_t> value_;
};

// Writes the content to fd from its current offset; 0, or the errno of the failure. Where room
// was reserved for size bytes, more or fewer is a failure.
int writeContent(int fd, std::optional<std::uint64_t> size, const TContentWriter& write) {
    std::uint64_t written = 0;
    int error = 0;
    const bool complete = write([&](std::string_view chunk) {
        if (size && chunk.size() > *size - written) {
            error = EOVERFLOW;  // more than was reserved: a fault of the producer
            return false;
        }
        if (!writeAll(fd, chunk)) {
            error = lastError();
            return false;
        }
        // Start putting each piece on disk while the next is produced, so that the final
        // fsync has little left to wait for.
        ::sync_file_range(fd, static_cast<off_t>(written), static_cast<off_t>(chunk.size()),
                          SYNC_FILE_RANGE_WRITE);
        written += chunk.size();
        return true;
    });
    if (complete && size && written != *size) {
        error = EOVERFLOW;
    }
    return complete ? error : (error != 0 ? error : EIO);
}

int syncFile(int fd) {
    return ::fsync(fd) == 0 ? 0 : lastError();
}

// Makes a rename or a new name in the directory durable; a directory we may not read is left
// to the file system.
void syncDirectory(int directory) {
    const TDescriptor readable(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.get() >= 0) {
        ::fsync(readable.get());
    }
}

bool fitsSizeLimit(TLazySize& size) {
    rlimit limit{};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           size.get() <= limit.rlim_cur;
}

// The process's umask, read without changing it where the kernel tells it.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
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
// name of its own that only its owner may open. Removed unless given its final name.
class TTemporaryFile {
public:
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    ~TTemporaryFile() {
        if (!name_.empty()) {
            ::unlinkat(directory_, name_.c_str(), 0);
        }
    }

    explicit TTemporaryFile(int directory) : directory_(directory) {}

    // Creates the file; unnamedMode is the mode of an unnamed file, which nobody else can
    // open anyway (0666 lets the kernel apply the umask or a default access list, as for a
    // plain create). False, with errno set, when it cannot.
    bool create(mode_t unnamedMode) {
        fd_ = TDescriptor(::openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, unnamedMode));
        if (fd_.get() >= 0) {
            return true;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return false;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName();
            fd_ = TDescriptor(::openat(directory_, name.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd_.get() >= 0) {
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }

    int fd() const { return fd_.get(); }
    bool named() const { return !name_.empty(); }

    // Gives the complete file the name target, replacing the file of that name. 0 or errno.
    int renameOver(const std::string& target) {
        if (!named()) {
            const int error = nameUnnamed(temporaryName());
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
        if (!named()) {
            return link(target);
        }
        if (::renameat2(directory_, name_.c_str(), directory_, target.c_str(), RENAME_NOREPLACE) !=
            0) {
            if (errno != EINVAL) {
                return lastError();
            }
            // A file system that cannot promise not to replace: a hard link can.
            if (::linkat(directory_, name_.c_str(), directory_, target.c_str(), 0) != 0) {
                return lastError();
            }
            ::unlinkat(directory_, name_.c_str(), 0);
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

    int nameUnnamed(std::string name) {
        for (int attempt = 0; attempt < 100; ++attempt, name = temporaryName()) {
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

// ---- Extended attributes and access lists ----------------------------------------------

using TAttributes = std::map<std::string, std::string>;

std::optional<TAttributes> attributesOf(int fd) {
    TAttributes result;
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
        return errno == ENOTSUP ? std::optional(result) : std::nullopt;
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(fd, names.data(), names.size());
    if (size < 0) {
        return std::nullopt;
    }
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t pos = 0; pos < names.size(); pos = names.find('\0', pos) + 1) {
        const std::string name = names.c_str() + pos;
        ssize_t length = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        std::string value(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
        length = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (length < 0) {
            return std::nullopt;
        }
        value.resize(static_cast<std::size_t>(length));
        result.emplace(name, std::move(value));
    }
    return result;
}

// Gives to the same extended attributes (the access list among them) as from has; false
// when they cannot be made exactly the same.
bool copyAttributes(int from, int to) {
    const std::optional<TAttributes> wanted = attributesOf(from);
    const std::optional<TAttributes> present = attributesOf(to);
    if (!wanted || !present) {
        return false;
    }
    if (*wanted == *present) {
        return true;
    }
    for (const auto& [name, value] : *present) {
        if (wanted->count(name) == 0 && ::fremovexattr(to, name.c_str()) != 0) {
            return false;
        }
    }
    for (const auto& [name, value] : *wanted) {
        const auto found = present->find(name);
        if ((found == present->end() || found->second != value) &&
            ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    return attributesOf(to) == wanted;
}

// ---- The two ways to replace a file ----------------------------------------------------

// Where an open file has its name: its directory and its name there, as the kernel resolved
// them, provided that name still leads to the same file.
struct TLocation {
    TDescriptor directory;
    std::string name;
};

std::optional<TLocation> locate(int fd, const struct stat& file) {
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
    struct stat named {};
    if (location.directory.get() < 0 ||
        ::fstatat(location.directory.get(), location.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) !=
            0 ||
        named.st_dev != file.st_dev || named.st_ino != file.st_ino) {
        return std::nullopt;  // renamed or removed meanwhile: only the open file is sure
    }
    return location;
}

// Whether a new file renamed over this one would be the same file in all but its content.
bool renameKeepsEverything(const struct stat& file) {
    return S_ISREG(file.st_mode) && file.st_nlink == 1 && file.st_uid == ::geteuid();
}

bool isOutOfRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// Writes a complete copy beside the file and renames it over; false when that would change
// more than the content or the file system has no room for a second copy, with nothing
// touched, so that the caller writes in place.
bool replaceByRename(int fd, const struct stat& old, const TLocation& location,
                     const TContentWriter& write) {
    TTemporaryFile temporary(location.directory.get());
    if (!temporary.create(0600)) {
        return false;  // a directory we may not write, no free inode, ...
    }
    const int error = writeContent(temporary.fd(), std::nullopt, write);
    if (isOutOfRoom(error)) {
        return false;
    }
    if (error != 0) {
        fail(TReplaceFailure::rfCannotWrite, error);
    }
    struct stat status {};
    if (::fstat(temporary.fd(), &status) != 0 ||
        (status.st_gid != old.st_gid &&
         ::fchown(temporary.fd(), static_cast<uid_t>(-1), old.st_gid) != 0) ||
        !copyAttributes(fd, temporary.fd()) || ::fchmod(temporary.fd(), old.st_mode & 07777) != 0 ||
        ::fstat(temporary.fd(), &status) != 0 || status.st_mode != old.st_mode ||
        status.st_gid != old.st_gid || !copyAttributes(fd, temporary.fd())) {
        return false;
    }
    const int syncError = syncFile(temporary.fd());
    if (isOutOfRoom(syncError)) {
        return false;
    }
    if (syncError != 0) {
        fail(TReplaceFailure::rfCannotWrite, syncError);
    }
    if (temporary.renameOver(location.name) != 0) {
        return false;  // refused, as in a sticky directory
    }
    syncDirectory(location.directory.get());
    return true;
}

// Zeros from the file's end to size, for a file system that cannot reserve room otherwise.
int extendWithZeros(int fd, std::uint64_t from, std::uint64_t size) {
    static const std::array<char, 65536> Zeros{};
    for (std::uint64_t at = from; at < size;) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(Zeros.size(), size - at));
        const ssize_t written = ::pwrite(fd, Zeros.data(), piece, static_cast<off_t>(at));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = lastError();
            while (::ftruncate(fd, static_cast<off_t>(from)) != 0 && errno == EINTR) {
            }
            return error;
        }
        at += static_cast<std::uint64_t>(written);
    }
    return 0;
}

// Makes sure the whole content will fit before the first byte changes. 0 or errno.
int reserve(int fd, std::uint64_t oldSize, std::uint64_t size) {
    if (size == 0) {
        return 0;
    }
    int result;
    do {
        result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return 0;
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        return lastError();
    }
    return size > oldSize ? extendWithZeros(fd, oldSize, size) : 0;
}

void writeInPlace(int fd, const struct stat& old, TLazySize& lazySize,
                  const TContentWriter& write) {
    const std::uint64_t size = lazySize.get();
    const int reserveError = reserve(fd, static_cast<std::uint64_t>(old.st_size), size);
    if (reserveError != 0) {
        fail(TReplaceFailure::rfCannotWrite, reserveError);
    }
    int error = ::lseek(fd, 0, SEEK_SET) == 0 ? writeContent(fd, size, write) : lastError();
    if (error == 0 && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        error = lastError();
    }
    if (error == 0) {
        error = syncFile(fd);
    }
    if (error != 0) {
        fail(TReplaceFailure::rfCannotWrite, error);
    }
}

TReplaceMethod replaceExisting(TDescriptor file, TLazySize& size, const TContentWriter& write) {
    struct stat old {};
    if (::fstat(file.get(), &old) != 0) {
        fail(TReplaceFailure::rfCannotCreate, lastError());
    }
    if (!S_ISREG(old.st_mode)) {
        fail(TReplaceFailure::rfCannotCreate, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    }
    // Opened without waiting; writing may wait as usual.
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    if (renameKeepsEverything(old)) {
        const std::optional<TLocation> location = locate(file.get(), old);
        if (location && replaceByRename(file.get(), old, *location, write)) {
            return TReplaceMethod::rmRenamed;
        }
    }
    writeInPlace(file.get(), old, size, write);
    return TReplaceMethod::rmInPlace;
}

// Creates the file at path, which does not exist; false when a file of that name appeared
// meanwhile.
bool createNew(const std::string& path, const TContentWriter& write) {
    const std::size_t slash = path.rfind('/');
    const std::string directoryPath = slash == std::string::npos ? "."
                                      : slash == 0               ? "/"
                                                                 : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const TDescriptor directory(::open(directoryPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) {
        fail(TReplaceFailure::rfCannotCreate, lastError());
    }
    struct stat existing {};
    if (::fstatat(directory.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return false;
    }
    if (errno != ENOENT) {
        fail(TReplaceFailure::rfCannotCreate, lastError());  // a name too long, ...
    }
    TTemporaryFile file(directory.get());
    if (!file.create(0666)) {
        fail(TReplaceFailure::rfCannotCreate, lastError());
    }
    int error = writeContent(file.fd(), std::nullopt, write);
    if (error == 0 && file.named() && ::fchmod(file.fd(), 0666 & ~currentUmask()) != 0) {
        error = lastError();
    }
    if (error == 0) {
        error = syncFile(file.fd());
    }
    if (error != 0) {
        fail(TReplaceFailure::rfCannotWrite, error);
    }
    error = file.linkAs(name);
    if (error == EEXIST) {
        return false;
    }
    if (error != 0) {
        fail(TReplaceFailure::rfCannotCreate, error);
    }
    syncDirectory(directory.get());
    return true;
}

// Removes a file this save created through a symbolic link, should the save fail.
class TCreatedThroughLink {
public:
    explicit TCreatedThroughLink(int fd) {
        struct stat file {};
        if (::fstat(fd, &file) == 0) {
            location_ = locate(fd, file);
        }
    }
    TCreatedThroughLink(const TCreatedThroughLink&) = delete;
    TCreatedThroughLink& operator=(const TCreatedThroughLink&) = delete;
    ~TCreatedThroughLink() {
        if (location_ && !kept_) {
            ::unlinkat(location_->directory.get(), location_->name.c_str(), 0);
        }
    }
    void keep() { kept_ = true; }

private:
    std::optional<TLocation> location_;
    bool kept_ = false;
};

constexpr int OpenFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

TReplaceMethod ReplaceFileContent(const std::string& path, const TContentSize& contentSize,
                                  const TContentWriter& write) {
    TLazySize size(contentSize);
    if (!fitsSizeLimit(size)) {
        fail(TReplaceFailure::rfCannotWrite, EFBIG);
    }
    // A file that appears between the look and the create is looked at again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        TDescriptor file(::open(path.c_str(), OpenFlags));
        if (file.get() >= 0) {
            return replaceExisting(std::move(file), size, write);
        }
        if (errno != ENOENT) {
            fail(TReplaceFailure::rfCannotCreate, lastError());
        }
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // A link to a file not there yet: the kernel creates the file it names, and it is
            // new and empty, so nothing is lost writing it in place.
            TDescriptor created(::open(path.c_str(), OpenFlags | O_CREAT, 0666));
            if (created.get() < 0) {
                fail(TReplaceFailure::rfCannotCreate, lastError());
            }
            struct stat empty {};
            if (::fstat(created.get(), &empty) != 0 || !S_ISREG(empty.st_mode)) {
                fail(TReplaceFailure::rfCannotCreate, EINVAL);
            }
            std::optional<TCreatedThroughLink> removeOnFailure;
            if (empty.st_size == 0) {
                removeOnFailure.emplace(created.get());
            }
            writeInPlace(created.get(), empty, size, write);
            if (removeOnFailure) {
                removeOnFailure->keep();
            }
            return TReplaceMethod::rmCreated;
        }
        if (createNew(path, write)) {
            return TReplaceMethod::rmCreated;
        }
    }
    fail(TReplaceFailure::rfCannotCreate, EEXIST);
}

}  // namespace korvelin
