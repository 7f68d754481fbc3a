#include "interface_fonts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cstdio>

#include "ui/platform/bitmap_font_strikes.h"

namespace korvelin {

namespace {

const QString MsSansSerif = QStringLiteral("MS Sans Serif");
const QString Tahoma = QStringLiteral("Tahoma");
// Fontconfig's generic family, which it resolves to the system's sans-serif face.
const QString GenericSansSerif = QStringLiteral("Sans Serif");

// What there is to draw the two faces with, settled once at start.
struct TFaces {
    bool msSansSerif = false;
    bool msSansSerifScalable = false;
    // The sizes (ems, in pixels) of the look-alike's strikes, ascending; empty when the
    // system's own "MS Sans Serif" is used.
    QList<int> msSansSerifStrikes;
    bool tahoma = false;
    QString standIn;
};

TFaces& faces() {
    static TFaces installed;
    return installed;
}

// Registers every strike of the "MS Sans Serif" look-alike; returns their ems, none if the
// file is not such a font.
QList<int> installStrikes(const QString& fileName) {
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<int> ems;
    for (const TStrike& strike : SplitStrikes(file.readAll())) {
        const int id = QFontDatabase::addApplicationFontFromData(strike.font);
        if (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(MsSansSerif)) {
            ems.append(strike.em);
        }
    }
    std::sort(ems.begin(), ems.end());
    return ems;
}

bool installFile(const QString& family, const QString& fileName) {
    if (fileName.isEmpty()) {
        return false;
    }
    const int id = QFontDatabase::addApplicationFont(fileName);
    return id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(family);
}

QFont sized(const QString& family, int pixelSize) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    return font;
}

// Windows draws a bitmap face at its largest size not above the one asked for, or at its
// smallest.
int windowsStrike(const QList<int>& ems, int pixelSize) {
    int chosen = ems.constFirst();
    for (int em : ems) {
        if (em <= pixelSize) {
            chosen = em;
        }
    }
    return chosen;
}

bool fits(const QFont& font, std::span<const TTextRoom> rooms) {
    const QFontMetrics metrics(font);
    return std::all_of(rooms.begin(), rooms.end(), [&metrics](const TTextRoom& room) {
        return metrics.horizontalAdvance(room.text) <= room.width;
    });
}

// Below two thirds of the laid-out size a stand-in is too small to read; it is drawn there
// even if some text does not fit.
QFont standInFont(int pixelSize, std::span<const TTextRoom> rooms) {
    const int smallest = std::max(1, pixelSize * 2 / 3);
    for (int size = pixelSize; size > smallest; --size) {
        const QFont font = sized(faces().standIn, size);
        if (fits(font, rooms)) {
            return font;
        }
    }
    return sized(faces().standIn, smallest);
}

}  // namespace

TLookAlikeFiles TLookAlikeFiles::foundAtBuild() {
    return {QString::fromLocal8Bit(KORVELIN_MS_SANS_SERIF_FILE),
            QString::fromLocal8Bit(KORVELIN_TAHOMA_FILE)};
}

void InstallInterfaceFonts(const TLookAlikeFiles& files) {
    TFaces& installed = faces();
    installed = {};
    // Every font registered makes Qt read the system's fonts anew at the next question about
    // fonts, so all questions come first, then all registrations.
    // One list of the families answers both; each QFontDatabase::hasFamily would ask
    // fontconfig for its substitutions and build the list again.
    const QStringList families = QFontDatabase::families();
    const auto has = [&families](const QString& family) {
        return std::any_of(families.begin(), families.end(), [&family](const QString& name) {
            return name.compare(family, Qt::CaseInsensitive) == 0 ||
                   name.startsWith(family + QStringLiteral(" ["), Qt::CaseInsensitive);
        });
    };
    const bool systemMsSansSerif = has(MsSansSerif);
    const bool systemTahoma = has(Tahoma);
    if (systemMsSansSerif) {
        installed.msSansSerif = true;
        installed.msSansSerifScalable = QFontDatabase::isSmoothlyScalable(MsSansSerif);
    } else {
        installed.msSansSerifStrikes = installStrikes(files.msSansSerif);
        installed.msSansSerif = !installed.msSansSerifStrikes.isEmpty();
    }
    installed.tahoma = systemTahoma || installFile(Tahoma, files.tahoma);
    if (installed.tahoma) {
        installed.standIn = Tahoma;
    } else {
        QFont generic;
        generic.setStyleHint(QFont::SansSerif);
        generic.setFamily(GenericSansSerif);
        installed.standIn = QFontInfo(generic).family();
    }

    QStringList missing;
    if (!installed.msSansSerif) {
        missing.append(MsSansSerif);
    }
    if (!installed.tahoma) {
        missing.append(Tahoma);
    }
    static bool reported = false;
    if (!missing.isEmpty() && !reported) {
        reported = true;
        std::fprintf(stderr,
                     "%s: no usable font %s (Debian package fonts-wine); %s stands in, at "
                     "sizes that fit the windows\n",
                     qPrintable(QCoreApplication::applicationName()),
                     qPrintable(missing.join(QStringLiteral(", "))), qPrintable(installed.standIn));
    }
}

QFont LaidOutFont(TFace face, int pixelSize, qreal devicePixelRatio,
                  std::span<const TTextRoom> rooms) {
    const TFaces& installed = faces();
    if (face == TFace::Tahoma) {
        if (installed.tahoma) {
            return sized(Tahoma, pixelSize);
        }
    } else if (installed.msSansSerifScalable) {
        return sized(MsSansSerif, pixelSize);
    } else if (installed.msSansSerif && devicePixelRatio == 1.0) {
        // Another style than the one the windows were laid out for may leave the texts less
        // room than the face needs; the stand-in is then fitted to it.
        const QList<int>& strikes = installed.msSansSerifStrikes;
        const QFont bitmap =
            sized(MsSansSerif, strikes.isEmpty() ? pixelSize : windowsStrike(strikes, pixelSize));
        if (fits(bitmap, rooms)) {
            return bitmap;
        }
    }
    return standInFont(pixelSize, rooms);
}

TTextRoom CaptionRoom(const QAbstractButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    const QStyle* style = button.style();
    int taken = 0;
    if (qobject_cast<const QCheckBox*>(&button) != nullptr) {
        taken = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, &button) +
                style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, &button);
    } else {
        taken = 2 * (style->pixelMetric(QStyle::PM_ButtonMargin, &option, &button) +
                     style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &button));
    }
    return {button.text(), button.width() - taken};
}

}  // namespace korvelin
