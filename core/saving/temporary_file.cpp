/*
 * Makes a new file in directory_ and puts it under its final name once asked. The methods share
 * name_: it is empty while the file is unnamed, and holds the temporary name that the destructor
 * must remove. create prefers an unnamed file and falls back to a named one, and renameOver and
 * linkAs choose their calls by name_. Both clear it on success, so that the finished file is not
 * deleted, and leave it on failure.
 */
#include "core/saving/temporary_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace korvelin::saving {

namespace {

// A name of our own for a file in the making: short whatever the target's length.
std::string temporaryName() {
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::array<unsigned char, 6> random{};
    if (::getrandom(random.data(), random.size(), GRND_NONBLOCK) !=
        static_cast<ssize_t>(random.size())) {
        static unsigned counter = 0;
        const auto seed = static_cast<unsigned>(::getpid()) * 2654435761u + counter++;
        for (std::size_t i = 0; i < random.size(); ++i) {
            // Each letter is picked by the low five bits of its byte, so shifting by 5 gives it
            // its own part of seed: bits 0 to 4, then 5 to 9, up to 25 to 29.
            random[i] = static_cast<unsigned char>(seed >> (5 * i));
        }
    }
    std::string name = ".korvelin-";
    for (const unsigned char value : random) {
        name += Letters[value % 32];
    }
    return name;
}

}  // namespace

TTemporaryFile::~TTemporaryFile() {
    if (!name_.empty()) {
        ::unlinkat(directory_, name_.c_str(), 0);
    }
}

TStatus TTemporaryFile::create(mode_t mode) {
    fd_ = TDescriptor(::openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd_.get() >= 0) {
        return std::nullopt;
    }
    // These errors say that unnamed files are not to be had here; a kernel that does not know
    // O_TMPFILE, for one, sees a directory opened for writing and answers EISDIR.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return writingFailed(lastError());
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName();
        fd_ = TDescriptor(::openat(directory_, name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd_.get() >= 0) {
            name_ = std::move(name);
            return std::nullopt;
        }
        if (errno != EEXIST) {
            return writingFailed(lastError());
        }
    }
    return writingFailed(EEXIST);
}

TStatus TTemporaryFile::renameOver(const std::string& target) {
    // A rename needs a source name and linkat never replaces a target, so an unnamed file first
    // gets a temporary name.
    if (name_.empty()) {
        if (const TStatus failure = nameUnnamed()) {
            return failure;
        }
    }
    if (::renameat(directory_, name_.c_str(), directory_, target.c_str()) != 0) {
        return writingFailed(lastError());
    }
    name_.clear();
    return std::nullopt;
}

TStatus TTemporaryFile::linkAs(const std::string& target) {
    // linkat itself fails with EEXIST on a taken name, so an unnamed file goes straight to target;
    // a named one is moved, as a link would leave its temporary name behind.
    const int error = name_.empty() ? link(target) : renameNoReplace(target);
    if (error == EEXIST) {
        return raced(openingFailed(EEXIST));
    }
    if (error != 0) {
        return openingFailed(error);
    }
    name_.clear();
    return std::nullopt;
}

int TTemporaryFile::renameNoReplace(const std::string& target) {
    if (::renameat2(directory_, name_.c_str(), directory_, target.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL) {
        return lastError();
    }
    // A file system that cannot promise not to replace (FUSE, NFS): look, then rename.
    struct stat existing = {};
    // Not following links makes a dangling link count as taken; followed, it would give ENOENT and
    // the rename would replace it.
    if (::fstatat(directory_, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    if (errno != ENOENT) {
        return lastError();
    }
    return ::renameat(directory_, name_.c_str(), directory_, target.c_str()) == 0 ? 0 : lastError();
}

int TTemporaryFile::link(const std::string& name) {
    const std::string source = descriptorPath(fd_.get());
    // The /proc entry is itself a link, and without AT_SYMLINK_FOLLOW linkat would take the entry
    // instead of the open file.
    if (::linkat(AT_FDCWD, source.c_str(), directory_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    // Without /proc, a process with the right may still link the descriptor itself.
    if (errno == ENOENT && ::linkat(fd_.get(), "", directory_, name.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
    return lastError();
}

TStatus TTemporaryFile::nameUnnamed() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName();
        const int error = link(name);
        if (error == 0) {
            name_ = std::move(name);
            return std::nullopt;
        }
        if (error != EEXIST) {
            return writingFailed(error);
        }
    }
    return writingFailed(EEXIST);
}

}  // namespace korvelin::saving
