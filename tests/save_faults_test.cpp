// Saves that fail for real, from the window: each shows the error box with its message, and
// the program goes on with the sheet, the used selectors and any file it was to replace as
// they were.
#include <sys/mount.h>
#include <sys/resource.h>

#include <QAction>
#include <QDir>
#include <QTest>
#include <memory>

#include "app/startup.h"
#include "tests/gui_support.h"

namespace korvelin {
namespace {

class FailedSaveInTheWindow : public testing::TWindowsTest {
protected:
    // Adds rules with every property ticked, about 600 bytes each.
    void addRules(int count) {
        for (int n = 1; n <= TPropertyCatalogue::Count; ++n) {
            click(QStringLiteral("CheckBox%1").arg(n));
        }
        for (int rule = 0; rule < count; ++rule) {
            type(QStringLiteral("Edit17"), QStringLiteral(".rule%1").arg(rule));
            click(QStringLiteral("Button1"));
        }
    }

    void save(const QString& name) {
        dialogs.saveAs(name);
        trigger(QStringLiteral("N3"));
    }

    // Saves to name, expecting the error box with this text and nothing else changed.
    void expectFailedSave(const QString& name, const QString& message) {
        const std::vector<std::string> lines = form.sheet().lines();
        const auto headers = form.sheet().headers();
        dialogs.saveAs(name);
        dialogs.acceptMessage();
        trigger(QStringLiteral("N3"));
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages.back().icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.messages.back().text, message);
        dialogs.messages.clear();
        EXPECT_EQ(form.sheet().lines(), lines);
        EXPECT_EQ(form.sheet().headers(), headers);
        EXPECT_TRUE(action(QStringLiteral("N3"))->isEnabled());
    }

    // A later save to a good place works.
    void expectGoodSaveAfterwards() {
        save(dir.filePath(QStringLiteral("good")));
        const std::string bytes = testing::readBytes(dir.filePath(QStringLiteral("good.css")));
        std::string expected;
        for (const std::string& line : form.sheet().lines()) {
            expected += line + "\r\n";
        }
        EXPECT_EQ(bytes, expected);
    }

    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(FailedSaveInTheWindow, DirectoryRemovedBetweenTwoSaves) {
    addRules(3);
    const QString folder = dir.filePath(QStringLiteral("site"));
    ASSERT_TRUE(QDir().mkdir(folder));
    save(folder + QStringLiteral("/style"));
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/style.css")));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    expectFailedSave(folder + QStringLiteral("/style"), QStringLiteral("Cannot create file ") +
                                                            folder + QStringLiteral("/style.css."));
    expectGoodSaveAfterwards();
}

TEST_F(FailedSaveInTheWindow, ParentIsAFile) {
    addRules(1);
    writeFile(dir.filePath(QStringLiteral("notes")), "plain");
    const QString name = dir.filePath(QStringLiteral("notes/style"));
    expectFailedSave(name, QStringLiteral("Cannot create file ") + name + QStringLiteral(".css."));
    EXPECT_EQ(testing::readBytes(dir.filePath(QStringLiteral("notes"))), "plain");
    expectGoodSaveAfterwards();
}

TEST_F(FailedSaveInTheWindow, PastTheFileSizeLimit) {
    addRules(40);  // about 24 KB
    writeFile(dir.filePath(QStringLiteral("big.css")), "old bytes");
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    expectFailedSave(dir.filePath(QStringLiteral("big")), QStringLiteral("Stream write error."));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
    EXPECT_EQ(testing::readBytes(dir.filePath(QStringLiteral("big.css"))), "old bytes");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("big.css")});
    expectGoodSaveAfterwards();
}

TEST_F(FailedSaveInTheWindow, FullFileSystem) {
    const QString small = dir.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkdir(small));
    const QByteArray mountPoint = QFile::encodeName(small);
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here (needs root in its own right)";
    }
    const std::unique_ptr<const char, int (*)(const char*)> unmount(mountPoint.constData(),
                                                                    ::umount);
    addRules(60);  // about 36 KB, more than the file system holds
    writeFile(small + QStringLiteral("/style.css"), "old bytes");
    expectFailedSave(small + QStringLiteral("/style"), QStringLiteral("Stream write error."));
    EXPECT_EQ(testing::readBytes(small + QStringLiteral("/style.css")), "old bytes");
    EXPECT_EQ(QDir(small).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("style.css")});
    expectGoodSaveAfterwards();
}

}  // namespace
}  // namespace korvelin
