#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include "app/startup.h"
#include "tests/gui_support.h"
#include "ui/look/readable_colour.h"
#include "ui/widgets/shadow_label.h"

namespace korvelin {
namespace {

class AboutWindow : public testing::TWindowsTest {
protected:
    // A pointer move with no button down. Sent as an event: the headless platform moves its
    // cursor without telling the widgets.
    void moveOver(QWidget* widget, QPoint at = {2, 2}) {
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }

    bool linkUnderlined() { return aboutControl<QLabel>("RxLabel3")->font().underline(); }
};

TEST_F(AboutWindow, IsMadeHiddenAndShownByTheMenuWithoutBlockingTheMainWindow) {
    EXPECT_FALSE(about.isVisible());
    openAbout();
    EXPECT_TRUE(about.isVisible());
    EXPECT_FALSE(about.isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The main window still takes work while the about window shows.
    auto* add = form.findChild<QPushButton*>(QStringLiteral("Button1"));
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(form.sheet().lines().size(), 2u);
}

TEST_F(AboutWindow, ShowsItsTextsInTheirPlaces) {
    openAbout();
    EXPECT_EQ(about.windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(about.size(), QSize(292, 156));
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    EXPECT_EQ(about.pos(), QPoint(245, 257));
    EXPECT_FALSE(about.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(about.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(about.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(about.windowIcon().isNull());
    EXPECT_EQ(about.grab().toImage().pixelColor(280, 5), about.palette().color(QPalette::Button));

    const struct {
        const char* name;
        QString text;
        QPoint place;
    } labels[] = {
        {"RxLabel1", QStringLiteral("Программа написана"), {112, 16}},
        {"RxLabel2", QStringLiteral("Орвинтасом"), {88, 36}},
        {"RxLabel5", QStringLiteral("E-Mail:"), {96, 56}},
        {"RxLabel3", TAboutForm::emailAddress(), {144, 56}},
        {"RxLabel4", QStringLiteral("Версия V1.0"), {112, 92}},
    };
    // The texts of the original and the widths they were laid out at, which a stand-in keeps
    // within; the author's name and address are the program's own and take their width.
    std::vector<TTextRoom> laidOutTexts;
    for (const char* name : {"RxLabel1", "RxLabel5", "RxLabel4"}) {
        laidOutTexts.push_back(aboutControl<TShadowLabel>(name)->textRoom());
    }
    for (const auto& expected : labels) {
        auto* label = aboutControl<QLabel>(expected.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), expected.text) << expected.name;
        EXPECT_EQ(label->pos(), expected.place) << expected.name;
        EXPECT_EQ(label->size(), label->sizeHint()) << expected.name;
        EXPECT_GT(label->width(), 1) << expected.name;
        EXPECT_TRUE(testing::inLaidOutFont(label->font(), "Tahoma", 15, 15, laidOutTexts))
            << expected.name;
        EXPECT_FALSE(label->font().underline()) << expected.name;
    }
    EXPECT_EQ(aboutControl<QLabel>("RxLabel3")->palette().color(QPalette::WindowText),
              QColor(Qt::blue));
    EXPECT_EQ(aboutControl("RxGIFAnimator1")->geometry(), QRect(16, 20, 48, 48));
    auto* ok = aboutControl<QPushButton>("Button1");
    EXPECT_EQ(ok->text(), QStringLiteral("Ok"));
    EXPECT_EQ(ok->geometry(), QRect(116, 120, 75, 25));
}

// A text set through QLabel, as any of Qt's code sets it, is taken at its size: at once when
// the label shows, at the next showing when it is hidden.
TEST_F(AboutWindow, LabelsTakeTheSizeOfTextsSetLater) {
    openAbout();
    auto* version = aboutControl<QLabel>("RxLabel4");
    const int laidOut = version->width();
    EXPECT_NE(laidOut, 85);  // the text's width, not the form's
    version->setText(QStringLiteral("Версия V1.0, собранная вновь"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(version->size(), version->sizeHint());
    EXPECT_GT(version->width(), laidOut + 50);

    about.close();
    version->setText(QStringLiteral("V1"));
    openAbout();
    EXPECT_EQ(version->size(), version->sizeHint());
    EXPECT_LT(version->width(), laidOut);
    // The fonts are still fitted to the room the form laid the label out with.
    EXPECT_EQ(aboutControl<TShadowLabel>("RxLabel4")->textRoom().width, 85 - 1);
}

// Owned by the main window: no task-bar entry of its own.
TEST_F(AboutWindow, BelongsToTheMainWindow) {
    openAbout();
    EXPECT_TRUE(about.isWindow());
    EXPECT_EQ(about.windowType(), Qt::Dialog);
    EXPECT_EQ(about.parentWidget(), &form);
    ASSERT_NE(about.windowHandle(), nullptr);
    EXPECT_EQ(about.windowHandle()->transientParent(), form.windowHandle());
}

TEST_F(AboutWindow, ClosesOnOkAndWhenAnotherWindowOfTheProgramBecomesActive) {
    openAbout();
    QTest::mouseClick(aboutControl<QPushButton>("Button1"), Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());

    openAbout();
    ASSERT_TRUE(testing::waitForActive(about));
    form.activateWindow();
    ASSERT_TRUE(testing::waitForActive(form));
    EXPECT_FALSE(about.isVisible());

    // Any window of the program: here a message box.
    openAbout();
    ASSERT_TRUE(testing::waitForActive(about));
    QMessageBox box;
    box.show();
    box.activateWindow();
    ASSERT_TRUE(testing::waitForActive(box));
    EXPECT_FALSE(about.isVisible());
}

// Blue on a light face as laid out; on a dark face, where blue cannot be read, the palette's
// colour for links, brought to a readable contrast. Measured on the drawn address.
TEST_F(AboutWindow, AddressStaysReadableOnADarkButtonFace) {
    openAbout();
    auto* address = aboutControl<QLabel>("RxLabel3");
    const auto drawnIn = [this, address](const QColor& colour) {
        return testing::inkedPixels(address->grab().toImage(), colour,
                                    about.palette().color(QPalette::Button));
    };
    EXPECT_GT(drawnIn(QColor(0, 0, 255)), 20);

    // The window's palette, as the application's reaches it only in a running event loop.
    QPalette dark = about.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, QColor(53, 53, 53));
        dark.setColor(group, QPalette::Button, QColor(53, 53, 53));
        dark.setColor(group, QPalette::WindowText, Qt::white);
        dark.setColor(group, QPalette::Light, QColor(75, 75, 75));
        dark.setColor(group, QPalette::Link, QColor(90, 170, 255));  // 6.6 on the face
    }
    about.setPalette(dark);
    EXPECT_EQ(drawnIn(QColor(0, 0, 255)), 0);
    EXPECT_GT(drawnIn(QColor(90, 170, 255)), 20);
    EXPECT_EQ(about.grab().toImage().pixelColor(280, 5), QColor(53, 53, 53));
    about.setPalette(QPalette());
    EXPECT_GT(drawnIn(QColor(0, 0, 255)), 20);
}

// Against the guidelines' own figures.
TEST(ContrastRatio, IsThatOfTheWebsGuidelines) {
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::white, Qt::black), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(QColor(0, 0, 255), QColor(0, 0, 255)), 1.0);
    EXPECT_NEAR(ContrastRatio(QColor(0, 0, 255), Qt::white), 8.59, 0.01);
    EXPECT_NEAR(ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

// The least change of a link colour that makes it readable, towards white on a dark face and
// towards black on a light one; a readable colour stays.
TEST(ReadableColour, ChangesALinkColourOnlyAsFarAsNeeded) {
    const struct {
        QColor colour, background;
    } cases[] = {
        {QColor(42, 130, 218), QColor(53, 53, 53)},
        {QColor(0x1b, 0x6a, 0xcb), QColor(0x24, 0x24, 0x24)},
        {QColor(0x80, 0xa0, 0xff), QColor(0xd4, 0xd0, 0xc8)},
        {QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77)},
        {QColor(0, 0, 255), Qt::white},
    };
    for (const auto& c : cases) {
        const QColor readable = ReadableColour(c.colour, c.background);
        const std::string name = c.colour.name().toStdString();
        EXPECT_GE(ContrastRatio(readable, c.background), 4.5) << name;
        if (ContrastRatio(c.colour, c.background) >= 4.5) {
            EXPECT_EQ(readable, c.colour) << name;
        } else {
            EXPECT_LT(ContrastRatio(readable, c.background), 4.6) << name;  // no further
        }
    }
    EXPECT_EQ(ReadableColour(QColor(0, 0, 255), Qt::white), QColor(0, 0, 255));
    EXPECT_GT(ReadableColour(QColor(42, 130, 218), QColor(53, 53, 53)).lightness(),
              QColor(42, 130, 218).lightness());
    EXPECT_LT(ReadableColour(QColor(0x80, 0xa0, 0xff), Qt::white).lightness(),
              QColor(0x80, 0xa0, 0xff).lightness());
}

TEST_F(AboutWindow, PointerOverTheLinkUnderlinesItAndTakesTheHand) {
    openAbout();
    EXPECT_EQ(about.cursor().shape(), Qt::ArrowCursor);
    moveOver(aboutControl("RxLabel5"));  // "E-Mail:" underlines the address, not itself
    EXPECT_TRUE(linkUnderlined());
    EXPECT_FALSE(aboutControl<QLabel>("RxLabel5")->font().underline());
    EXPECT_EQ(about.cursor().shape(), Qt::PointingHandCursor);

    moveOver(aboutControl("RxLabel1"));  // another label is not the background
    EXPECT_TRUE(linkUnderlined());
    moveOver(&about, {280, 5});  // the background
    EXPECT_FALSE(linkUnderlined());
    EXPECT_EQ(about.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(aboutControl("Button1")->cursor().shape(), Qt::ArrowCursor);

    moveOver(aboutControl("RxLabel3"));
    EXPECT_TRUE(linkUnderlined());
    // Both states survive hiding and showing again.
    about.close();
    openAbout();
    EXPECT_TRUE(linkUnderlined());
    EXPECT_EQ(about.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(aboutControl("Button1")->cursor().shape(), Qt::ArrowCursor);
}

// Receives the URLs handed to the desktop for the "mailto" scheme.
class TMailHandler : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

TEST_F(AboutWindow, ClickingTheAddressOrItsCaptionMailsTheAuthor) {
    TMailHandler handler;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &handler, "open");
    openAbout();
    QTest::mouseClick(aboutControl("RxLabel3"), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(aboutControl("RxLabel5"), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(aboutControl("RxLabel1"), Qt::LeftButton, {}, QPoint(2, 2));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    const QUrl expected(QStringLiteral("mailto:") + TAboutForm::emailAddress());
    EXPECT_EQ(handler.urls, (QList<QUrl>{expected, expected}));
}

// Screen readers meet a dialog, and its address as a link that can be pressed; the keyboard
// reaches the link after «Ok», marks it, and follows it with Enter or Space. Qt 6.8 keeps
// the presentation a window is given while it is being made, so only the first about window
// of a process shows whether it is made as a dialog: ctest runs this test alone, in a process
// of its own (first_about_window in tests/CMakeLists.txt).
TEST_F(AboutWindow, IsADialogWhoseLinkTheKeyboardAndScreenReadersCanFollow) {
    TMailHandler handler;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &handler, "open");
    openAbout();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&about);
    EXPECT_EQ(window->role(), QAccessible::Dialog);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("О программе"));
    auto* address = aboutControl<QLabel>("RxLabel3");
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(address);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), TAboutForm::emailAddress());
    EXPECT_TRUE(link->state().focusable);
    ASSERT_NE(link->actionInterface(), nullptr);
    ASSERT_TRUE(
        link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());

    about.activateWindow();
    ASSERT_TRUE(testing::waitForActive(about));
    EXPECT_EQ(QApplication::focusWidget(), aboutControl("Button1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), address);
    const QImage focused = address->grab().toImage();
    QTest::keyClick(address, Qt::Key_Return);
    QTest::keyClick(address, Qt::Key_Space);
    QTest::keyClick(address, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), aboutControl("Button1"));
    EXPECT_NE(address->grab().toImage(), focused) << "the link's focus was not drawn";
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    const QUrl expected(QStringLiteral("mailto:") + TAboutForm::emailAddress());
    EXPECT_EQ(handler.urls, (QList<QUrl>{expected, expected, expected}));
}

// Where the system keeps the about window active when the main window is clicked (Wayland
// compositors may, and the headless platform does), the click closes it all the same.
TEST_F(AboutWindow, ClosesOnAClickInTheMainWindowThatLeavesItActive) {
    openAbout();
    ASSERT_TRUE(testing::waitForActive(about));
    QTest::mouseClick(form.centralWidget(), Qt::LeftButton, {}, QPoint(6, 50));
    EXPECT_FALSE(about.isVisible());
    EXPECT_TRUE(testing::waitForActive(form));
    // A click in the about window itself does not.
    openAbout();
    ASSERT_TRUE(testing::waitForActive(about));
    QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(280, 5));
    EXPECT_TRUE(about.isVisible());
}

// The frames of the picture as stored, each drawn over the window's button face as the
// about window shows it.
QList<QImage> framesOnTheFace(const QColor& face) {
    QList<QImage> frames;
    QImageReader reader(QStringLiteral(":/korvelin/animation.gif"));
    QImage frame;
    while (reader.read(&frame)) {
        QImage onFace(frame.size(), QImage::Format_RGB32);
        onFace.fill(face);
        QPainter painter(&onFace);
        painter.drawImage(0, 0, frame);
        painter.end();
        frames.append(onFace);
    }
    return frames;
}

class AboutAnimation : public AboutWindow {
protected:
    QLabel* picture() { return aboutControl<QLabel>("RxGIFAnimator1"); }

    QImage drawn() { return picture()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Moves to the next frame, as the timer does, and checks that the frame is held for 50 ms.
    // QMovie takes the time the move itself took off the delay, so the least it may give is
    // 50 ms less that time.
    void stepAndCheckDelay(QMovie& animation) {
        QElapsedTimer took;
        took.start();
        ASSERT_TRUE(animation.jumpToNextFrame());
        const int delay = animation.nextFrameDelay();
        EXPECT_LE(delay, 50);
        EXPECT_GE(delay, 50 - took.elapsed());
    }
};

// Shown without waiting for the window to be drawn: a 50 ms frame may pass while a busy
// machine draws it, and the frames are checked before the timer can move them.
TEST_F(AboutAnimation, StartsFromTheFirstFrameAtTheFirstShowingAndRunsWhileHidden) {
    QMovie* animation = picture()->movie();
    ASSERT_NE(animation, nullptr);
    const QList<QImage> frames = framesOnTheFace(about.palette().color(QPalette::Button));
    ASSERT_EQ(frames.size(), 4);
    EXPECT_EQ(animation->frameCount(), 4);
    EXPECT_EQ(animation->state(), QMovie::NotRunning);

    QElapsedTimer took;
    took.start();
    trigger(QStringLiteral("N6"));
    EXPECT_EQ(animation->state(), QMovie::Running);
    EXPECT_EQ(animation->currentFrameNumber(), 0);
    EXPECT_LE(animation->nextFrameDelay(), 50);
    EXPECT_GE(animation->nextFrameDelay(), 50 - took.elapsed());
    EXPECT_EQ(drawn(), frames[0]);

    about.close();
    EXPECT_EQ(animation->state(), QMovie::Running);
    stepAndCheckDelay(*animation);
    trigger(QStringLiteral("N6"));
    EXPECT_EQ(animation->currentFrameNumber(), 1);  // goes on from where it got to
    EXPECT_EQ(drawn(), frames[1]);
}

// Through three rounds of the loop and more: the stored repeat count ends nothing.
TEST_F(AboutAnimation, DrawsEveryFrameInTurnForFiftyMillisecondsLoopingWithoutEnd) {
    QMovie* animation = picture()->movie();
    ASSERT_NE(animation, nullptr);
    const QList<QImage> frames = framesOnTheFace(about.palette().color(QPalette::Button));
    ASSERT_EQ(frames.size(), 4);
    for (int i = 1; i < frames.size(); ++i) {
        EXPECT_NE(frames[i], frames[i - 1]) << "the frames should differ";
    }
    trigger(QStringLiteral("N6"));
    QList<int> shown;
    for (int step = 0; step < 14; ++step) {
        shown.append(animation->currentFrameNumber());
        EXPECT_EQ(drawn(), frames[step % 4]) << "step " << step;
        stepAndCheckDelay(*animation);
    }
    EXPECT_EQ(shown, (QList<int>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1}));
    EXPECT_EQ(animation->state(), QMovie::Running);
}

// Its own timer moves it on, with no help.
TEST_F(AboutAnimation, AdvancesByItself) {
    QMovie* animation = picture()->movie();
    ASSERT_NE(animation, nullptr);
    QSignalSpy changed(animation, &QMovie::frameChanged);
    trigger(QStringLiteral("N6"));
    ASSERT_EQ(changed.size(), 1);  // the first frame, at once
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(changed.last().at(0).toInt(), 1);
}

// What QMovie is given: four full frames of 50 ms each, looping for ever, in a GIF89a with a
// 256-colour global table, each frame disposed to the background, with a transparent colour.
TEST(AnimationPicture, HasFourFullFramesOfFiftyMillisecondsLoopingForEver) {
    QImageReader reader(QStringLiteral(":/korvelin/animation.gif"));
    EXPECT_EQ(reader.format(), "gif");
    EXPECT_EQ(reader.size(), QSize(48, 48));
    EXPECT_EQ(reader.imageCount(), 4);
    EXPECT_EQ(reader.loopCount(), -1);  // for ever
    int frames = 0;
    QImage image;
    while (reader.read(&image)) {
        ++frames;
        EXPECT_EQ(image.size(), QSize(48, 48));
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(reader.nextImageDelay(), 50);
    }
    EXPECT_EQ(frames, 4);

    QFile file(QStringLiteral(":/korvelin/animation.gif"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("GIF89a"));
    EXPECT_EQ(static_cast<unsigned char>(bytes[10]) & 0x87, 0x87);
    int controls = 0;
    for (qsizetype at = bytes.indexOf("\x21\xF9\x04"); at >= 0;
         at = bytes.indexOf("\x21\xF9\x04", at + 1)) {
        const auto packed = static_cast<unsigned char>(bytes[at + 3]);
        EXPECT_EQ((packed >> 2) & 7, 2) << "disposal";
        EXPECT_EQ(packed & 1, 1) << "transparent colour";
        ++controls;
    }
    EXPECT_EQ(controls, 4);
}

}  // namespace
}  // namespace korvelin

#include "about_window_test.moc"
