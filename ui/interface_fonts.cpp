#include "interface_fonts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace korvelin {

namespace {

const QString SansSerif = QStringLiteral("MS Sans Serif");
const QString Tahoma = QStringLiteral("Tahoma");

// What there is to draw the two faces with, settled once at start.
struct TFaces {
    bool sansSerif = false;
    bool sansSerifScalable = false;
    // The sizes (ems, in pixels) of the look-alike's strikes, ascending; empty when the
    // system's own "MS Sans Serif" is used.
    QList<int> sansSerifStrikes;
    bool tahoma = false;
    QString standIn;
};

TFaces& faces() {
    static TFaces installed;
    return installed;
}

// Where the size records of an sfnt font file's bitmap location table (EBLC) are.
struct TBitmapSizes {
    qsizetype count = 0;
    qsizetype first = 0;  // offset of the first 48-byte size record
};

constexpr qsizetype SizeRecordLength = 48;
constexpr qsizetype AscenderAt = 16;  // in a size record: the horizontal line metrics
constexpr qsizetype PpemXAt = 44;
constexpr qsizetype PpemYAt = 45;

TBitmapSizes bitmapSizes(const QByteArray& font) {
    const auto* bytes = reinterpret_cast<const uchar*>(font.constData());
    const qsizetype length = font.size();
    if (length < 12) {
        return {};
    }
    const qsizetype tables = qFromBigEndian<quint16>(bytes + 4);
    for (qsizetype i = 0; i < tables && 12 + 16 * (i + 1) <= length; ++i) {
        const uchar* record = bytes + 12 + 16 * i;
        if (std::memcmp(record, "EBLC", 4) != 0) {
            continue;
        }
        const qsizetype offset = qFromBigEndian<quint32>(record + 8);
        if (offset + 8 > length || qFromBigEndian<quint16>(bytes + offset) != 2) {
            return {};
        }
        const qsizetype count = qFromBigEndian<quint32>(bytes + offset + 4);
        if (count > (length - offset - 8) / SizeRecordLength) {
            return {};
        }
        return {count, offset + 8};
    }
    return {};
}

// One size of a bitmap font, as a font file of its own.
struct TStrike {
    int em;
    QByteArray font;
};

// The look-alike of "MS Sans Serif" is a bitmap font holding several sizes (strikes) in one
// file, and Qt's font database registers only the first of them, so that every size asked
// for was drawn at that one. Split into one copy per strike, each size is registered. The
// file gives each strike's cell height (13, 16, 20) as its size, where Windows sizes a font
// by its em, the cell less the internal leading: for this face the ascent (11, 13 and 16
// pixels, the 8, 10 and 12 points of the original), which each copy takes as its size.
QList<TStrike> strikeFonts(const QByteArray& font) {
    const TBitmapSizes sizes = bitmapSizes(font);
    QList<TStrike> strikes;
    for (qsizetype k = 0; k < sizes.count; ++k) {
        const qsizetype record = sizes.first + k * SizeRecordLength;
        const auto em = static_cast<signed char>(font.at(record + AscenderAt));
        if (em <= 0) {
            return {};
        }
        QByteArray strike = font;
        qToBigEndian<quint32>(1, strike.data() + sizes.first - 4);
        std::memcpy(strike.data() + sizes.first, font.constData() + record, SizeRecordLength);
        strike[sizes.first + PpemXAt] = static_cast<char>(em);
        strike[sizes.first + PpemYAt] = static_cast<char>(em);
        strikes.append({em, strike});
    }
    return strikes;
}

// Registers every strike of the "MS Sans Serif" look-alike; returns their ems, none if the
// file is not such a font.
QList<int> installStrikes(const QString& fileName) {
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray font = file.readAll();
    QList<int> ems;
    for (const TStrike& strike : strikeFonts(font)) {
        const int id = QFontDatabase::addApplicationFontFromData(strike.font);
        if (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(SansSerif)) {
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

// Follows a window to screens of other scales.
class TScaleFollower : public QObject {
public:
    TScaleFollower(QWidget& window, std::function<void(qreal)> applyFonts)
        : QObject(&window), window_(window), applyFonts_(std::move(applyFonts)) {
        window.installEventFilter(this);
        update();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window's screen is known once it has a native window; Qt tells of a move to
        // another screen before it paints the window there, so that no text is drawn there
        // in a font for the other screen. Another style leaves the captions other room.
        if (watched == &window_) {
            if (event->type() == QEvent::WinIdChange ||
                event->type() == QEvent::ScreenChangeInternal) {
                update();
            } else if (event->type() == QEvent::StyleChange) {
                applyFonts_(appliedScale_);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void update() {
        const qreal scale = window_.devicePixelRatioF();
        if (scale != appliedScale_) {
            appliedScale_ = scale;
            applyFonts_(scale);
        }
    }

    QWidget& window_;
    std::function<void(qreal)> applyFonts_;
    qreal appliedScale_ = 0;
};

}  // namespace

TLookAlikeFiles TLookAlikeFiles::installed() {
    return {QString::fromLocal8Bit(KORVELIN_SANS_SERIF_FILE),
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
    const bool systemSansSerif = has(SansSerif);
    const bool systemTahoma = has(Tahoma);
    if (systemSansSerif) {
        installed.sansSerif = true;
        installed.sansSerifScalable = QFontDatabase::isSmoothlyScalable(SansSerif);
    } else {
        installed.sansSerifStrikes = installStrikes(files.sansSerif);
        installed.sansSerif = !installed.sansSerifStrikes.isEmpty();
    }
    installed.tahoma = systemTahoma || installFile(Tahoma, files.tahoma);
    if (installed.tahoma) {
        installed.standIn = Tahoma;
    } else {
        QFont sansSerif;
        sansSerif.setStyleHint(QFont::SansSerif);
        sansSerif.setFamily(QStringLiteral("Sans Serif"));
        installed.standIn = QFontInfo(sansSerif).family();
    }

    QStringList missing;
    if (!installed.sansSerif) {
        missing.append(SansSerif);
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
    } else if (installed.sansSerifScalable) {
        return sized(SansSerif, pixelSize);
    } else if (installed.sansSerif && devicePixelRatio == 1.0) {
        // Another style than the one the windows were laid out for may leave the texts less
        // room than the face needs; the stand-in is then fitted to it.
        const QList<int>& strikes = installed.sansSerifStrikes;
        const QFont bitmap =
            sized(SansSerif, strikes.isEmpty() ? pixelSize : windowsStrike(strikes, pixelSize));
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

void FollowScreenScale(QWidget& window, std::function<void(qreal)> applyFonts) {
    new TScaleFollower(window, std::move(applyFonts));
}

void SetFormLook(QWidget& form) {
    // Painted in the palette's button face, also after the palette changes; without filling,
    // a window is painted in the palette's window colour whatever its role.
    form.setBackgroundRole(QPalette::Button);
    form.setAutoFillBackground(true);
}

}  // namespace korvelin
