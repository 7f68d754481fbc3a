#include "core/sheet_file.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/code_page.h"
#include "tests/environment_guard.h"
#include "tests/file_snapshot.h"
#include "tests/save_support.h"
#include "tests/scratch_dir.h"

namespace korvelin {
namespace {

namespace fs = std::filesystem;

using testing::readBytes;
using testing::writeBytes;

// Files of a test live in a directory of their own, removed afterwards.
class SheetFile : public ::testing::Test {
public:  // the table of saves below drives the fixture from its rows
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        dir = scratch_.path();
        ResetEditor(editor);
    }

    // Adds a rule for the class selector with the given properties ticked.
    void addRule(const std::string& selector, std::initializer_list<int> ticked) {
        ASSERT_EQ(testing::addRule(editor, sheet, selector, ticked), TAddResult::arAdded);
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

// The worked example, two rules of two properties (eight lines), and a Cyrillic class name in
// the Russian code page: every line, the last included, ends in CR LF.
TEST_F(SheetFile, SavesTheSheetByteForByte) {
    const struct {
        const char* name;
        std::function<void(SheetFile&)> add;
        const char* codePage;
        std::string bytes;
    } cases[] = {
        {"worked example",
         [](SheetFile& test) {
             test.editor.setClassText(".note");
             SetPropertyChecked(test.editor, 2, true);
             test.editor.setValue(2, "bold");
             SetPropertyChecked(test.editor, 3, true);
             test.editor.setValue(3, "14");
             test.editor.setUnit(3, "px");
             SetPropertyChecked(test.editor, 20, true);
             AddStyle(test.editor, test.sheet);
         },
         "CP1252",
         ".note {\r\n   font-weight:bold;\r\n   font-size:14px;\r\n   "
         "border-color:0000FF;\r\n}\r\n"},
        {"two rules",
         [](SheetFile& test) {
             test.addRule(".a", {4, 5});
             test.addRule(".b", {9, 10});
         },
         "CP1252",
         ".a {\r\n   color:FF0000;\r\n   background-color:00FF00;\r\n}\r\n"
         ".b {\r\n   text-decoration:none;\r\n   text-align:left;\r\n}\r\n"},
        {"Cyrillic class", [](SheetFile& test) { test.addRule(".заметка", {}); }, "CP1251",
         ".\xE7\xE0\xEC\xE5\xF2\xEA\xE0 {\r\n}\r\n"},
    };
    for (const auto& c : cases) {
        sheet = TStyleSheet();
        ResetEditor(editor);
        c.add(*this);
        const fs::path file = dir / (std::string(c.name) + ".css");
        SaveStyleSheet(sheet, (dir / c.name).string(), c.codePage);
        EXPECT_EQ(readBytes(file), c.bytes) << c.name;
        fs::remove(file);
        EXPECT_EQ(files().size(), 0u) << c.name;
    }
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

// The encoder's quick paths (ASCII eight bytes at a time, two-byte letters straight to the
// table) against the plain decoder, over the sequences that must not take them: each case
// stands at every offset within a word after ASCII and before more, and at the very end.
// The text is followed in memory by a continuation byte that is not part of it, so that a
// look past its end shows.
std::string encodeWith(const TSingleByteEncoder& encoder, std::string_view text, bool quickly) {
    const std::string followed = std::string(text) + "\x80";
    const std::string_view view(followed.data(), text.size());
    std::string out(text.size() * TSingleByteEncoder::MaxGrowth, '\0');
    char* const end =
        quickly ? encoder.encode(view, out.data()) : encoder.encodeByCharacter(view, out.data());
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

TEST(CodePageEncoder, QuickPathsWriteWhatThePlainDecoderWrites) {
    const std::string fffd = "\\fffd ";
    const struct {
        const char* codePage;
        std::string text;
        std::string bytes;
    } cases[] = {
        {"CP1251", "ж", "\xE6"},
        {"KOI8-R", "ж", "\xD6"},
        {"CP1252", "é", "\xE9"},
        {"CP1252", "\xC2\xA0", "\xA0"},
        {"CP1252", "ж", "\\436 "},            // two bytes, missing from the code page
        {"CP1251", "\xC2\x80", "\\80 "},      // the first two-byte character
        {"CP1252", "\xDF\xBF", "\\7ff "},     // the last
        {"CP1251", "\xC0\x80", fffd + fffd},  // overlong forms of ASCII
        {"CP1251", "\xC1\xBF", fffd + fffd},
        {"CP1251", "\x80", fffd},  // a lone continuation byte
        {"CP1251", "\xBF\xBF", fffd + fffd},
        {"CP1251", "\xD0", fffd},  // a lead byte cut short
        {"CP1251", "\xD0\xD0\xB6", fffd + "\xE6"},
        {"CP1251", "\xD0\xE2\x82\xAC", fffd + "\x88"},
        {"CP1252", "\xE2\x82\xAC", "\x80"},
        {"CP1252", "\xE2\x82", fffd + fffd},
        {"CP1252", "\xE0\x80\x80", fffd + fffd + fffd},
        {"CP1252", "\xED\xA0\x80", fffd + fffd + fffd},  // a surrogate
        {"CP1252", "\xF0\x9F\x98\x80", "\\1f600 "},
        {"CP1252", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {"CP1252", "\xF8\x88\x80\x80\x80", fffd + fffd + fffd + fffd + fffd},
        {"CP1252", "\xFE\xFF", fffd + fffd},
        {"IBM037", "aé", "\x81\x51"},  // ASCII is not itself there
    };
    const std::string_view before = "abcdefghi";
    const std::string_view after = "0123456789";
    for (const auto& c : cases) {
        const TSingleByteEncoder encoder(c.codePage);
        const std::string encodedAfter = encodeWith(encoder, std::string(after), true);
        for (std::size_t lead = 0; lead <= before.size(); ++lead) {
            const std::string head(before.substr(0, lead));
            const std::string encodedHead = encodeWith(encoder, head, true);
            for (const bool atEnd : {false, true}) {
                const std::string text = head + c.text + (atEnd ? "" : std::string(after));
                const std::string expected = encodedHead + c.bytes + (atEnd ? "" : encodedAfter);
                EXPECT_EQ(encodeWith(encoder, text, true), expected)
                    << c.codePage << " " << ::testing::PrintToString(text);
                EXPECT_EQ(encodeWith(encoder, text, false), expected)
                    << c.codePage << " " << ::testing::PrintToString(text);
            }
        }
    }
}

// Random texts built of the same kinds of pieces, valid and not, in several code pages.
TEST(CodePageEncoder, QuickPathsMatchThePlainDecoderOnRandomText) {
    // Kept to lines that need no wrapping, which clang-format's versions lay out differently.
    std::vector<std::string> pieces = {"a", "0123456", "{\r\n", "ж", "Ё", "é", "\xC2\xA0"};
    pieces.insert(pieces.end(), {"\xDF\xBF", "€", "日", "😀", "\xC0\x80", "\xC1", "\x80"});
    pieces.insert(pieces.end(), {"\xBF", "\xD0", "\xE2", "\xE2\x82", "\xED\xA0\x80"});
    pieces.insert(pieces.end(), {"\xF4\x90\x80\x80", "\xF0\x9F", "\xFF"});
    std::mt19937 random(28);
    for (const char* codePage : {"CP1251", "CP1252", "KOI8-R", "CP1255", "IBM037"}) {
        const TSingleByteEncoder encoder(codePage);
        for (int round = 0; round < 2000; ++round) {
            std::string text;
            for (auto count = random() % 24; count-- > 0;) {
                text += pieces[random() % pieces.size()];
            }
            ASSERT_EQ(encodeWith(encoder, text, true), encodeWith(encoder, text, false))
                << codePage << " " << ::testing::PrintToString(text);
        }
    }
}

// Every line twice as long once escaped: the text outgrows any room made for it at first.
TEST_F(SheetFile, TextThatGrowsAsItIsEscapedIsWrittenWhole) {
    std::string line, escaped;
    for (int i = 0; i < 50; ++i) {
        line += "日本";
        escaped += "\\65e5 \\672c ";
    }
    const std::vector<std::string> lines(1000, line);
    std::string expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        expected += escaped + "\r\n";
    }
    EXPECT_EQ(EncodeSheet(lines, "CP1251"), expected);
}

// The window's save of a sheet of several pieces, every line growing as it is escaped (each
// character takes twice its UTF-8 length) and one line alone larger than a piece: the file
// holds every byte, whichever way the save takes.
TEST_F(SheetFile, LargeSheetThatGrowsAsItIsEscapedIsSavedWhole) {
    const auto repeated = [](const std::string& text, int times) {
        std::string result;
        for (int i = 0; i < times; ++i) {
            result += text;
        }
        return result;
    };
    const std::string japanese = repeated("日本", 50);
    const std::string escaped = repeated("\\65e5 \\672c ", 50);
    std::string expected;
    for (int rule = 0; rule < 6000; ++rule) {
        if (rule == 3000) {
            ASSERT_NO_FATAL_FAILURE(addRule("." + repeated("日本", 200000), {}));
            expected += "." + repeated("\\65e5 \\672c ", 200000) + " {\r\n}\r\n";
        }
        ASSERT_NO_FATAL_FAILURE(addRule("." + japanese + std::to_string(rule), {}));
        expected += "." + escaped + std::to_string(rule) + " {\r\n}\r\n";
    }
    ASSERT_GT(expected.size(), 5u << 20);
    const struct {
        const char* way;
        std::function<void()> arrange;
    } ways[] = {
        {"created", [] {}},
        {"renamed over", [&] { writeBytes(dir / "style.css", "old"); }},
        {"written in place",
         [&] {
             writeBytes(dir / "style.css", "old");
             fs::create_hard_link(dir / "style.css", dir / "other.css");
         }},
    };
    for (const auto& way : ways) {
        for (const fs::path& file : files()) {
            fs::remove(file);
        }
        way.arrange();
        SaveStyleSheet(sheet, (dir / "style").string(), "CP1251");
        EXPECT_TRUE(readBytes(dir / "style.css") == expected) << way.way;
    }
}

TEST_F(SheetFile, RejectsCodePagesThatAreNotSingleByte) {
    for (const char* codePage : {"UTF-8", "UTF-16", "SHIFT_JIS", "EUC-JP", "no-such-charset"}) {
        EXPECT_THROW(EncodeSheet({"a"}, codePage), std::invalid_argument) << codePage;
    }
}

// The ANSI code page Windows gives each language the program names, and a letter of that
// language the code page holds as one byte (a common Cyrillic one where the language's own
// are missing from it, as for Kazakh).
struct TWindowsCodePage {
    const char* locale;
    const char* codePage;
    const char* letter;
};
constexpr TWindowsCodePage WindowsCodePages[] = {
    {"ru_RU.UTF-8", "CP1251", "ж"}, {"uk_UA.UTF-8", "CP1251", "ї"},
    {"be_BY.UTF-8", "CP1251", "ў"}, {"bg_BG.UTF-8", "CP1251", "щ"},
    {"sr_RS.UTF-8", "CP1251", "ђ"}, {"mk_MK.UTF-8", "CP1251", "ѓ"},
    {"kk_KZ.UTF-8", "CP1251", "ж"}, {"ky_KG.UTF-8", "CP1251", "ж"},
    {"tt_RU.UTF-8", "CP1251", "ж"}, {"mn_MN.UTF-8", "CP1251", "ж"},
    {"tg_TJ.UTF-8", "CP1251", "ж"}, {"ba_RU.UTF-8", "CP1251", "ж"},
    {"cs_CZ.UTF-8", "CP1250", "ř"}, {"pl_PL.UTF-8", "CP1250", "ł"},
    {"hu_HU.UTF-8", "CP1250", "ő"}, {"sk_SK.UTF-8", "CP1250", "ľ"},
    {"sl_SI.UTF-8", "CP1250", "č"}, {"hr_HR.UTF-8", "CP1250", "đ"},
    {"ro_RO.UTF-8", "CP1250", "ă"}, {"sq_AL.UTF-8", "CP1250", "ë"},
    {"bs_BA.UTF-8", "CP1250", "ć"}, {"sr_RS.UTF-8@latin", "CP1250", "đ"},
    {"sr_RS@latin", "CP1250", "š"}, {"el_GR.UTF-8", "CP1253", "λ"},
    {"tr_TR.UTF-8", "CP1254", "ğ"}, {"az_AZ.UTF-8", "CP1254", "ş"},
    {"he_IL.UTF-8", "CP1255", "ש"}, {"ar_EG.UTF-8", "CP1256", "ع"},
    {"fa_IR.UTF-8", "CP1256", "پ"}, {"ur_PK.UTF-8", "CP1256", "ٹ"},
    {"et_EE.UTF-8", "CP1257", "õ"}, {"lv_LV.UTF-8", "CP1257", "ā"},
    {"lt_LT.UTF-8", "CP1257", "ų"}, {"vi_VN.UTF-8", "CP1258", "ơ"},
    {"th_TH.UTF-8", "CP874", "ก"},  {"en_US.UTF-8", "CP1252", "é"},
};

// The letter in the code page, by iconv alone; empty when it is not one byte there.
std::string singleByteOf(const char* letter, const char* codePage) {
    const iconv_t converter = ::iconv_open(codePage, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return "";
    }
    std::string in = letter;
    char out[8];
    char* inPtr = in.data();
    char* outPtr = out;
    std::size_t inLeft = in.size();
    std::size_t outLeft = sizeof out;
    const bool converted =
        ::iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
        ::iconv(converter, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    ::iconv_close(converter);
    const std::string bytes(out, sizeof out - outLeft);
    return converted && bytes.size() == 1 ? bytes : "";
}

// Each language's code page is chosen for its locale, and a class named with a letter of the
// language is saved as that letter's one byte.
TEST_F(SheetFile, EveryLanguagesWindowsCodePageSaves) {
    for (const TWindowsCodePage& entry : WindowsCodePages) {
        SCOPED_TRACE(entry.locale);
        EXPECT_EQ(CodePageForLocale(entry.locale), entry.codePage);
        const std::string letter = singleByteOf(entry.letter, entry.codePage);
        ASSERT_EQ(letter.size(), 1u) << entry.letter << " is not one byte in " << entry.codePage;
        sheet = TStyleSheet();
        addRule(std::string(".") + entry.letter, {2});
        const std::string name = (dir / entry.locale).string();
        SaveStyleSheet(sheet, name, CodePageForLocale(entry.locale));
        EXPECT_EQ(readBytes(name + ".css"),
                  "." + letter + " {\r\n   font-weight:lighter;\r\n}\r\n");
    }
}

// Locales beyond the table above: without a codeset, without a territory, with a modifier,
// whose own codeset is single-byte, or whose language Windows gives no code page of its own.
TEST(CodePage, FollowsTheLocale) {
    const struct {
        const char* locale;
        const char* codePage;
    } cases[] = {
        {"uk_UA", "CP1251"},
        {"ru.UTF-8", "CP1251"},
        {"sr.UTF-8@latin", "CP1250"},
        {"pl", "CP1250"},
        {"el_GR.UTF-8@euro", "CP1253"},
        {"tr_TR", "CP1254"},
        {"fa_IR", "CP1256"},
        {"vi_VN", "CP1258"},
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

}  // namespace
}  // namespace korvelin
