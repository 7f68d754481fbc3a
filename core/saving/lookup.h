// Finding the file a path leads to, and looking again that it still does: the save opens the
// file once, by the path, and before each step that would commit the text looks that the name
// has not been given to another file or taken away meanwhile.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "core/saving/descriptor.h"
#include "core/saving/failure.h"

namespace korvelin::saving {

// Opens an existing regular file for writing, and for reading where the user may, so that
// what a write in place overwrites can be put back. The path is looked up once, without
// opening what it leads to: a FIFO or a device is never opened, so no program reading or
// writing it notices (EINVAL). ENOENT where the path leads to no file.
TStatus openExisting(const std::string& path, TDescriptor& fd, bool& readable);

// Whether path is a symbolic link (to a file that does not exist, once opening it found none).
bool isLink(const std::string& path);

// The open file as the save will write it: a regular file, and still under a name (raced where
// another save replaced it meanwhile).
TStatus lookOpened(int fd, struct stat& file);

// Where an open file has its name: its directory and its name there, as the kernel resolved
// them; nothing where /proc cannot tell.
struct TLocation {
    TDescriptor directory;
    std::string name;
};
std::optional<TLocation> locate(int fd);

// Whether name, in directory (AT_FDCWD: a path, followed as flags say), still leads to file.
// Raced where it leads to another file or to none; any other failure is the look's own.
TStatus lookAgain(int directory, const char* name, int flags, const struct stat& file);

// The same look by the chosen path, links followed: a file moved to another name, where /proc
// would still find it, has lost the chosen one.
TStatus lookStillNamed(const std::string& path, const struct stat& file);

// Whether an error says that the name no longer leads to the file: another program replaced or
// removed it.
bool isLostRace(int error);

}  // namespace korvelin::saving
