// What the windows draw: every text at the size it is laid out in, on screens of every scale
// and with or without the look-alike fonts, measured on the pixels drawn. A screen's scale is
// read when the program starts, so scaled screens are measured in a copy of this program run
// with the scale set, which writes what it measured to a file (DrawnTextChild.Report).
#include <QAction>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "app/startup.h"
#include "tests/gui_support.h"
#include "tests/look_alikes.h"
#include "ui/look/interface_fonts.h"
#include "ui/widgets/shadow_label.h"

namespace korvelin {
namespace {

// The labels' widths and heights as laid out: those of their texts in the original fonts.
// The about window's author and address are this program's own, so not among them.
struct TLaidOutLabel {
    const char* key;
    int width;
    int height;
};
const TLaidOutLabel LaidOutLabels[] = {
    {"main/RxLabel1", 119, 16},  {"main/RxLabel2", 150, 16}, {"main/RxLabel3", 114, 16},
    {"main/RxLabel4", 112, 16},  {"main/RxLabel5", 40, 16},  {"main/RxLabel6", 25, 16},
    {"about/RxLabel1", 146, 18}, {"about/RxLabel5", 44, 18}, {"about/RxLabel4", 85, 18},
};
// "Within a few pixels".
constexpr int LaidOutTolerance = 3;

// One text as drawn.
struct TDrawnText {
    QString key;      // window/control
    qreal scale = 1;  // of the window's screen
    QRect ink;        // the text's pixels, in the screen's pixels
    QSize area;       // where the text may be drawn, in the screen's pixels
    int advance = 0;  // the text's width in its font, in the layout's pixels
    int room = 0;     // the width the control gives it, in the layout's pixels
    QSize size;       // the control's, in the layout's pixels
    QString family;   // of the font drawn
    bool scalable = false;
    int pixelSize = 0;

    QString line() const {
        return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\t%10\t%11\t%12\t%13\t%14\t%15")
            .arg(key)
            .arg(scale)
            .arg(ink.x())
            .arg(ink.y())
            .arg(ink.width())
            .arg(ink.height())
            .arg(area.width())
            .arg(area.height())
            .arg(advance)
            .arg(room)
            .arg(size.width())
            .arg(size.height())
            .arg(family)
            .arg(scalable ? 1 : 0)
            .arg(pixelSize);
    }

    static TDrawnText parse(const QString& line) {
        const QStringList f = line.split(QLatin1Char('\t'));
        TDrawnText text;
        if (f.size() != 15) {
            ADD_FAILURE() << "bad report line: " << line.toStdString();
            return text;
        }
        text.key = f[0];
        text.scale = f[1].toDouble();
        text.ink = QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
        text.area = QSize(f[6].toInt(), f[7].toInt());
        text.advance = f[8].toInt();
        text.room = f[9].toInt();
        text.size = QSize(f[10].toInt(), f[11].toInt());
        text.family = f[12];
        text.scalable = f[13] == QLatin1String("1");
        text.pixelSize = f[14].toInt();
        return text;
    }
};

using TDrawing = std::map<QString, TDrawnText>;

// The window as the screen shows it, once it has been painted. The headless platform's
// screen is smaller than a window at twice the size: there the window is drawn by itself.
QImage shownImage(QWidget& window) {
    window.show();
    window.raise();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(testing::waitForRepaint(window));
    const QPixmap shot = QGuiApplication::platformName() == QLatin1String("offscreen")
                             ? window.grab()
                             : window.screen()->grabWindow(window.winId());
    return shot.toImage().convertToFormat(QImage::Format_RGB32);
}

// The bounding box of the pixels in `area` clearly darker than the form's face: the text's,
// not its light shadow's.
QRect inkBox(const QImage& image, const QRect& area, QRgb face) {
    const int threshold = qGray(face) - 80;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (qGray(image.pixel(x, y)) < threshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (left > right) {
        return {};
    }
    return QRect(QPoint(left, top), QPoint(right, bottom)).translated(-area.topLeft());
}

// Measures one text drawn in `local` (the control's coordinates) of a control in the window.
TDrawnText measure(const QString& key, const QImage& shot, QWidget& window, QWidget& control,
                   const QRect& local, const QString& text, int room) {
    const qreal scale = window.devicePixelRatioF();
    const QRectF inWindow(control.mapTo(&window, local.topLeft()), local.size());
    const QRect area = QRectF(inWindow.topLeft() * scale, inWindow.size() * scale).toAlignedRect();
    const QFontInfo info(control.font());
    TDrawnText drawn;
    drawn.key = key;
    drawn.scale = scale;
    drawn.ink = inkBox(shot, area, window.palette().color(QPalette::Button).rgb());
    drawn.area = area.size();
    drawn.advance = control.fontMetrics().horizontalAdvance(text);
    drawn.room = room;
    drawn.size = control.size();
    drawn.family = info.family();
    drawn.scalable = QFontDatabase::isSmoothlyScalable(info.family(), info.styleName());
    drawn.pixelSize = info.pixelSize();
    return drawn;
}

int laidOutWidth(const QString& key) {
    for (const TLaidOutLabel& label : LaidOutLabels) {
        if (key == QLatin1String(label.key)) {
            return label.width;
        }
    }
    return -1;
}

// Every text of one window: its labels, check-box captions, push buttons and menu bar.
void measureWindow(const QString& name, QWidget& window, TDrawing& drawing) {
    const QImage shot = shownImage(window);
    const auto add = [&](const TDrawnText& text) { drawing[text.key] = text; };
    for (TShadowLabel* label : window.findChildren<TShadowLabel*>()) {
        if (label->window() != &window) {
            continue;
        }
        const QString key = name + QLatin1Char('/') + label->objectName();
        add(measure(key, shot, window, *label, label->rect(), label->text(), laidOutWidth(key)));
    }
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (button->window() != &window || button->text().isEmpty()) {
            continue;
        }
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const bool checkBox = qobject_cast<QCheckBox*>(button) != nullptr;
        const QRect contents = button->style()->subElementRect(
            checkBox ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option,
            button);
        // Inside a push button's bevel, which is drawn darker.
        const QRect area = checkBox ? contents : contents.adjusted(2, 2, -2, -2);
        add(measure(name + QLatin1Char('/') + button->objectName(), shot, window, *button, area,
                    button->text(), area.width()));
    }
    if (auto* mainWindow = qobject_cast<QMainWindow*>(&window)) {
        QMenuBar* bar = mainWindow->menuBar();
        QAction* file = bar->actions().constFirst();
        add(measure(name + QStringLiteral("/N1"), shot, window, *bar, bar->actionGeometry(file),
                    file->text(), bar->actionGeometry(file).width()));
    }
}

TDrawing measureProgram(TProgramWindows& windows) {
    TDrawing drawing;
    measureWindow(QStringLiteral("main"), windows.mainWindow(), drawing);
    // Shown alone, since it would cover part of the main window.
    windows.mainWindow().hide();
    measureWindow(QStringLiteral("about"), windows.aboutWindow(), drawing);
    return drawing;
}

// Runs this program measuring its windows in the given surroundings.
struct TChildRun {
    TDrawing drawing;
    QString errors;
};

TChildRun runMeasured(const QStringList& environment) {
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("drawn.txt"));
    QProcess child;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const QString& setting : environment) {
        variables.insert(setting.section(QLatin1Char('='), 0, 0),
                         setting.section(QLatin1Char('='), 1));
    }
    variables.insert(QStringLiteral("KORVELIN_DRAWN_TEXT_REPORT"), report);
    child.setProcessEnvironment(variables);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DrawnTextChild.Report")});
    TChildRun run;
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        ADD_FAILURE() << environment.join(QLatin1Char(' ')).toStdString() << ": the measuring run "
                      << "failed\n"
                      << child.readAllStandardOutput().toStdString()
                      << child.readAllStandardError().toStdString();
        return run;
    }
    run.errors = QString::fromLocal8Bit(child.readAllStandardError());
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ADD_FAILURE() << "no report from the measuring run";
        return run;
    }
    QTextStream lines(&file);
    while (!lines.atEnd()) {
        const TDrawnText text = TDrawnText::parse(lines.readLine());
        run.drawing[text.key] = text;
    }
    return run;
}

// Whether the text is drawn in the face it is laid out in, rather than a stand-in.
bool inLaidOutFace(const QString& key, const TDrawnText& text) {
    return text.family == QLatin1String("MS Sans Serif") ||
           (text.family == QLatin1String("Tahoma") && key.startsWith(QLatin1String("about/Rx")));
}

// Nothing clipped: the text fits where its control draws it, and a label is within a few
// pixels of its laid-out width in the laid-out face, no wider than it in a stand-in.
void expectFits(const TDrawing& drawing, const std::string& where) {
    for (const auto& [key, text] : drawing) {
        SCOPED_TRACE(where + " " + key.toStdString() + " in " + text.family.toStdString());
        ASSERT_FALSE(text.ink.isEmpty()) << "nothing drawn";
        EXPECT_GE(text.ink.left(), 0);
        EXPECT_LE(text.ink.right(), text.area.width() - 1);
        const int laidOut = laidOutWidth(key);
        if (laidOut > 0) {
            if (inLaidOutFace(key, text)) {
                EXPECT_NEAR(text.size.width(), laidOut, LaidOutTolerance);
            } else {
                EXPECT_LE(text.size.width(), laidOut);
            }
        } else if (text.room > 0) {
            EXPECT_LE(text.advance, text.room);
        }
    }
}

TEST(DrawnText, AtScaleOneEveryTextHasItsLaidOutSize) {
    TDialogRunner dialogs;
    TProgramWindows windows(dialogs);
    const TDrawing drawing = measureProgram(windows);
    ASSERT_EQ(drawing.size(), std::size(LaidOutLabels) + 2 + 25 + 1 + 1 + 1);
    expectFits(drawing, "scale 1");
    const bool lookAlikes = testing::withLookAlikes();
    for (const TLaidOutLabel& label : LaidOutLabels) {
        const TDrawnText& text = drawing.at(QLatin1String(label.key));
        SCOPED_TRACE(label.key);
        EXPECT_NEAR(text.size.height(), label.height, LaidOutTolerance);
        // The drawn text, not only its box: its pixels span nearly the whole width. A
        // stand-in is only kept within it.
        if (lookAlikes) {
            EXPECT_GE(text.ink.width(), label.width - 2 * LaidOutTolerance);
        }
    }
    // What is drawn: "MS Sans Serif" at 8 points (11 pixels, a 13-pixel cell) for the forms,
    // at 10 points (13 pixels, a 16-pixel cell) for the captions, and at 10 points also for
    // the 15-pixel labels, as Windows draws a bitmap font at its largest size not above the
    // one asked for; "Tahoma" 15 in the about window. Without the look-alikes the system's
    // sans-serif, at most at the laid-out size and at least at two thirds of it.
    const struct {
        const char* key;
        const char* family;
        int pixelSize;
        int laidOut;
    } faces[] = {
        {"main/N1", "MS Sans Serif", 11, 11},        {"main/Button1", "MS Sans Serif", 11, 11},
        {"main/CheckBox5", "MS Sans Serif", 13, 13}, {"main/RxLabel2", "MS Sans Serif", 13, 15},
        {"about/Button1", "MS Sans Serif", 11, 11},  {"about/RxLabel1", "Tahoma", 15, 15},
    };
    const QString standIn = testing::systemSansSerif().family;
    for (const auto& face : faces) {
        const TDrawnText& text = drawing.at(QLatin1String(face.key));
        SCOPED_TRACE(face.key);
        if (lookAlikes) {
            EXPECT_EQ(text.family, QLatin1String(face.family));
            EXPECT_EQ(text.pixelSize, face.pixelSize);
        } else {
            EXPECT_EQ(text.family, standIn);
            EXPECT_LE(text.pixelSize, face.laidOut);
            EXPECT_GE(text.pixelSize, face.laidOut * 2 / 3);
        }
    }
    // The captions in one size.
    for (const auto& [key, text] : drawing) {
        if (key.contains(QLatin1String("CheckBox"))) {
            EXPECT_EQ(text.pixelSize, drawing.at(QStringLiteral("main/CheckBox5")).pixelSize)
                << key.toStdString();
        }
    }
    // The captions are drawn larger than the forms' text, as laid out.
    EXPECT_GT(drawing.at(QStringLiteral("main/CheckBox5")).ink.height(),
              drawing.at(QStringLiteral("main/N1")).ink.height());
}

TEST(DrawnText, EverySizeOfTheBitmapFaceIsThere) {
    const struct {
        int asked;
        int drawn;
        int cell;
    } sizes[] = {{11, 11, 13}, {13, 13, 16}, {15, 13, 16}, {16, 16, 20}, {20, 16, 20}};
    // Without the look-alikes, where no text limits it, the stand-in draws at the size asked.
    const QString standIn = testing::systemSansSerif().family;
    for (const auto& size : sizes) {
        const QFont font = LaidOutFont(TFace::MsSansSerif, size.asked, 1.0);
        if (testing::withLookAlikes()) {
            EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("MS Sans Serif")) << size.asked;
            EXPECT_EQ(QFontInfo(font).pixelSize(), size.drawn) << size.asked;
            EXPECT_EQ(QFontMetrics(font).height(), size.cell) << size.asked;
        } else {
            EXPECT_EQ(QFontInfo(font).family(), standIn) << size.asked;
            EXPECT_EQ(QFontInfo(font).pixelSize(), size.asked) << size.asked;
        }
    }
}

TEST(DrawnText, OnScaledScreensTextsAreDrawnLargerWithGlyphsOfTheirSize) {
    const TChildRun plain = runMeasured({QStringLiteral("QT_SCALE_FACTOR=1")});
    ASSERT_FALSE(plain.drawing.empty());
    // A missing look-alike is said once, and only then.
    EXPECT_EQ(plain.errors.count(QStringLiteral("fonts-wine")), testing::withLookAlikes() ? 0 : 1)
        << plain.errors.toStdString();
    const struct {
        const char* setting;
        qreal scale;
    } screens[] = {
        {"QT_SCALE_FACTOR=1.25", 1.25},
        {"QT_SCALE_FACTOR=1.5", 1.5},
        {"QT_SCALE_FACTOR=2", 2},
        {"QT_SCREEN_SCALE_FACTORS=2", 2},
    };
    for (const auto& screen : screens) {
        const TChildRun scaled = runMeasured({QString::fromLatin1(screen.setting)});
        ASSERT_EQ(scaled.drawing.size(), plain.drawing.size()) << screen.setting;
        expectFits(scaled.drawing, screen.setting);
        for (const auto& [key, text] : scaled.drawing) {
            SCOPED_TRACE(std::string(screen.setting) + " " + key.toStdString());
            EXPECT_DOUBLE_EQ(text.scale, screen.scale);
            // No bitmap has glyphs of the scaled size: a scalable face draws.
            EXPECT_TRUE(text.scalable) << text.family.toStdString();
            // The glyphs grow with the screen, not only the spaces between them (those of the
            // bitmap face stayed as they were, half the height on a screen scaled by 2). The
            // stand-in's letters are proportioned a little unlike the bitmap's.
            const qreal grown =
                qreal(text.ink.height()) / plain.drawing.at(key).ink.height() / screen.scale;
            EXPECT_GT(grown, 0.75);
            EXPECT_LT(grown, 1.3);
        }
    }
}

TEST(DrawnText, WithoutTheLookAlikesAStandInFitsEveryWidth) {
    for (const char* scale : {"1", "2"}) {
        const TChildRun run =
            runMeasured({QStringLiteral("KORVELIN_TEST_LOOK_ALIKES=none"),
                         QStringLiteral("QT_SCALE_FACTOR=") + QLatin1String(scale)});
        ASSERT_FALSE(run.drawing.empty());
        expectFits(run.drawing, std::string("without look-alikes, scale ") + scale);
        for (const auto& [key, text] : run.drawing) {
            EXPECT_NE(text.family, QStringLiteral("MS Sans Serif")) << key.toStdString();
            EXPECT_TRUE(text.scalable) << key.toStdString();
        }
        // Said once.
        EXPECT_EQ(run.errors.count(QStringLiteral("fonts-wine")), 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral("MS Sans Serif"))) << scale;
        EXPECT_TRUE(
            run.errors.contains(testing::systemSansSerif().family + QStringLiteral(" stands in")))
            << run.errors.toStdString();
    }
}

// A window dragged from a plain screen to one scaled by 2 takes the fonts of that screen.
TEST(DrawnText, FollowsItsWindowToAScreenOfAnotherScale) {
    QTemporaryDir dir;
    const QString screens = dir.filePath(QStringLiteral("screens.json"));
    QFile config(screens);
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"screens": [
        {"name": "plain", "x": 0, "y": 0, "width": 1200, "height": 900, "logicalDpi": 96},
        {"name": "scaled", "x": 1200, "y": 0, "width": 1200, "height": 900, "logicalDpi": 96}]})");
    config.close();
    const QStringList twoScreens = {
        QStringLiteral("QT_QPA_PLATFORM=offscreen:configfile=") + screens,
        QStringLiteral("QT_SCREEN_SCALE_FACTORS=plain=1;scaled=2")};
    const TChildRun plain = runMeasured(twoScreens);
    const TChildRun moved =
        runMeasured(twoScreens + QStringList{QStringLiteral("KORVELIN_DRAWN_TEXT_MOVE_TO=1200,0")});
    ASSERT_FALSE(plain.drawing.empty());
    ASSERT_EQ(moved.drawing.size(), plain.drawing.size());
    expectFits(moved.drawing, "moved to the scaled screen");
    for (const auto& [key, text] : moved.drawing) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_DOUBLE_EQ(plain.drawing.at(key).scale, 1.0);
        EXPECT_DOUBLE_EQ(text.scale, 2.0);
        EXPECT_TRUE(text.scalable) << text.family.toStdString();
        EXPECT_GT(qreal(text.ink.height()) / plain.drawing.at(key).ink.height(), 1.5);
    }
    EXPECT_EQ(plain.drawing.at(QStringLiteral("main/CheckBox5")).family,
              testing::withLookAlikes() ? QStringLiteral("MS Sans Serif")
                                        : testing::systemSansSerif().family);
}

// Look-alike files that are not what they should be: cut short, a font of another family,
// and, where there are look-alikes to copy, one with a bitmap size table claiming more sizes
// than the file holds. The program draws as without them.
TEST(DrawnText, BrokenLookAlikesAreTakenForMissingOnes) {
    const QString other = testing::systemSansSerif().file;
    QFile otherFont(other);
    ASSERT_TRUE(otherFont.open(QIODevice::ReadOnly)) << other.toStdString();
    struct TBroken {
        const char* name;
        QByteArray bytes;
    };
    std::vector<TBroken> broken = {{"other.ttf", otherFont.readAll()}};
    if (testing::withLookAlikes()) {
        QFile original(testing::lookAlikesOfThisRun().msSansSerif);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        const QByteArray font = original.readAll();
        const qsizetype table = font.indexOf("EBLC");
        ASSERT_GT(table, 0);
        const quint32 offset = qFromBigEndian<quint32>(font.constData() + table + 8);
        QByteArray tooManySizes = font;
        qToBigEndian<quint32>(0x7fffffff, tooManySizes.data() + offset + 4);
        broken.push_back({"short.ttf", font.left(2000)});
        broken.push_back({"sizes.ttf", tooManySizes});
    } else {
        broken.push_back({"short.ttf", broken.front().bytes.left(2000)});
    }
    QTemporaryDir dir;
    for (const auto& file : broken) {
        const QString path = dir.filePath(QLatin1String(file.name));
        QFile copy(path);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(file.bytes);
        copy.close();
        const TChildRun run = runMeasured(
            {QStringLiteral("KORVELIN_TEST_LOOK_ALIKES=") + path + QLatin1Char(':') + path});
        ASSERT_FALSE(run.drawing.empty()) << file.name;
        expectFits(run.drawing, file.name);
        for (const auto& [key, text] : run.drawing) {
            EXPECT_EQ(text.family, testing::systemSansSerif().family)
                << file.name << " " << key.toStdString();
        }
        EXPECT_EQ(run.errors.count(QStringLiteral("fonts-wine")), 1) << run.errors.toStdString();
    }
}

// Measures this run's windows into the file named by KORVELIN_DRAWN_TEXT_REPORT.
TEST(DrawnTextChild, Report) {
    const QString report = qEnvironmentVariable("KORVELIN_DRAWN_TEXT_REPORT");
    if (report.isEmpty()) {
        GTEST_SKIP() << "run by the DrawnText tests";
    }
    TDialogRunner dialogs;
    TProgramWindows windows(dialogs);
    // Moved there once shown, as a person drags a window to another screen.
    const QString place = qEnvironmentVariable("KORVELIN_DRAWN_TEXT_MOVE_TO");
    if (!place.isEmpty()) {
        const QPoint offset(place.section(QLatin1Char(','), 0, 0).toInt(),
                            place.section(QLatin1Char(','), 1).toInt());
        for (QWidget* window : {static_cast<QWidget*>(&windows.mainWindow()),
                                static_cast<QWidget*>(&windows.aboutWindow())}) {
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            QScreen* there = QGuiApplication::screenAt(window->geometry().center() + offset);
            ASSERT_NE(there, nullptr);
            window->move(window->pos() + offset);
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->screen() == there; }));
        }
        windows.aboutWindow().hide();
    }
    const TDrawing drawing = measureProgram(windows);
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&file);
    for (const auto& [key, text] : drawing) {
        out << text.line() << '\n';
    }
}

}  // namespace
}  // namespace korvelin
