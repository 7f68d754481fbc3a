// How a step of a save fails: the errno, and where it happened, which decides what the user
// is told. Every step of the saver that can fail returns a TStatus; only ReplaceFileContent
// turns a failure into a TSaveError, once. What a content source throws (std::bad_alloc, for
// one) passes through every room as it is.
#pragma once

#include <cerrno>
#include <optional>

namespace korvelin::saving {

enum class TStage {
    stOpening,  // the file could not be opened or made: "Cannot create file <path>"
    stWriting,  // the text could not be written or will not fit: "Stream write error"
};

struct TFailure {
    int error;
    TStage stage;
    // The file changed under the save (replaced, removed, or a new one put under the name):
    // the save looks again, a bounded number of times, before it reports this failure.
    bool raced = false;
};

// The outcome of a step: nothing when it was done.
using TStatus = std::optional<TFailure>;

inline TFailure openingFailed(int error) {
    return {error, TStage::stOpening};
}
inline TFailure writingFailed(int error) {
    return {error, TStage::stWriting};
}
// The file the save opened is no longer the one under the name; failure is what to report
// should every look end so.
inline TFailure raced(TFailure failure) {
    failure.raced = true;
    return failure;
}

// The errno of the call that just failed (EIO, should it have set none).
inline int lastError() {
    return errno != 0 ? errno : EIO;
}

}  // namespace korvelin::saving
