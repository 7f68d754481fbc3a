#include "core/sheet_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "tests/environment_guard.h"
#include "tests/file_snapshot.h"
#include "tests/scratch_dir.h"

namespace korvelin {
namespace {

namespace fs = std::filesystem;

using testing::readBytes;

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Files of a test live in a directory of their own, removed afterwards.
class SheetFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        dir = scratch_.path();
        ResetEditor(editor);
    }

    // Adds a rule for the class selector with the given properties ticked.
    void addRule(const std::string& selector, std::initializer_list<int> ticked) {
        editor.setClassText(selector);
        for (int n = 1; n <= TPropertyCatalogue::Count; ++n) {
            SetPropertyChecked(editor, n, false);
        }
        for (int n : ticked) {
            SetPropertyChecked(editor, n, true);
        }
        ASSERT_EQ(AddStyle(editor, sheet), TAddResult::arAdded);
    }

    std::string saveError(const std::string& chosenName) {
        try {
            SaveStyleSheet(sheet, chosenName, "CP1252");
        } catch (const TSaveError& error) {
            return error.what();
        }
        return "no error";
    }

    std::vector<fs::path> files() const {
        return {fs::directory_iterator(dir), fs::directory_iterator()};
    }

    testing::TScratchDir scratch_{"korvelin-test"};
    fs::path dir;
    TStyleEditor editor{{"A", "B", "C"}};
    TStyleSheet sheet;
};

TEST_F(SheetFile, WorkedExampleByteForByte) {
    editor.setClassText(".note");
    SetPropertyChecked(editor, 2, true);
    editor.setValue(2, "bold");
    SetPropertyChecked(editor, 3, true);
    editor.setValue(3, "14");
    editor.setUnit(3, "px");
    SetPropertyChecked(editor, 20, true);
    AddStyle(editor, sheet);
    SaveStyleSheet(sheet, (dir / "site").string(), "CP1252");
    EXPECT_EQ(readBytes(dir / "site.css"),
              ".note {\r\n   font-weight:bold;\r\n   font-size:14px;\r\n"
              "   border-color:0000FF;\r\n}\r\n");
    EXPECT_EQ(files().size(), 1u);
}

TEST_F(SheetFile, EveryLineEndsInCrLf) {
    addRule(".a", {4, 5});
    addRule(".b", {9, 10});
    SaveStyleSheet(sheet, (dir / "two").string(), "CP1252");
    const std::string bytes = readBytes(dir / "two.css");
    EXPECT_EQ(bytes,
              ".a {\r\n   color:FF0000;\r\n   background-color:00FF00;\r\n}\r\n"
              ".b {\r\n   text-decoration:none;\r\n   text-align:left;\r\n}\r\n");
}

TEST_F(SheetFile, EmptySheetGivesAnEmptyFile) {
    SaveStyleSheet(sheet, (dir / "empty").string(), "CP1252");
    EXPECT_TRUE(fs::exists(dir / "empty.css"));
    EXPECT_EQ(fs::file_size(dir / "empty.css"), 0u);
}

TEST_F(SheetFile, SuffixIsAlwaysAppended) {
    addRule(".a", {});
    writeBytes(dir / "a.css", "keep me");
    const struct {
        std::string chosen;
        std::string written;
    } cases[] = {{"site", "site.css"}, {"a.css", "a.css.css"}, {"x.CSS", "x.CSS.css"}};
    for (const auto& c : cases) {
        SaveStyleSheet(sheet, (dir / c.chosen).string(), "CP1252");
        EXPECT_EQ(readBytes(dir / c.written), ".a {\r\n}\r\n") << c.chosen;
    }
    EXPECT_EQ(readBytes(dir / "a.css"), "keep me");
}

TEST_F(SheetFile, ReplacesAnExistingFileKeepingItsModeAndLinks) {
    addRule(".new", {});
    writeBytes(dir / "real.css", "old contents, longer than the new ones");
    fs::permissions(dir / "real.css",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.css", dir / "link.css");
    SaveStyleSheet(sheet, (dir / "link").string(), "CP1252");
    EXPECT_TRUE(fs::is_symlink(dir / "link.css"));
    EXPECT_EQ(readBytes(dir / "real.css"), ".new {\r\n}\r\n");
    EXPECT_EQ(fs::status(dir / "real.css").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(files().size(), 2u);  // no temporary file left behind
}

TEST_F(SheetFile, TextIsWrittenInTheCodePageWithEscapesForTheRest) {
    const struct {
        std::string codePage;
        std::string text;
        std::string bytes;
    } cases[] = {
        {"CP1251", ".заметка", ".\xE7\xE0\xEC\xE5\xF2\xEA\xE0"},
        {"CP1251", "Ж", "\xC6"},
        {"CP1252", "Ж", "\\416 "},
        {"CP1252", "café", "caf\xE9"},
        {"CP1252", "€", "\x80"},
        {"CP1251", "a😀b", "a\\1f600 b"},
        {"CP1251", "日本", "\\65e5 \\672c "},
        {"KOI8-R", "Ж", "\xF6"},
        {"CP1253", "Ωx", "\xD9x"},
        {"CP1255", "שלום", "\xF9\xEC\xE5\xED"},
        {"CP1258", "ăơ", "\xE3\xF5"},
        // Bytes that are not UTF-8 cannot come from the window; each stands for U+FFFD.
        {"CP1252", "a\xFF\xC3z", "a\\fffd \\fffd z"},
        {"CP1252", "\xE0\x80\x80", "\\fffd \\fffd \\fffd "},  // overlong form of NUL
        {"CP1252", "\xED\xA0\x80", "\\fffd \\fffd \\fffd "},  // a surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeSheet({c.text}, c.codePage), c.bytes + "\r\n")
            << c.codePage << " " << c.text;
    }
}

TEST_F(SheetFile, CyrillicClassNameIsSavedAsSingleBytes) {
    addRule(".заметка", {});
    SaveStyleSheet(sheet, (dir / "ru").string(), "CP1251");
    EXPECT_EQ(readBytes(dir / "ru.css"), ".\xE7\xE0\xEC\xE5\xF2\xEA\xE0 {\r\n}\r\n");
}

TEST_F(SheetFile, RejectsCodePagesThatAreNotSingleByte) {
    for (const char* codePage : {"UTF-8", "UTF-16", "SHIFT_JIS", "EUC-JP", "no-such-charset"}) {
        EXPECT_THROW(EncodeSheet({"a"}, codePage), std::invalid_argument) << codePage;
    }
}

// The ANSI code page Windows gives each language the program names, checked against the
// locale table and saved with once each.
struct TWindowsCodePage {
    const char* locale;
    const char* codePage;
};
constexpr TWindowsCodePage WindowsCodePages[] = {
    {"ru_RU.UTF-8", "CP1251"},       {"uk_UA.UTF-8", "CP1251"}, {"be_BY.UTF-8", "CP1251"},
    {"bg_BG.UTF-8", "CP1251"},       {"sr_RS.UTF-8", "CP1251"}, {"mk_MK.UTF-8", "CP1251"},
    {"kk_KZ.UTF-8", "CP1251"},       {"ky_KG.UTF-8", "CP1251"}, {"tt_RU.UTF-8", "CP1251"},
    {"mn_MN.UTF-8", "CP1251"},       {"tg_TJ.UTF-8", "CP1251"}, {"ba_RU.UTF-8", "CP1251"},
    {"cs_CZ.UTF-8", "CP1250"},       {"pl_PL.UTF-8", "CP1250"}, {"hu_HU.UTF-8", "CP1250"},
    {"sk_SK.UTF-8", "CP1250"},       {"sl_SI.UTF-8", "CP1250"}, {"hr_HR.UTF-8", "CP1250"},
    {"ro_RO.UTF-8", "CP1250"},       {"sq_AL.UTF-8", "CP1250"}, {"bs_BA.UTF-8", "CP1250"},
    {"sr_RS.UTF-8@latin", "CP1250"}, {"sr_RS@latin", "CP1250"}, {"el_GR.UTF-8", "CP1253"},
    {"tr_TR.UTF-8", "CP1254"},       {"az_AZ.UTF-8", "CP1254"}, {"he_IL.UTF-8", "CP1255"},
    {"ar_EG.UTF-8", "CP1256"},       {"fa_IR.UTF-8", "CP1256"}, {"ur_PK.UTF-8", "CP1256"},
    {"et_EE.UTF-8", "CP1257"},       {"lv_LV.UTF-8", "CP1257"}, {"lt_LT.UTF-8", "CP1257"},
    {"vi_VN.UTF-8", "CP1258"},       {"th_TH.UTF-8", "CP874"},  {"en_US.UTF-8", "CP1252"},
};

TEST_F(SheetFile, EveryLanguagesWindowsCodePageSaves) {
    addRule(".note", {2, 4});
    for (const TWindowsCodePage& entry : WindowsCodePages) {
        EXPECT_EQ(CodePageForLocale(entry.locale), entry.codePage) << entry.locale;
        const std::string name = (dir / entry.locale).string();
        try {
            SaveStyleSheet(sheet, name, CodePageForLocale(entry.locale));
            EXPECT_EQ(readBytes(name + ".css"),
                      ".note {\r\n   font-weight:lighter;\r\n   color:FF0000;\r\n}\r\n")
                << entry.locale;
        } catch (const std::exception& error) {
            ADD_FAILURE() << entry.locale << ": " << error.what();
        }
    }
}

TEST(CodePage, FollowsTheLocale) {
    const struct {
        const char* locale;
        const char* codePage;
    } cases[] = {
        {"ru_RU.UTF-8", "CP1251"},
        {"uk_UA", "CP1251"},
        {"be_BY.UTF-8", "CP1251"},
        {"pl_PL.UTF-8", "CP1250"},
        {"el_GR.UTF-8@euro", "CP1253"},
        {"tr_TR", "CP1254"},
        {"he_IL.UTF-8", "CP1255"},
        {"fa_IR", "CP1256"},
        {"lt_LT.UTF-8", "CP1257"},
        {"vi_VN", "CP1258"},
        {"th_TH.UTF-8", "CP874"},
        {"en_US.UTF-8", "CP1252"},
        {"ja_JP.EUC-JP", "CP1252"},
        {"C", "CP1252"},
        {"POSIX", "CP1252"},
        {"C.UTF-8", "CP1252"},
        {"", "CP1252"},
        {"ru_RU.KOI8-R", "KOI8-R"},
        {"de_DE.ISO-8859-15@euro", "ISO-8859-15"},
        {"ru_RU.no-such", "CP1251"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodePageForLocale(c.locale), c.codePage) << c.locale;
    }
}

// Restores the locale variables a test changes.
class LocaleEnvironment : public ::testing::Test {
protected:
    testing::TEnvironmentGuard lcAll{"LC_ALL"}, lcCtype{"LC_CTYPE"}, lang{"LANG"};
};

TEST_F(LocaleEnvironment, SystemCodePageReadsLcAllThenLcCtypeThenLang) {
    const struct {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        const char* codePage;
    } cases[] = {
        {"ru_RU.UTF-8", "el_GR", "pl_PL", "CP1251"},
        {nullptr, "el_GR", "pl_PL", "CP1253"},
        {"", "el_GR", "pl_PL", "CP1253"},  // an empty variable counts as unset
        {nullptr, nullptr, "pl_PL", "CP1250"},
        {nullptr, nullptr, nullptr, "CP1252"},
    };
    for (const auto& c : cases) {
        lcAll.set(c.lcAll);
        lcCtype.set(c.lcCtype);
        lang.set(c.lang);
        EXPECT_EQ(SystemCodePage(), c.codePage);
    }
}

// ---- Failures, made with real faults that hold for root too ---------------------------

TEST_F(SheetFile, CannotCreateInAMissingDirectoryOrUnderAFile) {
    addRule(".a", {});
    writeBytes(dir / "plain", "a file, not a directory");
    fs::create_directory(dir / "folder.css");
    const fs::path cases[] = {dir / "missing" / "site", dir / "plain" / "site", dir / "folder"};
    for (const fs::path& chosen : cases) {
        EXPECT_EQ(saveError(chosen.string()), "Cannot create file " + chosen.string() + ".css");
    }
    EXPECT_EQ(readBytes(dir / "plain"), "a file, not a directory");
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(SheetFile, MessageNamesTheAbsolutePath) {
    addRule(".a", {});
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    const std::string message = saveError("missing/site");
    fs::current_path(previous);
    EXPECT_EQ(message, "Cannot create file " + (dir / "missing" / "site.css").string());
}

TEST_F(SheetFile, ReadOnlyFileCannotBeReplaced) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "file modes do not stop root from writing";
    }
    addRule(".a", {});
    writeBytes(dir / "locked.css", "old");
    fs::permissions(dir / "locked.css", fs::perms::owner_read);
    EXPECT_EQ(saveError((dir / "locked").string()),
              "Cannot create file " + (dir / "locked.css").string());
    EXPECT_EQ(readBytes(dir / "locked.css"), "old");
}

TEST_F(SheetFile, WritableFileInAClosedDirectoryIsOverwrittenInPlace) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "directory modes do not stop root from creating files";
    }
    addRule(".a", {});
    writeBytes(dir / "open.css", "old contents");
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    SaveStyleSheet(sheet, (dir / "open").string(), "CP1252");
    EXPECT_EQ(readBytes(dir / "open.css"), ".a {\r\n}\r\n");
    EXPECT_EQ(saveError((dir / "new").string()),
              "Cannot create file " + (dir / "new.css").string());
}

// Saves in a process whose files may not grow past limit bytes, then ends it: exit code 3
// with the message in brackets on stderr when the save failed, 0 when it succeeded.
void saveUnderSizeLimit(const TStyleSheet& sheet, const std::string& chosen, rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);  // report the failed write instead of being killed
    const rlimit size{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &size);
    try {
        SaveStyleSheet(sheet, chosen, "CP1252");
    } catch (const TSaveError& error) {
        std::cerr << "[" << error.what() << "]";
        std::_Exit(3);
    }
    std::_Exit(0);
}

// A file-size limit makes the write fail part-way; the child process takes the limit.
TEST_F(SheetFile, WriteFailingPartWayKeepsTheOldFile) {
    for (int n = 0; n < 200; ++n) {
        addRule(".rule" + std::to_string(n), {2, 3, 4, 5});
    }
    const std::string old(100, 'o');
    writeBytes(dir / "big.css", old);
    const std::string chosen = (dir / "big").string();
    EXPECT_EXIT(saveUnderSizeLimit(sheet, chosen, 1024), ::testing::ExitedWithCode(3),
                "\\[Stream write error\\]");
    EXPECT_EQ(readBytes(dir / "big.css"), old);
    EXPECT_EQ(files().size(), 1u);
}

}  // namespace
}  // namespace korvelin
