// The advisory lock a save holds on the file it writes, so that two saves of one file, from two
// windows or two programs, never write it at once.
#pragma once

#include "core/saving/failure.h"

namespace korvelin::saving {

// Waits five seconds at most for another save of the same file to finish; "Cannot create file"
// when it did not. A file system that cannot lock is saved to unlocked. The lock is the open
// file's, and goes when it is closed.
TStatus lockForSave(int fd);

}  // namespace korvelin::saving
