// What only a real X server shows: activation moving between this program and another one,
// by the pointer, and what the server knows of the windows. The test command runs these
// under Xvfb (QT_QPA_PLATFORM=xcb); elsewhere they are skipped. The other program is a copy
// of this one showing a window of its own (OtherProgram.Window).
#include <unistd.h>

#include <QAction>
#include <QEventLoop>
#include <QFile>
#include <QMenuBar>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdio>

#include "app/startup.h"
#include "tests/gui_support.h"

namespace korvelin {
namespace {

constexpr QRect OtherWindow(820, 120, 240, 160);

// Moves the real pointer there and clicks, as a person does.
void clickAt(QPoint global) {
    const int status = QProcess::execute(
        QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
         QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_EQ(status, 0) << "xdotool did not run";
}

bool waitForNoActiveWindow() {
    return QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; });
}

QString windowProperties(const QWidget& window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window.winId()),
                 QStringLiteral("WM_TRANSIENT_FOR"), QStringLiteral("_NET_WM_WINDOW_TYPE")});
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0) {
        ADD_FAILURE() << "xprop did not run";
        return {};
    }
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

class OnX11 : public testing::TWindowsTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs an X server: run under Xvfb with QT_QPA_PLATFORM=xcb";
        }
        TWindowsTest::SetUp();
        other.setProgram(QCoreApplication::applicationFilePath());
        other.setArguments({QStringLiteral("--gtest_filter=OtherProgram.Window")});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KORVELIN_OTHER_PROGRAM"), QStringLiteral("1"));
        other.setProcessEnvironment(environment);
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start();
        ASSERT_TRUE(other.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([this] { return !otherState().isEmpty(); }, 30000))
            << "the other program did not show its window";
    }

    // What the other program last said of itself: "active" or "inactive".
    QByteArray otherState() {
        while (other.canReadLine()) {
            const QByteArray line = other.readLine().trimmed();
            if (line == "active" || line == "inactive") {
                otherState_ = line;
            }
        }
        return otherState_;
    }

    // The user moves to the other program. Qt takes a click on a window that lost the
    // activation less than 400 ms ago for one on the active window, and does not activate
    // it: the click waits for the other program to know it is no longer active.
    void switchToTheOtherProgram() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return otherState() == "inactive"; }));
        clickAt(OtherWindow.center());
        ASSERT_TRUE(QTest::qWaitFor([this] { return otherState() == "active"; }));
        ASSERT_TRUE(waitForNoActiveWindow());
    }

    void TearDown() override {
        if (other.state() != QProcess::NotRunning) {
            other.closeWriteChannel();
            if (!other.waitForFinished(10000)) {
                other.kill();
                other.waitForFinished();
            }
        }
    }

    // A spot of the main window's face with no control on it.
    QPoint mainWindowFace() { return form.centralWidget()->mapToGlobal(QPoint(6, 50)); }
    QPoint aboutWindowFace() { return about.mapToGlobal(QPoint(280, 5)); }

    void openAboutByTheMenu() {
        QMenuBar* bar = form.menuBar();
        QAction* aboutItem = form.findChild<QAction*>(QStringLiteral("N6"));
        clickAt(bar->mapToGlobal(bar->actionGeometry(aboutItem).center()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return about.isVisible(); }));
    }

    QProcess other;
    QByteArray otherState_;
};

TEST_F(OnX11, AboutWindowClosesWhenTheUserComesBackByAnotherWindowOfTheProgram) {
    clickAt(mainWindowFace());
    ASSERT_TRUE(testing::waitForActive(form));
    openAboutByTheMenu();
    ASSERT_TRUE(testing::waitForActive(about));

    // Away to another program and back to the about window: it stays.
    switchToTheOtherProgram();
    EXPECT_TRUE(about.isVisible());
    clickAt(aboutWindowFace());
    ASSERT_TRUE(testing::waitForActive(about));
    EXPECT_TRUE(about.isVisible());

    // Away again, then back by the main window: the about window closes, though it lost the
    // activation to the other program, not to the main window.
    switchToTheOtherProgram();
    clickAt(mainWindowFace());
    ASSERT_TRUE(testing::waitForActive(form));
    EXPECT_FALSE(about.isVisible());

    // Back by the main window's "О программе": the click that activates the main window also
    // opens the about window, which stays.
    switchToTheOtherProgram();
    openAboutByTheMenu();
    ASSERT_TRUE(testing::waitForActive(about));
    // That it stays is shown only by its not closing: a moment for a late activation event.
    QTest::qWait(200);
    EXPECT_TRUE(about.isVisible());
}

// Owned by the main window, as the X server has it: a dialog of the main window, which window
// managers leave out of the task bar.
TEST_F(OnX11, AboutWindowIsADialogOfTheMainWindow) {
    openAboutByTheMenu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    const QString properties = windowProperties(about);
    EXPECT_TRUE(properties.contains(QStringLiteral("window id # 0x%1").arg(form.winId(), 0, 16)))
        << properties.toStdString();
    EXPECT_TRUE(properties.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG")))
        << properties.toStdString();
}

// The window's class, by which X11 docks and launchers match it with its desktop entry and
// icon, is the one the entry names, whatever the program file is called.
TEST_F(OnX11, WindowClassIsTheOneTheDesktopEntryNames) {
    QFile entry(QStringLiteral(KORVELIN_DESKTOP_ENTRY));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QString named;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("StartupWMClass="))) {
            named = line.section(QLatin1Char('='), 1);
        }
    }
    ASSERT_FALSE(named.isEmpty()) << "the desktop entry names no window class";
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(form.winId()), QStringLiteral("WM_CLASS")});
    ASSERT_TRUE(xprop.waitForFinished(10000));
    // WM_CLASS(STRING) = "instance", "class"
    const QStringList shown = QString::fromLocal8Bit(xprop.readAllStandardOutput())
                                  .section(QLatin1Char('='), 1)
                                  .split(QLatin1Char(','));
    ASSERT_EQ(shown.size(), 2) << shown.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(shown[1].trimmed(), QLatin1Char('"') + named + QLatin1Char('"'));
}

// The other program of the tests above: a window that stays until its input is closed.
TEST(OtherProgram, Window) {
    if (qEnvironmentVariableIsEmpty("KORVELIN_OTHER_PROGRAM")) {
        GTEST_SKIP() << "started by the X11 tests";
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("Another program"));
    window.setGeometry(OtherWindow);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Says when it is shown and whenever it becomes active or not.
    const auto say = [](const char* line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    };
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged,
                     [&say](QWindow* active) { say(active != nullptr ? "active" : "inactive"); });
    say(QGuiApplication::focusWindow() != nullptr ? "active" : "inactive");
    // Until the test that started it closes its input.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QEventLoop loop;
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&loop] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            loop.quit();
        }
    });
    loop.exec();
}

}  // namespace
}  // namespace korvelin
