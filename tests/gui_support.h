// What the window tests share: scripted answers to the windows' dialogs, the main window's
// driver, and a temporary directory to save into.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <cmath>
#include <deque>
#include <functional>
#include <ostream>
#include <string>

#include "app/startup.h"
#include "tests/file_snapshot.h"
#include "tests/look_alikes.h"
#include "tests/main_window_driver.h"
#include "ui/dialogs/dialog_runner.h"
#include "ui/dialogs/save_dialog.h"

// Lets GoogleTest print Qt strings as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace korvelin::testing {

// What a message box showed.
struct TShownMessage {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QStringList buttonTexts;
};

// Answers each dialog with the next scripted answer, in order; a dialog nobody expected
// fails the test.
class TScriptedDialogs : public TDialogRunner {
public:
    using TAnswer = std::function<int(QDialog&)>;

    ~TScriptedDialogs() override {
        EXPECT_TRUE(answers_.empty()) << answers_.size() << " scripted dialog(s) never opened";
    }

    int exec(QDialog& dialog) override {
        if (answers_.empty()) {
            ADD_FAILURE() << "unexpected dialog " << dialog.metaObject()->className();
            return QDialog::Rejected;
        }
        const TAnswer answer = std::move(answers_.front());
        answers_.pop_front();
        return answer(dialog);
    }

    void then(TAnswer answer) { answers_.push_back(std::move(answer)); }

    // Expects a message box, notes what it showed and presses OK.
    void acceptMessage() {
        then([this](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            if (box == nullptr) {
                ADD_FAILURE() << "expected a message box";
                return int(QDialog::Rejected);
            }
            QStringList buttonTexts;
            for (QAbstractButton* button : box->buttons()) {
                buttonTexts.append(button->text());
            }
            messages.push_back({box->icon(), box->windowTitle(), box->text(),
                                box->standardButtons(), buttonTexts});
            return int(QMessageBox::Ok);
        });
    }

    // Expects the save dialog and confirms it with this name.
    void saveAs(const QString& name) {
        then([name](QDialog& dialog) {
            auto* files = qobject_cast<TSaveFileDialog*>(&dialog);
            if (files == nullptr) {
                ADD_FAILURE() << "expected the save dialog";
                return int(QDialog::Rejected);
            }
            files->answer(name);
            return int(QDialog::Accepted);
        });
    }

    std::vector<TShownMessage> messages;

private:
    std::deque<TAnswer> answers_;
};

// Waits until the window is the one the application has active; Qt's own wait also takes a
// window as active while a window it owns is.
inline bool waitForActive(const QWidget& window) {
    return QTest::qWaitFor([&window] {
        return window.windowHandle() != nullptr &&
               QGuiApplication::focusWindow() == window.windowHandle();
    });
}

// Asks the window to draw itself again and waits until it has: what it drew is then on its
// way to the screen, ahead of any later request to the display server.
inline bool waitForRepaint(QWidget& window) {
    struct TPaintWatch : QObject {
        bool painted = false;
        bool eventFilter(QObject* watched, QEvent* event) override {
            painted = painted || event->type() == QEvent::Paint;
            return QObject::eventFilter(watched, event);
        }
    } watch;
    window.installEventFilter(&watch);
    window.update();
    return QTest::qWaitFor([&watch] { return watch.painted; });
}

// How many pixels of a drawn text show its ink: in the bitmap look-alikes every pixel of a
// glyph is the ink itself; a smoothed stand-in draws few such pixels, so there its pixels at
// least nine tenths of the way from the face to the ink count too.
inline int inkedPixels(const QImage& image, const QColor& ink, const QColor& face) {
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
    };
    const double near = withLookAlikes() ? 0 : distance(ink, face) / 10;
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            inked += distance(image.pixelColor(x, y), ink) <= near;
        }
    }
    return inked;
}

// The windows and their scripted dialogs; a base of TWindowsTest ahead of the driver, so that
// the driver is given a main window already made.
struct TScriptedWindows {
    TScriptedDialogs dialogs;
    TProgramWindows windows{dialogs};
    TForm1& form = windows.mainWindow();
};

// The program's windows with the main window shown and driven by name, their dialogs
// scripted, and a directory of the test's own to save into.
class TWindowsTest : public ::testing::Test,
                     protected TScriptedWindows,
                     protected TMainWindowDriver {
protected:
    TWindowsTest() : TMainWindowDriver(form) {}

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    void openAbout() {
        trigger(QStringLiteral("N6"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    }

    // Opens the save dialog with «Сохранить» (enabled by then), shown on folder, and calls look
    // with its list once that lists rows entries (the file system model reads the folder on a
    // thread of its own); the dialog is then cancelled.
    void lookAtTheSaveDialogsList(const QString& folder, int rows,
                                  const std::function<void(QTreeView& list)>& look) {
        dialogs.then([&](QDialog& dialog) {
            auto& files = dynamic_cast<QFileDialog&>(dialog);
            files.setDirectory(folder);
            auto* list = files.findChild<QTreeView*>(QStringLiteral("treeView"));
            EXPECT_NE(list, nullptr);
            if (list != nullptr) {
                dialog.show();
                EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return list->model()->rowCount(list->rootIndex()) == rows; }));
                look(*list);
                dialog.hide();
            }
            return int(QDialog::Rejected);
        });
        trigger(QStringLiteral("N3"));
    }

    // A control of the about window, by name.
    template <class Control = QWidget>
    Control* aboutControl(const char* name) {
        auto* found = about.findChild<Control*>(QString::fromLatin1(name));
        if (found == nullptr) {
            ADD_FAILURE() << "no control " << name << " in the about window";
        }
        return found;
    }

    QTemporaryDir dir;
    TAboutForm& about = windows.aboutWindow();
};

}  // namespace korvelin::testing
