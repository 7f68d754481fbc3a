// The input and output of a save's open files: writing and reading whole, and the syncs that
// put what was written on disk. A failure is a failure to write ("Stream write error").
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/saving/failure.h"

namespace korvelin::saving {

// Writes all of bytes at offset, or from the file's offset when there is none.
TStatus writeAll(int fd, std::string_view bytes, std::optional<off_t> offset = std::nullopt);

// Fills bytes from the start of the file; EIO when the file is shorter.
TStatus readAll(int fd, std::string& bytes);

// Puts the file's data on disk and collects any error the kernel keeps for it. Closing a
// duplicate is where network file systems report a failed write-back, and it leaves the file
// open for whatever a failure needs to undo.
TStatus syncFile(int fd);

// Makes a rename or a new name in the directory durable. Its failure is not reported: the
// name already leads to the complete new file, and a directory we may not read is left to
// the file system.
void syncDirectory(int directory);

}  // namespace korvelin::saving
