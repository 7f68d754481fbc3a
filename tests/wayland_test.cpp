// What only a Wayland compositor shows: its answers to the windows' requests, and where it
// keeps the activation. The test command runs these under a headless weston
// (QT_QPA_PLATFORM=wayland, tests/weston_run.sh); elsewhere they are skipped.
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "app/startup.h"
#include "tests/gui_support.h"
#include "ui/dialogs/dialog_runner.h"

namespace korvelin {
namespace {

class OnWayland : public testing::TWindowsTest {
protected:
    void SetUp() override {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
            GTEST_SKIP() << "needs a Wayland compositor: run under weston with "
                            "QT_QPA_PLATFORM=wayland";
        }
        TWindowsTest::SetUp();
    }

    // Until the compositor has answered every request made so far, and the program has taken
    // the answers in. Two round trips: weston sends some answers (a configure) only once it
    // has handled all the requests at hand, after its answer to the first.
    static void awaitCompositor() {
        auto* display = static_cast<wl_display*>(
            QGuiApplication::platformNativeInterface()->nativeResourceForIntegration(
                QByteArrayLiteral("wl_display")));
        ASSERT_NE(display, nullptr);
        for (int trip = 0; trip < 2; ++trip) {
            ASSERT_NE(wl_display_roundtrip(display), -1) << "the compositor ended the connection";
        }
        QCoreApplication::processEvents();
    }

    // The compositor's answers taken in, and a frame drawn after them taken by the compositor:
    // one that had made the window maximised would now find it the wrong size and end the
    // program.
    static void drawAgain(QWidget& window) {
        ASSERT_NO_FATAL_FAILURE(awaitCompositor());
        ASSERT_TRUE(testing::waitForRepaint(window));
        ASSERT_NO_FATAL_FAILURE(awaitCompositor());
    }

    // The window on screen again after refusing a maximise, its next frame taken.
    static void awaitShown(QWidget& window) {
        ASSERT_NO_FATAL_FAILURE(awaitCompositor());
        ASSERT_TRUE(QTest::qWaitFor([&window] { return window.isVisible(); }, 2000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_NO_FATAL_FAILURE(drawAgain(window));
    }

    // The compositor asked to maximise the window behind Qt's back: it answers as it does
    // to its own maximise key (weston's Super+Shift+M), with a maximised state that Qt
    // takes in before the window hears of it.
    static void maximiseFromCompositor(QWidget& window) {
        auto* toplevel = static_cast<wl_proxy*>(
            QGuiApplication::platformNativeInterface()->nativeResourceForWindow(
                QByteArrayLiteral("xdg_toplevel"), window.windowHandle()));
        ASSERT_NE(toplevel, nullptr);
        // xdg_toplevel's request set_maximized, by its number in the xdg-shell protocol.
        constexpr uint32_t SetMaximized = 9;
        wl_proxy_marshal_flags(toplevel, SetMaximized, nullptr, wl_proxy_get_version(toplevel), 0);
    }

    // Each window, with the about window open again where a refusal closed it.
    void forEachWindow(const std::function<void(QWidget&)>& check) {
        for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&about)}) {
            SCOPED_TRACE(window->windowTitle().toStdString());
            if (!window->isVisible()) {
                ASSERT_NO_FATAL_FAILURE(openAbout());
            }
            check(*window);
            if (HasFatalFailure()) {
                return;
            }
        }
    }

    // A rule in the sheet, to see it kept.
    void addRule() {
        click(QStringLiteral("Button1"));
        ASSERT_FALSE(form.sheet().lines().empty());
    }
};

// Asked to maximise, as Qt's own title bar asks when its maximise button (or, from Qt 6.5, a
// double click) is clicked and as the program might ask itself, each window stays at its
// size, and the program runs on with its sheet.
TEST_F(OnWayland, NoWindowCanBeMaximised) {
    ASSERT_NO_FATAL_FAILURE(addRule());
    const std::vector<std::string> rules = form.sheet().lines();
    ASSERT_NO_FATAL_FAILURE(openAbout());
    forEachWindow([](QWidget& window) {
        const QSize size = window.size();
        window.windowHandle()->setWindowStates(Qt::WindowMaximized);
        ASSERT_NO_FATAL_FAILURE(awaitShown(window));
        EXPECT_EQ(window.size(), size);
        EXPECT_FALSE(window.windowHandle()->windowStates().testFlag(Qt::WindowMaximized));
        window.showMaximized();
        ASSERT_NO_FATAL_FAILURE(awaitShown(window));
        EXPECT_EQ(window.size(), size);
        EXPECT_FALSE(window.isMaximized());
    });
    EXPECT_EQ(form.sheet().lines(), rules);
}

// Maximised by the compositor (its key), each window is back at its size and the program
// runs on with its sheet; weston ends a program that draws a maximised window at any other
// size than the one it gave.
TEST_F(OnWayland, NoWindowStaysMaximisedByTheCompositor) {
    ASSERT_NO_FATAL_FAILURE(addRule());
    const std::vector<std::string> rules = form.sheet().lines();
    ASSERT_NO_FATAL_FAILURE(openAbout());
    forEachWindow([](QWidget& window) {
        const QSize size = window.size();
        for (int time = 0; time < 2; ++time) {
            ASSERT_NO_FATAL_FAILURE(maximiseFromCompositor(window));
            ASSERT_NO_FATAL_FAILURE(awaitShown(window));
            // Where Qt takes the maximised size, the size comes back with the compositor's
            // answer to the window's asking to be normal again.
            EXPECT_TRUE(QTest::qWaitFor([&window, size] { return window.size() == size; }, 2000));
            ASSERT_NO_FATAL_FAILURE(drawAgain(window));
            EXPECT_EQ(window.size(), size);
            EXPECT_FALSE(window.isMaximized());
        }
    });
    EXPECT_EQ(form.sheet().lines(), rules);
}

// A message box maximised by the compositor (its key) leaves the program running with its
// sheet: where Qt keeps the box at its size (Qt 6.4), refusing closes it, as its «OK» would;
// where Qt takes the maximised size, the box is back at its own.
TEST_F(OnWayland, NoMessageBoxStaysMaximisedByTheCompositor) {
    ASSERT_NO_FATAL_FAILURE(addRule());
    const std::vector<std::string> rules = form.sheet().lines();
    QPointer<QMessageBox> box;
    QTimer::singleShot(0, &form, [this, &box] {
        box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_FALSE(box.isNull());
        // Closed in any case, so that a failure ends the test instead of holding it.
        QTimer::singleShot(5000, box, [&box] { box->accept(); });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.data()));
        ASSERT_NO_FATAL_FAILURE(drawAgain(*box));
        const QSize size = box->size();
        ASSERT_NO_FATAL_FAILURE(maximiseFromCompositor(*box));
        ASSERT_NO_FATAL_FAILURE(awaitCompositor());
        EXPECT_TRUE(QTest::qWaitFor(
            [&box, size] { return box.isNull() || !box->isVisible() || box->size() == size; },
            2000));
        if (!box.isNull() && box->isVisible()) {
            ASSERT_NO_FATAL_FAILURE(drawAgain(*box));
            EXPECT_EQ(box->size(), size);
            EXPECT_FALSE(box->isMaximized());
            box->accept();
        }
    });
    TDialogRunner running;
    ShowMessage(running, QMessageBox::Information, QStringLiteral("Information"),
                QStringLiteral("Данный стиль уже задан"));
    ASSERT_NO_FATAL_FAILURE(drawAgain(form));
    EXPECT_EQ(form.sheet().lines(), rules);
}

// A click in the main window closes the about window, though the compositor moves no
// activation to the main window (weston keeps it on the about window, or, with no seat, on
// none).
TEST_F(OnWayland, AboutWindowClosesOnAClickInTheMainWindow) {
    openAbout();
    // Where the compositor puts the activation, before the click.
    ASSERT_NO_FATAL_FAILURE(awaitCompositor());
    ASSERT_TRUE(about.isVisible());
    QTest::mouseClick(form.centralWidget(), Qt::LeftButton, {}, QPoint(6, 50));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !about.isVisible(); }, 2000));
    ASSERT_NO_FATAL_FAILURE(drawAgain(form));
}

// On weston with a pointer of its own (weston on an X server, tests/weston_run.sh --pointer),
// moved and clicked through that server as a user's hand does.
class OnWestonWithPointer : public OnWayland {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KORVELIN_POINTER_DISPLAY")) {
            GTEST_SKIP() << "needs weston on an X server: run under tests/weston_run.sh --pointer";
        }
        OnWayland::SetUp();
    }

    // The pointer to a point of weston's screen, coming from outside it: weston takes a
    // pointer that jumps within its window in one move at the wrong place.
    static void pointTo(QPoint point) {
        ASSERT_NO_FATAL_FAILURE(
            xdotool({QStringLiteral("mousemove"), QStringLiteral("1100"), QStringLiteral("800")}));
        ASSERT_NO_FATAL_FAILURE(xdotool(
            {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())}));
        ASSERT_NO_FATAL_FAILURE(awaitCompositor());
        QTest::qWait(100);
    }

    static void xdotool(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"),
                           qEnvironmentVariable("KORVELIN_POINTER_DISPLAY"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(process.waitForFinished(5000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
};

// Where the pointer last moved in a window, in the window's own coordinates, and how often it
// entered. Only a move tells the place: on Qt 6.11 under weston the place an entering
// carries is elsewhere (seen 128 and 66 pixels off), which the test below took for the
// window's place, clicking beside the title bar, wherever no move followed the entering (in
// every run under AddressSanitizer).
class TPointerWatch : public QObject {
public:
    explicit TPointerWatch(QWindow& window) { window.installEventFilter(this); }
    std::optional<QPointF> position;
    int entries = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseMove) {
            position = static_cast<QMouseEvent*>(event)->position();
        } else if (event->type() == QEvent::Enter) {
            ++entries;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A click on the main window's title bar, which Qt draws on weston and keeps to itself,
// closes the about window as a click inside the main window does.
TEST_F(OnWestonWithPointer, AboutWindowClosesOnAClickOnTheMainWindowsTitleBar) {
    // The middle of weston's screen lies in the main window wherever weston places it; the
    // pointer there tells where the window is.
    const QPoint middle(512, 384);
    TPointerWatch onForm(*form.windowHandle());
    ASSERT_NO_FATAL_FAILURE(pointTo(middle));
    // The place comes with a move, made once the window has seen the pointer come in: a move
    // made before may reach the window within its entering (seen without the sanitizers).
    ASSERT_TRUE(QTest::qWaitFor([&onForm] { return onForm.entries > 0; }, 2000));
    ASSERT_NO_FATAL_FAILURE(
        xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("1"), QStringLiteral("0")}));
    ASSERT_NO_FATAL_FAILURE(awaitCompositor());
    ASSERT_TRUE(QTest::qWaitFor([&onForm] { return onForm.position.has_value(); }, 2000));
    const QPoint origin = middle + QPoint(1, 0) - onForm.position->toPoint();

    ASSERT_NO_FATAL_FAILURE(openAbout());
    ASSERT_NO_FATAL_FAILURE(awaitCompositor());
    ASSERT_TRUE(about.isVisible());
    TPointerWatch onAbout(*about.windowHandle());
    // A point of the title bar clear of its buttons and of the about window.
    const int titleBar = form.windowHandle()->frameMargins().top();
    ASSERT_GT(titleBar, 0) << "Qt draws no title bar";
    std::optional<QPoint> target;
    for (int x = 60; x < form.width() - 100 && !target; x += 40) {
        const QPoint point = origin + QPoint(x, -titleBar / 2);
        const int entries = onAbout.entries;
        ASSERT_NO_FATAL_FAILURE(pointTo(point));
        if (onAbout.entries == entries) {
            target = point;
        }
    }
    ASSERT_TRUE(target.has_value()) << "the about window covers the whole title bar";
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !about.isVisible(); }, 2000));
    ASSERT_NO_FATAL_FAILURE(drawAgain(form));
}

}  // namespace
}  // namespace korvelin
