// The old file's metadata as a save meets it: its group, mode, access list, extended
// attributes, inode flags, project ID and allocation hints, copied to a new file renamed over
// it; and whether a write in place would change any. A copy fails with EPERM where the new file
// cannot be made the same (the save then writes in place), or with the errno of the disk's own
// failure. A system that keeps no attributes or flags of a kind has none to copy.
#pragma once

#include <sys/stat.h>

#include "core/saving/failure.h"

namespace korvelin::saving {

// Gives the new file the inode flags, extended flags, project ID and hints of the old one.
// Called before the content is written: btrfs takes C only on an empty file.
TStatus copyFlags(int from, int to);

// Gives the new file the group, the mode and the extended attributes (the access list among
// them) of the old one, and checks that it kept them.
TStatus copyOwnership(int from, const struct stat& old, int to);

// Whether every overwrite needs fresh blocks, so that room for it cannot be reserved.
bool isCopyOnWrite(int fd);

// Whether any write would change more than the text: set-id bits and a capability are cleared
// by the kernel on a write.
bool writeClearsPrivileges(int fd, const struct stat& file);

}  // namespace korvelin::saving
