// The ways a save puts the new text under a name: a new file renamed over the old one, the old
// file written in place, a new file made, and the file a link names created. Each leaves the
// files as they were when it fails; which one a save takes is ReplaceFileContent's choice
// (safe_file.cpp).
#pragma once

#include <sys/stat.h>

#include <string>

#include "core/saving/content.h"
#include "core/saving/failure.h"
#include "core/saving/lookup.h"

namespace korvelin::saving {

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

// Creates the file the link at path names (the kernel follows the link), locks it as a save of
// an existing file does, and writes it in place: it is new and empty, so nothing is lost, or
// holds what another save through the same link wrote first, read aside as in any write in
// place. Removed again, while still empty, should the save fail.
TStatus createThroughLink(const std::string& path, TContentSource& content);

}  // namespace korvelin::saving
