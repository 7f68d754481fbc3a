// What users of other desktops meet: the keyboard alone, screen readers, other palettes and
// styles, another locale, and folders with files the save dialog must not read.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWindow>

#include "app/startup.h"
#include "tests/gui_support.h"
#include "ui/look/interface_fonts.h"
#include "ui/look/readable_colour.h"
#include "ui/windows/about.h"

namespace korvelin {
namespace {

class Desktop : public testing::TWindowsTest {
protected:
    void activate(QWidget& window) {
        window.activateWindow();
        ASSERT_TRUE(testing::waitForActive(window));
    }
};

// ---- The keyboard alone -------------------------------------------------------------------

// The window opens on the first control of its keyboard order. Qt 6.4 and 6.8 mark its focus
// from the start, as the window asks when it is shown; Qt 6.11 forgets that once the window is
// shown and, as GTK 4 and Windows do, marks the focus only once the keyboard has moved it. Its
// mark is the one a box shows when Tab has brought the focus back to it.
TEST_F(Desktop, WindowOpensOnItsFirstControlWithItsFocusMarked) {
    activate(form);
    const auto focused = [] {
        return QApplication::focusWidget() == nullptr ? QString()
                                                      : QApplication::focusWidget()->objectName();
    };
    EXPECT_EQ(focused(), QStringLiteral("CheckBox1"));
    auto* first = control<QCheckBox>(QStringLiteral("CheckBox1"));
    const QImage atStart = first->grab().toImage();
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(focused(), QStringLiteral("CheckBox2"));
    const QImage unfocused = first->grab().toImage();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focused(), QStringLiteral("CheckBox1"));
    const QImage marked = first->grab().toImage();
    EXPECT_NE(marked, unfocused) << "no focus mark once the keyboard has moved the focus";
    constexpr bool markedFromTheStart = QT_VERSION < QT_VERSION_CHECK(6, 11, 0);
    EXPECT_EQ(atStart == marked, markedFromTheStart);
    EXPECT_EQ(atStart == unfocused, !markedFromTheStart);
}

// Enter and the keypad's Enter press a focused button, as Space does, which is the default
// meanwhile; elsewhere Enter presses nothing, as the window has no default button.
TEST_F(Desktop, EnterPressesTheFocusedButton) {
    activate(form);
    auto* add = control<QPushButton>(QStringLiteral("Button1"));
    type(QStringLiteral("Edit17"), QStringLiteral(".a"));
    QTest::keyClick(control(QStringLiteral("Edit17")), Qt::Key_Return);
    EXPECT_TRUE(form.sheet().lines().empty());

    add->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(add->isDefault()) << "the focused button is not drawn as the default";
    QTest::keyClick(add, Qt::Key_Return);
    EXPECT_EQ(form.sheet().lines().size(), 2u);
    dialogs.acceptMessage();  // the same selector again
    QTest::keyClick(add, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(dialogs.messages.size(), 1u);
    control(QStringLiteral("Edit17"))->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(add->isDefault());
    QTest::keyClick(control(QStringLiteral("Edit17")), Qt::Key_Return);
    EXPECT_EQ(dialogs.messages.size(), 1u);

    openAbout();
    activate(about);
    auto* ok = aboutControl<QPushButton>("Button1");
    ASSERT_EQ(QApplication::focusWidget(), ok);
    QTest::keyClick(ok, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(about.isVisible());
    openAbout();
    activate(about);
    QTest::keyClick(ok, Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());
}

TEST_F(Desktop, EscapeClosesTheAboutWindow) {
    openAbout();
    activate(about);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
}

// F10, as Alt does, puts the keyboard on the menu bar with «Файл» marked, and the mark is
// drawn; from there the keys reach «О программе», which opens the about window.
TEST_F(Desktop, F10AndAltMarkTheFirstMenuItem) {
    activate(form);
    QMenuBar* bar = form.menuBar();
    auto* file = control<QMenu>(QStringLiteral("N1"));
    const QImage plain = bar->grab().toImage();
    // Typed into the window, as the system delivers keys; Alt comes pressed with itself as
    // the modifier.
    QWindow* window = form.windowHandle();
    for (const Qt::Key key : {Qt::Key_F10, Qt::Key_Alt}) {
        SCOPED_TRACE(key == Qt::Key_F10 ? "F10" : "Alt");
        QTest::keyPress(window, key, key == Qt::Key_Alt ? Qt::AltModifier : Qt::NoModifier);
        QTest::keyRelease(window, key);
        EXPECT_TRUE(QTest::qWaitFor([bar] { return bar->hasFocus(); }));
        EXPECT_EQ(bar->activeAction(), file->menuAction());
        EXPECT_FALSE(file->isVisible());
        EXPECT_NE(bar->grab().toImage(), plain) << "the marked item is not drawn";
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_FALSE(bar->hasFocus());
        EXPECT_EQ(bar->grab().toImage(), plain);
    }
    QTest::keyClick(window, Qt::Key_F10);
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->hasFocus(); }));
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_EQ(bar->activeAction(), action(QStringLiteral("N6")));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([this] { return about.isVisible(); }));
}

// ---- Screen readers -----------------------------------------------------------------------

// The font list is heard by its property and with the family it shows, as a read-only text of
// its own (the editable lists have theirs in their field), also after the keyboard changes
// it. (How the change is told is seen by the check through the system's accessibility tree.)
TEST_F(Desktop, ScreenReadersHearTheFamilyTheFontListShows) {
    click(QStringLiteral("CheckBox1"));
    auto* fonts = control<QComboBox>(QStringLiteral("FontComboBox1"));
    ASSERT_GE(fonts->count(), 2) << "the test machine needs two font families";
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(fonts);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("font-family"));
    const auto heardFamily = [list]() -> QString {
        QAccessibleTextInterface* text = list->textInterface();
        if (text == nullptr) {
            ADD_FAILURE() << "the font list has no text with its family";
            return {};
        }
        return text->text(0, text->characterCount());
    };
    fonts->setCurrentIndex(0);
    EXPECT_EQ(heardFamily(), fonts->itemText(0));
    fonts->setFocus(Qt::TabFocusReason);
    QTest::keyClick(fonts, Qt::Key_Down);
    ASSERT_EQ(fonts->currentIndex(), 1);
    EXPECT_EQ(heardFamily(), fonts->itemText(1));
    // The editable lists keep their value in their field, not as a text of their own.
    QAccessibleInterface* unit =
        QAccessible::queryAccessibleInterface(control(QStringLiteral("ComboBox2")));
    EXPECT_EQ(unit->textInterface(), nullptr);
    EXPECT_NE(unit->child(1)->textInterface(), nullptr);
}

// Qt tells a change of a drop-down's item as a change of its name and of its selection; the
// font list's name stays, so screen readers (Orca 48) hear the new family by the selection:
// the row of the list it shows, which follows the keyboard. The editable lists, whose shown
// text need not be a row, have none.
TEST_F(Desktop, ScreenReadersHearTheFontListsNewFamilyByItsSelection) {
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    GTEST_SKIP() << "Qt 6.4 offers screen readers no selection";
#else
    click(QStringLiteral("CheckBox1"));
    auto* fonts = control<QComboBox>(QStringLiteral("FontComboBox1"));
    ASSERT_GE(fonts->count(), 2) << "the test machine needs two font families";
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(fonts);
    ASSERT_NE(list, nullptr);
    const auto selected = [list]() -> QStringList {
        QAccessibleSelectionInterface* selection = list->selectionInterface();
        if (selection == nullptr) {
            ADD_FAILURE() << "the font list has no selection";
            return {};
        }
        QStringList names;
        for (QAccessibleInterface* item : selection->selectedItems()) {
            names.append(item->text(QAccessible::Name));
        }
        EXPECT_EQ(selection->selectedItemCount(), names.size());
        return names;
    };
    fonts->setCurrentIndex(0);
    EXPECT_EQ(selected(), QStringList{fonts->itemText(0)});
    fonts->setFocus(Qt::TabFocusReason);
    QTest::keyClick(fonts, Qt::Key_Down);
    ASSERT_EQ(fonts->currentIndex(), 1);
    EXPECT_EQ(selected(), QStringList{fonts->itemText(1)});
    fonts->setCurrentIndex(-1);
    EXPECT_EQ(selected(), QStringList{});
    QAccessibleInterface* unit =
        QAccessible::queryAccessibleInterface(control(QStringLiteral("ComboBox2")));
    EXPECT_EQ(unit->selectionInterface(), nullptr);
#endif
}

// ---- Palettes -----------------------------------------------------------------------------

// The forms are painted in the button face, also where the window colour differs, and the
// address is drawn readably on it (a contrast of 4.5), whatever the palette's colour for links.
TEST_F(Desktop, FormsShowTheButtonFaceAndTheAddressIsReadableOnIt) {
    const struct {
        const char* name;
        QColor window, button, text, light, link;
    } palettes[] = {
        {"the default", {}, {}, {}, {}, {}},
        {"a dark one", QColor(53, 53, 53), QColor(53, 53, 53), Qt::white, QColor(75, 75, 75),
         QColor(42, 130, 218)},
        {"button face and window apart", QColor(0x2a, 0x2e, 0x32), QColor(0x31, 0x36, 0x3b),
         QColor(0xfc, 0xfc, 0xfc), QColor(0x40, 0x46, 0x4c), QColor(0x1d, 0x99, 0xf3)},
        {"light, apart, a pale link", QColor(0xf0, 0xf0, 0xf0), QColor(0xd4, 0xd0, 0xc8), Qt::black,
         Qt::white, QColor(0x80, 0xa0, 0xff)},
    };
    openAbout();
    auto* address = aboutControl<QLabel>("RxLabel3");
    for (const auto& row : palettes) {
        SCOPED_TRACE(row.name);
        QPalette palette = QApplication::palette();
        if (row.window.isValid()) {
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                palette.setColor(group, QPalette::Window, row.window);
                palette.setColor(group, QPalette::Button, row.button);
                palette.setColor(group, QPalette::WindowText, row.text);
                palette.setColor(group, QPalette::Light, row.light);
                palette.setColor(group, QPalette::Link, row.link);
            }
        }
        form.setPalette(palette);
        about.setPalette(palette);
        const QColor face = palette.color(QPalette::Active, QPalette::Button);
        EXPECT_EQ(form.grab().toImage().pixelColor(4, form.menuBar()->height() + 50), face);
        EXPECT_EQ(about.grab().toImage().pixelColor(280, 5), face);
        // The address's ink, drawn on the window, and its contrast there.
        const QColor ink = address->palette().color(QPalette::WindowText);
        const QImage drawn = about.grab().toImage().copy(address->geometry());
        const int inked = testing::inkedPixels(drawn, ink, face);
        EXPECT_GT(inked, 20) << ink.name().toStdString();
        EXPECT_GE(ContrastRatio(ink, face), 4.5) << ink.name().toStdString();
        if (!row.window.isValid()) {
            EXPECT_EQ(ink, QColor(0, 0, 255));  // blue, as laid out
        }
    }
}

// ---- Styles -------------------------------------------------------------------------------

// Every caption within the room its control leaves it, in each style at scale 1: Fusion, which
// Qt falls back to, Windows, and Adwaita (Debian's adwaita-qt6), whose controls leave less.
TEST(Styles, NoCaptionIsWiderThanItsPlace) {
    const QString original = QApplication::style()->name();
    for (const char* name : {"Fusion", "Windows", "Adwaita"}) {
        SCOPED_TRACE(name);
        QStyle* style = QStyleFactory::create(QString::fromLatin1(name));
        if (style == nullptr) {
            ADD_FAILURE() << "no style " << name << " (Debian package adwaita-qt6)";
            continue;
        }
        QApplication::setStyle(style);
        testing::TScriptedWindows made;
        for (QWidget* window : {static_cast<QWidget*>(&made.form),
                                static_cast<QWidget*>(&made.windows.aboutWindow())}) {
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            // Labels take the size of their text; the check boxes and buttons are as laid out.
            for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
                const TTextRoom room = CaptionRoom(*button);
                if (!room.text.isEmpty()) {
                    EXPECT_LE(button->fontMetrics().horizontalAdvance(room.text), room.width)
                        << button->objectName().toStdString();
                }
            }
        }
    }
    QApplication::setStyle(original);
}

// ---- The save dialog ----------------------------------------------------------------------

// A file that blocks whoever opens it, as /proc/kmsg does: a child process holds a lease on
// it and ignores the request to give it up, so that an open waits for the system's lease
// break time (45 s unless set otherwise).
class TBlockingFile {
public:
    explicit TBlockingFile(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("kmsg") != 4) {
            return;
        }
        file.close();
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        const QByteArray name = QFile::encodeName(path);
        holder_ = ::fork();
        if (holder_ == 0) {
            ::signal(SIGIO, SIG_IGN);
            const int fd = ::open(name.constData(), O_RDONLY);
            const char held = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 1 : 0;
            (void)!::write(ready[1], &held, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char held = 0;
        held_ = holder_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
    }
    ~TBlockingFile() {
        if (holder_ > 0) {
            ::kill(holder_, SIGKILL);
            ::waitpid(holder_, nullptr, 0);
        }
    }
    TBlockingFile(const TBlockingFile&) = delete;
    TBlockingFile& operator=(const TBlockingFile&) = delete;

    bool held() const { return held_; }

private:
    pid_t holder_ = -1;
    bool held_ = false;
};

// The names of the files opened in a folder, as the system reports them.
class TOpenedFiles {
public:
    explicit TOpenedFiles(const QString& folder)
        : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (watch_ >= 0) {
            ::inotify_add_watch(watch_, QFile::encodeName(folder).constData(), IN_OPEN);
        }
    }
    ~TOpenedFiles() {
        if (watch_ >= 0) {
            ::close(watch_);
        }
    }
    TOpenedFiles(const TOpenedFiles&) = delete;
    TOpenedFiles& operator=(const TOpenedFiles&) = delete;

    bool watching() const { return watch_ >= 0; }

    QStringList names() {
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        while ((length = ::read(watch_, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) {
                    names_.append(QFile::decodeName(event->name));
                }
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        return names_;
    }

private:
    int watch_;
    QStringList names_;
};

// The dialog lists a folder's files and takes a path typed into it without opening any of
// them: types go by name, and a file that blocks when read cannot hold the program.
TEST_F(Desktop, SaveDialogNeverOpensTheFilesItLists) {
    const QString folder = dir.filePath(QStringLiteral("listed"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Names that do not tell the type, which Qt would then read from the file.
    const TBlockingFile kmsg(folder + QStringLiteral("/kmsg.k7q"));
    ASSERT_TRUE(kmsg.held()) << "no lease could be taken on a file here";
    for (const char* name : {"notes.k7q", "picture.z9x", "site.css"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG\r\n");
    }
    TOpenedFiles opened(folder);
    ASSERT_TRUE(opened.watching());

    click(QStringLiteral("Button1"));
    QElapsedTimer clock;
    clock.start();
    dialogs.then([&](QDialog& dialog) {
        auto& files = dynamic_cast<QFileDialog&>(dialog);
        files.setDirectory(folder);
        files.selectNameFilter(QStringLiteral("Все файлы (*.*)"));
        files.show();
        auto* model = files.findChild<QFileSystemModel*>();
        EXPECT_NE(model, nullptr);
        if (model == nullptr) {
            return int(QDialog::Rejected);
        }
        const QModelIndex root = model->index(folder);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            int typed = 0;
            for (int row = 0; row < model->rowCount(root); ++row) {
                typed += !model->index(row, 2, root).data().toString().isEmpty();
            }
            return typed == 4;
        })) << "the files were not listed with their types";
        // As a person types a folder's path, which the dialog completes from its files.
        auto* name = files.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        EXPECT_NE(name, nullptr);
        if (name != nullptr) {
            name->clear();
            QTest::keyClicks(name, folder + QStringLiteral("/"));
            EXPECT_TRUE(QTest::qWaitFor([name] {
                const QCompleter* completer = name->completer();
                return completer != nullptr && completer->popup()->isVisible() &&
                       completer->completionCount() == 4;
            })) << "the folder's files were not offered";
        }
        return int(QDialog::Rejected);
    });
    action(QStringLiteral("N3"))->trigger();
    EXPECT_LT(clock.elapsed(), 20000) << "the dialog waited for a file it read";
    EXPECT_EQ(opened.names(), QStringList()) << "the dialog opened listed files";
}

}  // namespace
}  // namespace korvelin
