// Replacing the content of a file so that a failed save never damages it.
//
// ReplaceFileContent(path, content) puts content in place of what the file at path holds, or
// creates that file. What it promises (docs/saving.md sums it up for users):
//
// - The path is looked up once, by the kernel, which follows symbolic links with its own
//   protections; a link stays a link and the file it names gets the new content. A link loop,
//   a directory, a FIFO or a device, a file the user may not write, or a directory the path
//   does not lead to is "Cannot create file", and nothing is touched: a FIFO or a device is never
//   even opened, so the programs using it notice nothing. A save waits only for another
//   program to give up a lease on the file (Samba, NFS), as the kernel asks, and for another
//   save of the same file to finish (an advisory lock held for the whole save; after five
//   seconds, "Cannot create file").
// - An existing file is replaced by a new one renamed over it only when that changes nothing
//   else: a regular file with one link, owned by the saver, whose group, mode, access list,
//   extended attributes, inode flags, project ID and allocation hints (chattr, xfs_io) the new
//   file takes exactly. The new file is unnamed (O_TMPFILE) until it is complete, or, on a file
//   system without unnamed files, named ".korvelin-" and six random letters and readable by its
//   owner only; it gets the old file's mode only once complete, and it is removed on every
//   failure. Two things a rename cannot help changing: attributes the saver is not shown
//   (trusted.*, visible to root only) are not carried over, and on a file system that ignores
//   case the name takes the case chosen.
// - Otherwise the file is written in place: when it has more than one link, belongs to another
//   user or has attributes or flags that cannot be copied exactly; and when a second copy is
//   refused for want of room or permission (a directory the user may not write or mounted
//   read-only, no free inode, no room for both copies, a rename refused in a sticky directory
//   or of a file mounted on its own, no /proc to tell which directory the opened file is in).
//   Any other error on the way (EIO, for one) is reported with the old file untouched. In
//   place, the new content is first checked against the file-size limit, the room it needs beyond
//   the file's present size is reserved where the file system can (fallocate), and the old content
//   is read aside; should any later step fail, it is written back and the old size restored before
//   the error is reported. The inode, its links, owner, mode and attributes stay as they were.
// - A file is never written in place where its old content could not be put back whole, or
//   the write itself would change it: "Stream write error", nothing touched, for a file the
//   user may write but not read, for one with set-id bits or a capability (any write clears them),
//   and for any file with content on a copy-on-write file system (btrfs, ZFS, bcachefs), where
//   every overwrite, the putting back included, needs fresh room that nothing can reserve.
//   There, too, lack of room for the new copy is "Stream write error".
// - What can still leave a file part-written: the program killed or the machine stopping in
//   the middle of a write in place, or the disk failing the write of the old content back. A
//   replacement by rename leaves the old or the new file whole, whatever happens; killed
//   once its copy is named and before the rename, it leaves that ".korvelin-" file behind.
// - Another program replacing, moving or removing the file while a save writes it never makes
//   the save report as saved a text that went into a file no longer under the name. Before the
//   copy is made and just before the rename, and before and (once the text is on disk) after a
//   write in place, the save looks that the name still leads to the file it opened (a file
//   moved away is not followed to its new name); where it does not, the copy is dropped
//   or the old text put back, and the save starts again with what the name leads to then. It
//   looks twenty times at most, a new file appearing under the name counted too; when every
//   look found the file changed, "Stream write error" (or, where a file kept appearing under
//   the name of a new one, "Cannot create file").
// - A link to a file that does not exist yet makes the kernel create that file, empty, which
//   is then locked as above and written in place, and removed again should the save fail while
//   it is still empty. Two saves through the link at once write it one after the other.
// - A new file is created as a plain create makes it (0666 less the umask, or the directory's
//   default access list) and appears only once complete. Where a rename cannot promise not to
//   replace a name (FUSE, NFS), the name is looked at just before.
// - Everything written is on disk (fsync, and the directory after a rename) before the call
//   returns; an error the kernel reports when the written file is closed fails the save.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/saving/content.h"

namespace korvelin {

// A save that failed, from the opening of the file to the rename: what() is the message the
// user is shown, error() the errno behind it.
class TSaveError : public std::runtime_error {
public:
    TSaveError(const std::string& message, int error)
        : std::runtime_error(message), error_(error) {}
    int error() const { return error_; }

private:
    int error_;
};

enum class TReplaceMethod {
    rmCreated,  // a new file
    rmRenamed,  // a complete new file renamed over the old one
    rmInPlace,  // the old file overwritten
};

// Throws TSaveError: "Cannot create file " and path when the file cannot be opened or created,
// "Stream write error" when the content cannot be written or will not fit. Anything the
// source throws passes through, with the files as they were.
TReplaceMethod ReplaceFileContent(const std::string& path, TContentSource& content);
TReplaceMethod ReplaceFileContent(const std::string& path, std::string_view content);

}  // namespace korvelin
