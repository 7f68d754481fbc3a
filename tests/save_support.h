// What the tests of saving share: the files they set up, the sheets they save, and a save run
// in a child process, which may freeze, be killed or change the process (its user, its limits,
// its system calls) in ways the test must not inherit.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "core/composer.h"
#include "core/editor.h"
#include "core/safe_file.h"
#include "core/sheet_file.h"
#include "tests/child_process.h"

namespace korvelin::testing {

// The saver's umask in every child that saves: a new file must get 0666 & ~umask, here 0640,
// not a mode of its own.
constexpr mode_t SaverUmask = 027;

// Old content, recognisable and of the given size.
inline std::string oldText(std::size_t size) {
    std::string text;
    while (text.size() < size) {
        text += "old text that must survive\r\n";
    }
    text.resize(size);
    return text;
}

// A file of size bytes of old text with the given mode (the umask left out).
inline bool makeFile(const std::filesystem::path& path, std::size_t size, mode_t mode) {
    std::ofstream(path, std::ios::binary) << oldText(size);
    return ::chmod(path.c_str(), mode) == 0;
}

// Sets inode flags as chattr does; false, with the reason in errno, where the file system
// refuses.
inline bool setFlags(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int present = 0;
    const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &present) == 0 &&
                      (present |= flags, ::ioctl(fd, FS_IOC_SETFLAGS, &present) == 0);
    const int error = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    errno = error;
    return done;
}

// Adds a rule for the class selector with just the given properties ticked.
inline TAddResult addRule(TStyleEditor& editor, TStyleSheet& sheet, const std::string& selector,
                          const std::vector<int>& ticked) {
    editor.setClassText(selector);
    for (int n = 1; n <= TPropertyCatalogue::Count; ++n) {
        SetPropertyChecked(editor, n, std::find(ticked.begin(), ticked.end(), n) != ticked.end());
    }
    return AddStyle(editor, sheet);
}

// A sheet of the given number of rules, every property ticked: about 600 bytes a rule.
inline TStyleSheet sheetOf(int rules) {
    TStyleEditor editor({"A", "B", "Tahoma"});
    TStyleSheet sheet;
    ResetEditor(editor);
    std::vector<int> every(TPropertyCatalogue::Count);
    std::iota(every.begin(), every.end(), 1);
    for (int rule = 0; rule < rules; ++rule) {
        addRule(editor, sheet, ".rule" + std::to_string(rule), every);
    }
    return sheet;
}

// The bytes a save of the sheet puts on disk.
inline std::string fileBytes(const TStyleSheet& sheet) {
    return EncodeSheet(sheet.lines(), "CP1252");
}

// How a save in a child process is set up, beyond the umask.
struct TChildSave {
    // Run first, in the child: "" to go on, or why the child cannot save as asked.
    std::function<std::string()> prepare;
    // Run around the save alone (a plan of faults armed, say); what `after` returns is added
    // to the answer.
    std::function<void()> before;
    std::function<std::string()> after;
    std::chrono::seconds patience{60};
    // Answered while the child saves, whenever readable (opens that wait for a permission).
    int watched = -1;
    std::function<void()> answer;
};

// How one save in a child process ended: what save returned, "error: " and the message the
// user would be shown, "killed", or "froze" when it had not ended within the patience; and,
// after a line break, what `after` said.
inline std::string saveInChild(const std::function<std::string()>& save,
                               const TChildSave& how = {}) {
    TChildProcess child([&]() -> std::string {
        ::umask(SaverUmask);
        if (how.prepare) {
            if (std::string refused = how.prepare(); !refused.empty()) {
                return refused;
            }
        }
        if (how.before) {
            how.before();
        }
        std::string said;
        try {
            said = save();
        } catch (const TSaveError& error) {
            said = std::string("error: ") + error.what();
        }
        if (how.after) {
            said += "\n" + how.after();
        }
        return said;
    });
    if (!child.started()) {
        return "no child process";
    }
    const std::optional<std::string> said = child.wait(how.patience, how.watched, how.answer);
    if (!said) {
        return "froze";
    }
    return child.killed() ? "killed" : *said;
}

}  // namespace korvelin::testing
