// Replacing the content of a file so that a failed save never damages it.
//
// ReplaceFileContent(path, size, write) puts the `size()` bytes that `write` produces in place of
// the content of the file at path, or creates that file. What it promises:
//
// - The path is opened once, by the kernel, which follows symbolic links with its own
//   protections; a link stays a link and the file it names gets the new content. A link loop,
//   a directory, a FIFO or a device, a file the user may not write, or a directory the path
//   does not lead to is rfCannotCreate, and nothing is touched. Opening never waits (a FIFO
//   swapped in for the file fails at once).
// - An existing file is replaced by a new one renamed over it only when that changes nothing
//   else: a regular file with one link, owned by the saver, whose group, mode, access list and
//   extended attributes the new file takes exactly. The new file is unnamed (O_TMPFILE) until
//   it is complete, or, on a file system without unnamed files, named ".korvelin-" and six
//   random letters and readable by its owner only; it gets the old file's mode only once
//   complete, and it is removed on every failure, exceptions included.
// - Otherwise the file is written in place: when it has more than one link, belongs to another
//   user or has attributes that cannot be copied exactly; when no second copy can be made (a
//   directory the user may not write, no free inode, no room for both copies, no /proc to tell
//   which directory the opened file is in); and when the rename is refused (another user's
//   file in a sticky directory). Before a byte changes, the whole new content is reserved on
//   disk (fallocate keeping the size) and checked against the file-size limit, so a content
//   that cannot fit fails with rfCannotWrite and the old file untouched. On a file system
//   without fallocate the file is first extended with zeros to the new size, and shrunk back
//   if that fails. The inode, its links, owner, mode and attributes stay as they were. Only an
//   I/O error of the disk, or the machine stopping, while the reserved content is written can
//   leave the file part-written; on a copy-on-write file system (btrfs) the reservation does
//   not promise room for an overwrite.
// - A link to a file that does not exist yet makes the kernel create that file, empty, which
//   is then written in place and removed again should the save fail.
// - A new file gets 0666 less the umask (or the directory's default access list), as a plain
//   create gives it, and appears only once complete.
// - Everything written is on disk (fsync, and the directory after a rename) before the call
//   returns.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvelin {

enum class TReplaceFailure {
    rfCannotCreate,  // the file cannot be opened or created; nothing was written
    rfCannotWrite,   // the content could not be written, or will not fit
};

class TReplaceError : public std::runtime_error {
public:
    TReplaceError(TReplaceFailure failure, int error);
    TReplaceFailure failure() const { return failure_; }
    int error() const { return error_; }  // the errno value behind it

private:
    TReplaceFailure failure_;
    int error_;
};

// The content's size in bytes. Asked for only when it matters: before writing in place, and
// when a file-size limit is set.
using TContentSize = std::function<std::uint64_t()>;
// Takes the next piece of the content; false when it could not be written.
using TByteSink = std::function<bool(std::string_view)>;
// Hands the whole content to the sink in order, and returns false as soon as the sink does.
// It may be called more than once and must produce the same bytes each time.
using TContentWriter = std::function<bool(const TByteSink&)>;

enum class TReplaceMethod {
    rmCreated,  // a new file
    rmRenamed,  // a complete new file renamed over the old one
    rmInPlace,  // the old file overwritten, after its new size was reserved
};

// Throws TReplaceError; anything the writer throws passes through, with nothing left behind.
TReplaceMethod ReplaceFileContent(const std::string& path, const TContentSize& size,
                                  const TContentWriter& write);

}  // namespace korvelin
