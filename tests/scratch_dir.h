// A directory of one test's own, made fresh and removed with all it holds when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace korvelin::testing {

// Where many small saves are quickest: a memory file system where there is one, the
// temporary folder otherwise.
inline std::filesystem::path QuickScratchParent() {
    return std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                     : std::filesystem::temp_directory_path();
}

class TScratchDir {
public:
    // Made as `<parent>/<prefix>-XXXXXX`; path() is empty when it could not be made.
    explicit TScratchDir(const std::string& prefix, const std::filesystem::path& parent =
                                                        std::filesystem::temp_directory_path()) {
        std::string pattern = (parent / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    // A test may have closed directories to their owner, the scratch one or one inside it; each
    // is opened again, so that all it holds can be removed.
    ~TScratchDir() {
        namespace fs = std::filesystem;
        if (path_.empty()) {
            return;
        }
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (fs::recursive_directory_iterator entry(path_, ignored), end; entry != end;
             entry.increment(ignored)) {
            if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
                fs::permissions(entry->path(), fs::perms::owner_all,
                                fs::perm_options::add | fs::perm_options::nofollow, ignored);
            }
        }
        fs::remove_all(path_, ignored);
    }
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace korvelin::testing
