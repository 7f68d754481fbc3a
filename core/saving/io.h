// Descriptors and the POSIX input and output of a save. Each function returns 0 or the errno
// of the call that failed; none throws.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvelin {
class TContentSource;
}

namespace korvelin::saving {

// Closes a descriptor on every path out of a scope.
class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : fd_(fd) {}
    TDescriptor(TDescriptor&& other) noexcept;
    TDescriptor& operator=(TDescriptor&& other) noexcept;
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    ~TDescriptor();
    int get() const { return fd_; }

private:
    int fd_;
};

// The name under /proc by which the kernel reopens or links an open file.
std::string descriptorPath(int fd);

// The errno of the call that just failed (EIO, should it have set none).
int lastError();

bool isOutOfRoom(int error);

// Whether two looks at files are at the same file.
bool sameFile(const struct stat& one, const struct stat& other);

// Writes all of bytes at offset, or from the file's offset when there is none.
int writeAll(int fd, std::string_view bytes, std::optional<off_t> offset = std::nullopt);

// Fills bytes from the start of the file; EIO when the file is shorter.
int readAll(int fd, std::string& bytes);

// Writes the whole text to a new file from its start, piece by piece. Each piece starts on its
// way to the disk as soon as it is written, so that the final fsync has little left to wait for.
int writeContent(int fd, TContentSource& content);

// Puts the file's data on disk and collects any error the kernel keeps for it. Closing a
// duplicate is where network file systems report a failed write-back, and it leaves the file
// open for whatever a failure needs to undo.
int syncFile(int fd);

// Makes a rename or a new name in the directory durable. Its failure is not reported: the
// name already leads to the complete new file, and a directory we may not read is left to
// the file system.
void syncDirectory(int directory);

// The file-size limit, which fallocate keeping the size does not check.
bool fitsSizeLimit(std::uint64_t size);

// Waits a few seconds at most for another save of the same file to finish; false when it did
// not. A file system that cannot lock is saved to unlocked.
bool lockForSave(int fd);

}  // namespace korvelin::saving
