// The decision: which way a save takes, when it looks again, and what it tells the user when
// none works. The rooms it draws on are in saving/: how a step fails (failure.h), the text and
// its source (content), the descriptors and their input and output (descriptor, io), finding
// the file and looking again (lookup), the lock (lock), the new file beside the target
// (temporary_file), the old file's metadata (metadata) and the ways themselves (ways).
#include "safe_file.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "core/saving/failure.h"
#include "core/saving/lock.h"
#include "core/saving/lookup.h"
#include "core/saving/ways.h"

namespace korvelin {

namespace {

using namespace saving;

// Whether a new file renamed over this one could be the same file in all but its content.
bool renameMayKeepEverything(const struct stat& file) {
    return file.st_nlink == 1 && file.st_uid == ::geteuid();
}

// Whether what stopped a second copy leaves writing in place as the way to save: no room, no
// right, a folder mounted read-only or a file mounted on its own (containers bind single files).
bool writeInPlaceAfter(const TFailure& failure) {
    const int error = failure.error;
    return !failure.raced && (error == EACCES || error == EPERM || error == EROFS ||
                              error == EBUSY || error == ENOSPC || error == EDQUOT);
}

// Saves into the open file fd, the existing file under the name.
TStatus replaceExisting(const std::string& path, int fd, bool readable, TContentSource& content,
                        TReplaceMethod& method) {
    struct stat old = {};
    if (const TStatus failure = lockForSave(fd)) {
        return failure;
    }
    if (const TStatus failure = lookOpened(fd, old)) {
        return failure;
    }
    // A new copy renamed over the old file where it can be the same file in all but its text;
    // written in place where it cannot, or where the copy cannot be made for want of room or
    // right. Where /proc cannot tell the file's place, the write in place looks by the path.
    if (renameMayKeepEverything(old)) {
        if (const std::optional<TLocation> location = locate(fd)) {
            if (const TStatus moved = lookStillNamed(path, old)) {
                return moved;
            }
            method = TReplaceMethod::rmRenamed;
            const TStatus failure = replaceByRename(fd, old, *location, content);
            if (!failure || !writeInPlaceAfter(*failure)) {
                return failure;
            }
        }
    }
    method = TReplaceMethod::rmInPlace;
    return writeInPlace(path, fd, readable, old, content);
}

// One look at the name, and a save into what it leads to.
TStatus saveOnce(const std::string& path, TContentSource& content, TReplaceMethod& method) {
    TDescriptor file;
    bool readable = false;
    const TStatus opened = openExisting(path, file, readable);
    if (!opened) {
        return replaceExisting(path, file.get(), readable, content, method);
    }
    if (opened->error != ENOENT) {
        return opened;
    }
    method = TReplaceMethod::rmCreated;
    return isLink(path) ? createThroughLink(path, content) : createNew(path, content);
}

// The one place a failure becomes what the user is told.
[[noreturn]] void report(const std::string& path, const TFailure& failure) {
    if (failure.stage == TStage::stOpening) {
        throw TSaveError("Cannot create file " + path, failure.error);
    }
    throw TSaveError("Stream write error", failure.error);
}

}  // namespace

TReplaceMethod ReplaceFileContent(const std::string& path, TContentSource& content) {
    // A file that appears, is replaced or is removed between the look and the end of the save
    // is looked at again.
    TFailure last = raced(openingFailed(EEXIST));
    for (int attempt = 0; attempt < 20; ++attempt) {
        TReplaceMethod method = TReplaceMethod::rmCreated;
        const TStatus failure = saveOnce(path, content, method);
        if (!failure) {
            return method;
        }
        if (!failure->raced) {
            report(path, *failure);
        }
        last = *failure;
    }
    report(path, last);
}

TReplaceMethod ReplaceFileContent(const std::string& path, std::string_view content) {
    TTextSource source(content);
    return ReplaceFileContent(path, source);
}

}  // namespace korvelin
