// A file system of a test's own, mounted on one of its directories and unmounted when the test
// ends: a memory file system, or a disk's file system made on a sparse image through a loop
// device, as people save to. Needs root.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvelin::testing {

// Runs a command, its output kept back: "" when it succeeded, otherwise the command's name and
// the first line it wrote.
inline std::string runQuietly(const std::vector<std::string>& arguments) {
    std::string command = "exec";
    for (const std::string& argument : arguments) {
        std::string quoted = "'";
        for (const char c : argument) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        command += " " + quoted + "'";
    }
    command += " 2>&1";
    FILE* const output = ::popen(command.c_str(), "r");
    if (output == nullptr) {
        return arguments[0] + ": cannot be started: " + std::strerror(errno);
    }
    std::string text;
    char buffer[4096];
    for (std::size_t length; (length = std::fread(buffer, 1, sizeof buffer, output)) > 0;) {
        text.append(buffer, length);
    }
    const int status = ::pclose(output);
    if (status == 0) {
        return "";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        return arguments[0] + " is not installed";
    }
    return arguments[0] + ": " + (text.empty() ? "failed" : text.substr(0, text.find('\n')));
}

class TMountedFileSystem {
public:
    TMountedFileSystem() = default;
    TMountedFileSystem(const TMountedFileSystem&) = delete;
    TMountedFileSystem& operator=(const TMountedFileSystem&) = delete;
    ~TMountedFileSystem() {
        if (!at_.empty()) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }

    // Mounts fileSystem on the directory at, its root then owned by owner and group with mode
    // 0755. fileSystem is "tmpfs", "tmpfs:" and tmpfs's options ("tmpfs:size=16k,nr_inodes=2"),
    // "ramfs", or the kind of an image to make: "ext4", "xfs", "btrfs", "exfat" (exfat-fuse) or
    // "ntfs" (ntfs-3g). The image is at's path with ".image" added, sparse, imageSize bytes
    // (0: as small as the kind allows), made with makeOptions added to its mkfs. False, with
    // the reason, when it cannot.
    bool mount(const std::string& fileSystem, const std::filesystem::path& at, uid_t owner,
               gid_t group, std::string& reason, const std::vector<std::string>& makeOptions = {},
               std::uintmax_t imageSize = 0) {
        const std::string kind = fileSystem.substr(0, fileSystem.find(':'));
        const std::string ids = "uid=" + std::to_string(owner) + ",gid=" + std::to_string(group);
        if (kind == "tmpfs" || kind == "ramfs") {
            std::string options = kind == "tmpfs" && kind.size() < fileSystem.size()
                                      ? fileSystem.substr(kind.size() + 1) + ","
                                      : "";
            options += "mode=0755";
            if (::mount(kind.c_str(), at.c_str(), kind.c_str(), 0, options.c_str()) != 0) {
                reason = "cannot mount " + fileSystem + ": " + std::strerror(errno);
                return false;
            }
        } else {
            const std::map<std::string, std::pair<std::uintmax_t, std::vector<std::string>>> Makers{
                {"ext4", {16 << 20, {"mkfs.ext4", "-q", "-F"}}},
                {"xfs", {300 << 20, {"mkfs.xfs", "-q"}}},
                {"btrfs", {128 << 20, {"mkfs.btrfs", "-q"}}},
                {"exfat", {16 << 20, {"mkfs.exfat"}}},
                {"ntfs", {16 << 20, {"mkntfs", "-q", "-F", "-f"}}}};
            const auto maker = Makers.find(kind);
            if (maker == Makers.end()) {
                reason = "no such kind of file system here: " + kind;
                return false;
            }
            const std::filesystem::path image = at.string() + ".image";
            std::ofstream{image};
            std::error_code error;
            std::filesystem::resize_file(image, imageSize != 0 ? imageSize : maker->second.first,
                                         error);
            if (error) {
                reason = "cannot make the image: " + error.message();
                return false;
            }
            std::vector<std::string> make = maker->second.second;
            make.insert(make.end(), makeOptions.begin(), makeOptions.end());
            make.push_back(image.string());
            std::vector<std::string> mount{"mount", "-o", "loop", image.string(), at.string()};
            if (kind == "exfat" || kind == "ntfs") {
                mount = {"mount",    "-t",          kind == "exfat" ? "exfat-fuse" : "ntfs-3g",
                         "-o",       "loop," + ids, image.string(),
                         at.string()};
            }
            if (reason = runQuietly(make); !reason.empty()) {
                return false;
            }
            if (reason = runQuietly(mount); !reason.empty()) {
                return false;
            }
        }
        at_ = at;
        struct stat root = {};
        if (::stat(at.c_str(), &root) == 0 && root.st_uid != owner &&
            (::chown(at.c_str(), owner, group) != 0 || ::chmod(at.c_str(), 0755) != 0)) {
            reason = "cannot give the mount to its owner";
            return false;
        }
        return true;
    }

private:
    std::filesystem::path at_;
};

}  // namespace korvelin::testing
