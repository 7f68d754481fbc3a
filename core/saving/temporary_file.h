// The new file a save makes beside the target: unnamed (O_TMPFILE) where the file system
// allows, otherwise under a name of its own, ".korvelin-" and six random letters. It is removed
// unless it is given its final name.
#pragma once

#include <sys/types.h>

#include <string>

#include "core/saving/io.h"

namespace korvelin::saving {

class TTemporaryFile {
public:
    explicit TTemporaryFile(int directory) : directory_(directory) {}
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    ~TTemporaryFile();

    // Creates the file with mode, less what the umask or the directory's default access list
    // take away, as a plain create. 0 or errno.
    int create(mode_t mode);

    int fd() const { return fd_.get(); }

    // Gives the complete file the name target, replacing the file of that name. 0 or errno.
    int renameOver(const std::string& target);

    // Gives the complete file the name target where no file has it yet. 0 or errno (EEXIST
    // when a file of that name has appeared).
    int linkAs(const std::string& target);

private:
    // Links the unnamed file as name. 0 or errno.
    int link(const std::string& name);
    int nameUnnamed();

    int directory_;
    TDescriptor fd_;
    std::string name_;  // while the file has a name that is not yet its own
};

}  // namespace korvelin::saving
