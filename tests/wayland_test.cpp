// What only a Wayland compositor shows: its answers to the windows' requests, and where it
// keeps the activation. The test command runs these under a headless weston
// (QT_QPA_PLATFORM=wayland, tests/weston_run.sh); elsewhere they are skipped.
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "app/startup.h"
#include "tests/gui_support.h"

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

    // Gives the compositor time to answer, and the window reason to draw again: a compositor
    // that had made the window maximised would now find it the wrong size and end the
    // program.
    static void drawAgain(QWidget& window) {
        for (int round = 0; round < 3; ++round) {
            window.update();
            QTest::qWait(150);
        }
    }

    TAboutForm& about = windows.aboutWindow();
};

// Asked to maximise, as Qt's own title bar asks when its maximise button is clicked and as
// the program might ask itself, each window stays at its size, and the program runs on.
TEST_F(OnWayland, NoWindowCanBeMaximised) {
    trigger(QStringLiteral("N6"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&about)}) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        const QSize size = window->size();
        window->windowHandle()->setWindowStates(Qt::WindowMaximized);
        drawAgain(*window);
        EXPECT_EQ(window->size(), size);
        EXPECT_FALSE(window->windowHandle()->windowStates().testFlag(Qt::WindowMaximized));
        window->showMaximized();
        drawAgain(*window);
        EXPECT_EQ(window->size(), size);
        EXPECT_FALSE(window->isMaximized());
        EXPECT_TRUE(window->isVisible());
    }
}

// A click in the main window closes the about window, though the compositor moves no
// activation to the main window (weston keeps it on the about window, or, with no seat, on
// none).
TEST_F(OnWayland, AboutWindowClosesOnAClickInTheMainWindow) {
    trigger(QStringLiteral("N6"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    QTest::qWait(200);
    ASSERT_TRUE(about.isVisible());
    QTest::mouseClick(form.centralWidget(), Qt::LeftButton, {}, QPoint(6, 50));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !about.isVisible(); }, 2000));
    drawAgain(form);
}

}  // namespace
}  // namespace korvelin
