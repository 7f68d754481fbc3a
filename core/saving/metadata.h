// The old file's metadata as a save meets it: its owner, group, mode, access list, extended
// attributes, inode flags, project ID and allocation hints; whether a new file renamed over it
// could take all of them, and whether a write in place would change any. The copies return 0,
// EPERM when the copy cannot be made the same, or the errno of a failure.
#pragma once

#include <sys/stat.h>

namespace korvelin::saving {

// Whether a new file renamed over this one could be the same file in all but its content.
bool renameMayKeepEverything(const struct stat& file);

// Gives the new file the inode flags, extended flags, project ID and hints of the old one.
// Called before the content is written: btrfs takes C only on an empty file.
int copyFlags(int from, int to);

// Gives the new file the group, the mode and the extended attributes (the access list among
// them) of the old one, and checks that it kept them.
int copyOwnership(int from, const struct stat& old, int to);

// Whether every overwrite needs fresh blocks, so that room for it cannot be reserved.
bool isCopyOnWrite(int fd);

// Whether any write would change more than the text: set-id bits and a capability are cleared
// by the kernel on a write.
bool writeClearsPrivileges(int fd, const struct stat& file);

}  // namespace korvelin::saving
