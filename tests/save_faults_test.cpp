// Saves that fail for real, from the window, a table of cases: each shows the error box with its
// message, and the program goes on with the sheet, the used selectors and any file it was to
// replace as they were; a later save to a good place writes the sheet.
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <functional>
#include <string>
#include <unordered_set>

#include "tests/gui_support.h"
#include "tests/mounted_file_system.h"
#include "tests/rule_model.h"
#include "ui/dialogs/error_box.h"

namespace korvelin {
namespace {

// Each table row sets up one way for a save to fail, and a single parameterised test runs them
// all. It adds rules to the window and, step for step, to a model that serves as the expected
// sheet, then lets the row's arrange function prepare files and pick the name. The save runs with
// its dialog answers queued beforehand. Afterwards the sheet and the folder are compared with what
// was expected or noted before.
class FailedSaveInTheWindow;

struct TFailedSave {
    const char* name;
    int rules;  // added with every property ticked, about 600 bytes each
    // Sets the files up; returns the name to save to, or "" after skipping.
    std::function<QString(FailedSaveInTheWindow&)> arrange;
    bool cannotCreate;           // "Cannot create file <path>." (else "Stream write error.")
    const char* kept = nullptr;  // the file the save was to replace, which keeps "old bytes"
    rlim_t sizeLimit = 0;        // the soft limit on the size of files while saving; 0: none
};

void PrintTo(const TFailedSave& save, std::ostream* out) {
    *out << save.name;
}

class FailedSaveInTheWindow : public testing::TWindowsTest,
                              public ::testing::WithParamInterface<TFailedSave> {
public:
    void SetUp() override {
        TWindowsTest::SetUp();
        model_.reset(
            control<QComboBox>(QStringLiteral("FontComboBox1"))->itemText(2).toStdString());
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Adds rules with every property ticked, as the model does.
    void addRules(int count) {
        // Boxes count from 1 to Count inclusive. A click flips a box while the model is simply set
        // to true, so every box has to start unticked: a second call in one test would set the two
        // apart.
        for (int n = 1; n <= TPropertyCatalogue::Count; ++n) {
            click(QStringLiteral("CheckBox%1").arg(n));
            model_.checked[n] = true;
        }
        for (int rule = 0; rule < count; ++rule) {
            model_.classText = ".rule" + std::to_string(rule);
            type(QStringLiteral("Edit17"), QString::fromStdString(model_.classText));
            click(QStringLiteral("Button1"));
            model_.add();
        }
    }

    void save(const QString& name) {
        dialogs.saveAs(name);
        trigger(QStringLiteral("N3"));
    }

    // A member, not a local of the arrange function, because the save and the checks need the
    // mount after that function has returned.
    testing::TMountedFileSystem mounted_;
    testing::TRuleModel model_;
};

const TFailedSave FailedSaves[] = {
    {.name = "MissingDirectory",
     .rules = 1,
     .arrange =
         [](FailedSaveInTheWindow& test) { return test.path(QStringLiteral("missing/site")); },
     .cannotCreate = true},
    {.name = "DirectoryRemovedBetweenTwoSaves",
     .rules = 3,
     .arrange =
         [](FailedSaveInTheWindow& test) {
             const QString folder = test.path(QStringLiteral("site"));
             EXPECT_TRUE(QDir().mkdir(folder));
             // This save must go through without a message: one left in dialogs.messages would
             // make the later count 2 instead of 1.
             test.save(folder + QStringLiteral("/style"));
             EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/style.css")));
             EXPECT_TRUE(QDir(folder).removeRecursively());
             return folder + QStringLiteral("/style");
         },
     .cannotCreate = true},
    {.name = "ParentIsAFile",
     .rules = 1,
     .arrange =
         [](FailedSaveInTheWindow& test) {
             testing::writeBytes(test.path(QStringLiteral("notes")).toStdString(), "old bytes");
             return test.path(QStringLiteral("notes/style"));
         },
     .cannotCreate = true,
     .kept = "notes"},
    {.name = "PastTheFileSizeLimit",
     .rules = 40,  // about 24 KB
     .arrange =
         [](FailedSaveInTheWindow& test) {
             // The save adds .css to the chosen name, so "big" leads to this file. The new text
             // crosses the 8192 limit about a third of the way in.
             testing::writeBytes(test.path(QStringLiteral("big.css")).toStdString(), "old bytes");
             return test.path(QStringLiteral("big"));
         },
     .cannotCreate = false,
     .kept = "big.css",
     .sizeLimit = 8192},
    {.name = "FullFileSystem",
     .rules = 60,  // about 36 KB, more than the file system holds
     .arrange =
         [](FailedSaveInTheWindow& test) {
             const QString small = test.path(QStringLiteral("small"));
             EXPECT_TRUE(QDir().mkdir(small));
             std::string reason;
             if (!test.mounted_.mount("tmpfs:size=16k", small.toStdString(), ::geteuid(),
                                      ::getegid(), reason)) {
                 return QString();
             }
             // Written after the mount, which would otherwise hide it beneath the new file system.
             testing::writeBytes((small + QStringLiteral("/style.css")).toStdString(), "old bytes");
             return small + QStringLiteral("/style");
         },
     .cannotCreate = false,
     .kept = "small/style.css"},
};

TEST_P(FailedSaveInTheWindow, ShowsTheErrorBoxAndTheProgramGoesOn) {
    const TFailedSave& failed = GetParam();
    addRules(failed.rules);
    const QString name = failed.arrange(*this);
    if (name.isEmpty()) {
        GTEST_SKIP() << "cannot mount a small file system here (needs root in its own right)";
    }
    const QDir folder = QFileInfo(name).dir();
    // Noted after arranging, so that a difference later comes from the failed save; hidden files
    // count too, as a temporary copy may have a dot name. Where the folder is missing or is a
    // file, both lists are empty.
    const QStringList files = folder.entryList(QDir::Files | QDir::Hidden);

    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // Only the soft limit moves, since a lowered hard limit could not be raised again without
    // privilege. A write past it returns an error only if SIGXFSZ is ignored or caught; by default
    // that signal ends the process.
    limited.rlim_cur = failed.sizeLimit != 0 ? failed.sizeLimit : previous.rlim_cur;
    dialogs.saveAs(name);
    dialogs.acceptMessage();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    trigger(QStringLiteral("N3"));
    // Put back before the checks, which may leave the test early: the limit holds for the whole
    // process, and the good save below, about 24 KB in that row, would hit it too.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);

    ASSERT_EQ(dialogs.messages.size(), 1u);
    const testing::TShownMessage& error = dialogs.messages.front();
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.title, ApplicationTitle(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(error.text, failed.cannotCreate ? QStringLiteral("Cannot create file ") + name +
                                                    QStringLiteral(".css.")
                                              : QStringLiteral("Stream write error."));
    EXPECT_EQ(error.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(error.buttonTexts, QStringList{QStringLiteral("OK")});
    // Emptied so that the check after the good save sees only new messages; error refers into this
    // list and must not be used from here on.
    dialogs.messages.clear();
    EXPECT_EQ(form.sheet().lines(), model_.lines);
    EXPECT_EQ(form.sheet().headers(),
              std::unordered_set<std::string>(model_.headers.begin(), model_.headers.end()));
    EXPECT_TRUE(action(QStringLiteral("N3"))->isEnabled());
    if (failed.kept != nullptr) {
        EXPECT_EQ(testing::readBytes(path(QString::fromLatin1(failed.kept)).toStdString()),
                  "old bytes");
    }
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), files) << "a file was left behind";

    save(path(QStringLiteral("good")));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(testing::readBytes(path(QStringLiteral("good.css")).toStdString()),
              model_.fileText());
}

INSTANTIATE_TEST_SUITE_P(Table, FailedSaveInTheWindow, ::testing::ValuesIn(FailedSaves),
                         [](const ::testing::TestParamInfo<TFailedSave>& save) {
                             // GoogleTest needs these names unique and made of letters, digits and
                             // underscores, so a new row's name has to keep to that.
                             return std::string(save.param.name);
                         });

}  // namespace
}  // namespace korvelin
