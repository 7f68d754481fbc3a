/*
 * Repeats the system calls until the whole request is done, as one call may move fewer bytes than
 * asked or be interrupted by a signal.
 */
#include "core/saving/io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/saving/descriptor.h"

namespace korvelin::saving {

TStatus writeAll(int fd, std::string_view bytes, std::optional<off_t> offset) {
    while (!bytes.empty()) {
        const ssize_t written = offset ? ::pwrite(fd, bytes.data(), bytes.size(), *offset)
                                       : ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return writingFailed(lastError());
        }
        // A short write is no error: of 10 bytes with 4 written, the loop goes on with the last 6,
        // 4 further on when an offset was given.
        bytes.remove_prefix(static_cast<std::size_t>(written));
        if (offset) {
            *offset += written;
        }
    }
    return std::nullopt;
}

TStatus readAll(int fd, std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t read =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            return writingFailed(lastError());
        }
        // Zero is the end of the file; without this case the loop would never end.
        if (read == 0) {
            return writingFailed(EIO);  // shorter than it said
        }
        done += static_cast<std::size_t>(read);
    }
    return std::nullopt;
}

TStatus syncFile(int fd) {
    if (::fsync(fd) != 0) {
        return writingFailed(lastError());
    }
    const int duplicate = ::dup(fd);
    if (duplicate < 0 || ::close(duplicate) != 0) {
        return writingFailed(lastError());
    }
    return std::nullopt;
}

void syncDirectory(int directory) {
    // A directory from locate is open with O_PATH, which fsync refuses, so it is opened again for
    // reading.
    const TDescriptor readable(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.get() >= 0) {
        ::fsync(readable.get());
    }
}

}  // namespace korvelin::saving
