// The new file a save makes beside the target: unnamed (O_TMPFILE) where the file system
// allows, otherwise under a name of its own, ".korvelin-" and six random letters. It is removed
// unless it is given its final name. A failure to make or rename it is a failure to write.
#pragma once

#include <sys/types.h>

#include <string>

#include "core/saving/descriptor.h"
#include "core/saving/failure.h"

namespace korvelin::saving {

class TTemporaryFile {
public:
    explicit TTemporaryFile(int directory) : directory_(directory) {}
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    ~TTemporaryFile();

    // Creates the file with mode, less what the umask or the directory's default access list
    // take away, as a plain create.
    TStatus create(mode_t mode);

    int fd() const { return fd_.get(); }

    // Gives the complete file the name target, replacing the file of that name.
    TStatus renameOver(const std::string& target);

    // Gives the complete file the name target where no file has it yet: "Cannot create file",
    // raced when a file of that name has appeared.
    TStatus linkAs(const std::string& target);

private:
    // Link the unnamed file as name, or rename the named one without replacing: 0 or the
    // errno of the call that failed.
    int link(const std::string& name);
    int renameNoReplace(const std::string& target);
    TStatus nameUnnamed();

    int directory_;
    TDescriptor fd_;
    std::string name_;  // while the file has a name that is not yet its own
};

}  // namespace korvelin::saving
