// The decision: which way a save takes, and what it tells the user when none works. The
// rooms it draws on are in saving/: the descriptors and their input and output (io), the new
// file beside the target (temporary_file), the old file's metadata (metadata) and the ways
// themselves (ways).
#include "safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "core/saving/failure.h"
#include "core/saving/io.h"
#include "core/saving/metadata.h"
#include "core/saving/ways.h"

namespace korvelin {

namespace {

using namespace saving;

// What one look at the name came to: the way the file was saved, or why it was not.
struct TAttempt {
    TReplaceMethod method = TReplaceMethod::rmCreated;
    TStatus failure;
};

TAttempt failed(TFailure failure) {
    return {TReplaceMethod::rmCreated, failure};
}

// Saves into the open file fd, the existing file under the name.
TAttempt replaceExisting(const std::string& path, int fd, bool readable, TContentSource& content) {
    if (!lockForSave(fd)) {
        return failed(openingFailed(EWOULDBLOCK));
    }
    struct stat old = {};
    if (::fstat(fd, &old) != 0) {
        return failed(openingFailed(lastError()));
    }
    if (!S_ISREG(old.st_mode)) {
        return failed(openingFailed(S_ISDIR(old.st_mode) ? EISDIR : EINVAL));
    }
    if (old.st_nlink == 0) {
        // Replaced by another save while this one waited for the lock.
        return failed(raced(openingFailed(EEXIST)));
    }
    // Opened without waiting; writing may wait as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return failed(writingFailed(lastError()));
    }
    // A new copy renamed over the old file where it can be the same file in all but its text;
    // written in place where it cannot, or where the copy cannot be made for want of room or
    // right. Where /proc cannot tell the file's place, the write in place looks by the path.
    if (renameMayKeepEverything(old)) {
        if (const std::optional<TLocation> location = locate(fd)) {
            if (const TStatus moved = lookStillNamed(path, old)) {
                return failed(*moved);
            }
            const TStatus failure = replaceByRename(fd, old, *location, content);
            if (!failure) {
                return {TReplaceMethod::rmRenamed, std::nullopt};
            }
            if (failure->raced || !writeInPlaceAfter(failure->error)) {
                return failed(*failure);
            }
        }
    }
    if (const TStatus failure = writeInPlace(path, fd, readable, old, content)) {
        return failed(*failure);
    }
    return {TReplaceMethod::rmInPlace, std::nullopt};
}

// One look at the name, and a save into what it leads to.
TAttempt saveOnce(const std::string& path, TContentSource& content) {
    bool readable = false;
    const TDescriptor file = openExisting(path, readable);
    if (file.get() >= 0) {
        return replaceExisting(path, file.get(), readable, content);
    }
    if (errno != ENOENT) {
        return failed(openingFailed(lastError()));
    }
    const TStatus failure =
        isLinkToNothing(path) ? createThroughLink(path, content) : createNew(path, content);
    if (failure) {
        return failed(*failure);
    }
    return {TReplaceMethod::rmCreated, std::nullopt};
}

// The one place a failure becomes what the user is told.
[[noreturn]] void report(const std::string& path, const TFailure& failure) {
    if (failure.stage == TStage::stOpening) {
        throw TSaveError("Cannot create file " + path, failure.error);
    }
    throw TSaveError("Stream write error", failure.error);
}

// The whole text in pieces of a megabyte, each sent on its way to the disk once written.
class TViewSource : public TContentSource {
public:
    explicit TViewSource(std::string_view text) : text_(text) {}
    void restart() override { at_ = 0; }
    std::string_view next() override {
        constexpr std::size_t PieceSize = 1 << 20;
        const std::string_view piece = text_.substr(at_, PieceSize);
        at_ += piece.size();
        return piece;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

TReplaceMethod ReplaceFileContent(const std::string& path, TContentSource& content) {
    // A file that appears, is replaced or is removed between the look and the end of the save
    // is looked at again.
    TFailure last = raced(openingFailed(EEXIST));
    for (int attempt = 0; attempt < 20; ++attempt) {
        const TAttempt outcome = saveOnce(path, content);
        if (!outcome.failure) {
            return outcome.method;
        }
        if (!outcome.failure->raced) {
            report(path, *outcome.failure);
        }
        last = *outcome.failure;
    }
    report(path, last);
}

TReplaceMethod ReplaceFileContent(const std::string& path, std::string_view content) {
    TViewSource source(content);
    return ReplaceFileContent(path, source);
}

}  // namespace korvelin
