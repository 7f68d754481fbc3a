// The ways a save puts the new text under a name: a new file renamed over the old one, the old
// file written in place, a new file made, and the file a link names created. Each step returns
// what stopped it (failure.h) and leaves the files as they were when it fails; the choice
// between them is ReplaceFileContent's (safe_file.cpp).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "core/saving/failure.h"
#include "core/saving/io.h"

namespace korvelin {
class TContentSource;
}

namespace korvelin::saving {

// Opens an existing regular file for writing, and for reading where the user may, so that
// what a write in place overwrites can be put back. The path is looked up once, without
// opening what it leads to: a FIFO or a device is never opened, so no program reading or
// writing it notices. -1 with errno set when it cannot (EINVAL for a FIFO or a device).
TDescriptor openExisting(const std::string& path, bool& readable);

// Where an open file has its name: its directory and its name there, as the kernel resolved
// them; nothing where /proc cannot tell.
struct TLocation {
    TDescriptor directory;
    std::string name;
};
std::optional<TLocation> locate(int fd);

// Raced when the chosen path, links followed, no longer leads to the file the save opened: it
// was replaced, removed, or moved to another name, where /proc would still find it.
TStatus lookStillNamed(const std::string& path, const struct stat& file);

// Whether what stopped a second copy leaves writing in place as the way to save: no room, no
// right, a folder mounted read-only or a file mounted on its own (containers bind single files).
bool writeInPlaceAfter(int error);

// Writes a complete copy beside the open file fd, whose name is at location, and renames it
// over. Raced when the name no longer leads to fd's file just before the rename.
TStatus replaceByRename(int fd, const struct stat& old, const TLocation& location,
                        TContentSource& content);

// Overwrites the open file fd, putting back what it held should any step fail. Raced, with
// nothing written or the old text back, when path no longer leads to the file before the
// write or once the new text is on disk.
TStatus writeInPlace(const std::string& path, int fd, bool readable, const struct stat& old,
                     TContentSource& content);

// Creates the file at path, which does not exist, complete before it is named. Raced when a
// file of that name appeared meanwhile.
TStatus createNew(const std::string& path, TContentSource& content);

// Whether path is a symbolic link to a file that does not exist yet.
bool isLinkToNothing(const std::string& path);

// Creates the file the link at path names (the kernel follows the link) and writes it in
// place: it is new and empty, so nothing is lost. Removed again should the save fail.
TStatus createThroughLink(const std::string& path, TContentSource& content);

}  // namespace korvelin::saving
