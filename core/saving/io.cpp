#include "core/saving/io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/safe_file.h"

namespace korvelin::saving {

TDescriptor::TDescriptor(TDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TDescriptor& TDescriptor::operator=(TDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
}

TDescriptor::~TDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

int lastError() {
    return errno != 0 ? errno : EIO;
}

bool isOutOfRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

int writeAll(int fd, std::string_view bytes, std::optional<off_t> offset) {
    while (!bytes.empty()) {
        const ssize_t written = offset ? ::pwrite(fd, bytes.data(), bytes.size(), *offset)
                                       : ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        if (offset) {
            *offset += written;
        }
    }
    return 0;
}

int readAll(int fd, std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t read =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            return lastError();
        }
        if (read == 0) {
            return EIO;  // shorter than it said
        }
        done += static_cast<std::size_t>(read);
    }
    return 0;
}

int writeContent(int fd, TContentSource& content) {
    content.restart();
    off_t at = 0;
    for (std::string_view piece = content.next(); !piece.empty(); piece = content.next()) {
        if (const int error = writeAll(fd, piece); error != 0) {
            return error;
        }
        ::sync_file_range(fd, at, static_cast<off_t>(piece.size()), SYNC_FILE_RANGE_WRITE);
        at += static_cast<off_t>(piece.size());
    }
    return 0;
}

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

void syncDirectory(int directory) {
    const TDescriptor readable(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.get() >= 0) {
        ::fsync(readable.get());
    }
}

bool fitsSizeLimit(std::uint64_t size) {
    rlimit limit{};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           size <= limit.rlim_cur;
}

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

}  // namespace korvelin::saving
