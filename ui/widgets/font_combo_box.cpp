#include "font_combo_box.h"

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOption>
#include <algorithm>

#include "ui/widgets/drop_down.h"

namespace korvelin {

namespace {

constexpr int MarkSize = 12;
constexpr int MarkRole = Qt::UserRole;

using TMark = TFontComboBox::TMark;

TMark markOfFormat(const char* format) {
    const QLatin1StringView name(format);
    if (name == QLatin1StringView("TrueType")) {
        return TMark::TrueType;
    }
    if (name == QLatin1StringView("Type 1") || name == QLatin1StringView("CID Type 1")) {
        return TMark::Device;
    }
    return TMark::None;
}

// Where a family has files of several kinds, the TrueType mark wins over the printer's.
int precedence(TMark mark) {
    return mark == TMark::TrueType ? 2 : mark == TMark::Device ? 1 : 0;
}

// Every name of every font file fontconfig has installed, with the mark of the family. Qt's
// own list adds fontconfig's generic aliases ("Sans Serif", "Serif", "Monospace"), which
// name no font, and the fonts this program registered for its own look; neither is here.
// Nor does Qt know a file's format: to it TrueType and PostScript are alike, both scalable.
QHash<QString, TMark> installedFamilies() {
    QHash<QString, TMark> families;
    const FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetSystem);
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        FcChar8* format = nullptr;
        const TMark mark = FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch
                               ? markOfFormat(reinterpret_cast<const char*>(format))
                               : TMark::None;
        FcChar8* family = nullptr;
        for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
            TMark& known = families[QString::fromUtf8(reinterpret_cast<const char*>(family))];
            if (precedence(mark) > precedence(known)) {
                known = mark;
            }
        }
    }
    return families;
}

// The marks are drawn in whole pixels of the screen: every stroke as thick as the scale
// rounded (one pixel at 1 and 1.25, two at 1.5 to 2), where a one-pixel pen scaled by 1.5 or
// 1.75 fell one or two pixels thick depending on where each stroke lay.
class TMarkGrid {
public:
    TMarkGrid(QPainter& painter, qreal scale)
        : painter_(painter),
          scale_(scale),
          size_(painter.device()->width()),
          stroke_(std::max(1, qRound(scale))) {}

    // Where a pixel of the 12-pixel mark begins, in the screen's pixels.
    int at(int pixel) const { return qRound(pixel * scale_); }
    int stroke() const { return stroke_; }
    QPainter& painter() { return painter_; }

    // A box whose sides lie on these pixels of the mark, in ink, filled with paper. Each side
    // is placed from the nearer edge of the mark, so that the mark stays as symmetric as it is.
    void box(int left, int top, int right, int bottom, const QColor& ink, const QColor& paper) {
        const QRect outer(QPoint(side(left), side(top)),
                          QPoint(side(right) + stroke_ - 1, side(bottom) + stroke_ - 1));
        painter_.fillRect(outer, ink);
        painter_.fillRect(outer.adjusted(stroke_, stroke_, -stroke_, -stroke_), paper);
    }

private:
    int side(int pixel) const {
        return pixel < MarkSize / 2 ? at(pixel) : size_ - at(MarkSize - 1 - pixel) - stroke_;
    }

    QPainter& painter_;
    qreal scale_;
    int size_;
    int stroke_;
};

// The "T" in a box.
void drawTrueTypeMark(TMarkGrid& grid, const QColor& ink, const QColor& paper) {
    grid.box(0, 0, MarkSize - 1, MarkSize - 1, ink, paper);
    // The bar over pixels 3 to 8 of row 3, the stem down column 6 from row 3 to row 9.
    QPainter& painter = grid.painter();
    painter.fillRect(
        QRect(grid.at(3), grid.at(3), grid.at(MarkSize - 3) - grid.at(3), grid.stroke()), ink);
    painter.fillRect(
        QRect(grid.at(MarkSize / 2), grid.at(3), grid.stroke(), grid.at(MarkSize - 2) - grid.at(3)),
        ink);
}

// A small printer: the paper going in, the printer, the printed sheet coming out.
void drawDeviceMark(TMarkGrid& grid, const QColor& ink, const QColor& paper) {
    grid.box(3, 0, MarkSize - 4, 4, ink, paper);
    grid.box(0, 4, MarkSize - 1, MarkSize - 3, ink, paper);
    grid.box(3, MarkSize - 3, MarkSize - 4, MarkSize - 1, ink, paper);
}

// The marks, drawn in `ink` on `paper`: a "T" for TrueType, a small printer for the
// printer's PostScript fonts.
QPixmap drawMark(TMark mark, qreal scale, const QColor& ink, const QColor& paper) {
    QPixmap pixmap(QSize(MarkSize, MarkSize) * scale);
    pixmap.fill(Qt::transparent);
    if (mark != TMark::None) {
        QPainter painter(&pixmap);
        TMarkGrid grid(painter, scale);
        if (mark == TMark::TrueType) {
            drawTrueTypeMark(grid, ink, paper);
        } else {
            drawDeviceMark(grid, ink, paper);
        }
    }
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

// A mark, drawn when it is shown and at the scale of the screen it is shown on, so that it is
// as sharp at 1.25 or 3 as at 1 and 2 (a picture drawn ahead at set scales is scaled, and
// blurs); grey, like the names, when the list is disabled. An empty one keeps every name at
// the same indent.
class TMarkIconEngine : public QIconEngine {
public:
    TMarkIconEngine(TMark mark, const QPalette& palette)
        : mark_(mark),
          disabledInk_(palette.color(QPalette::Disabled, QPalette::Text)),
          disabledPaper_(palette.color(QPalette::Disabled, QPalette::Base)) {}

    QIconEngine* clone() const override { return new TMarkIconEngine(*this); }

    QPixmap scaledPixmap(const QSize&, QIcon::Mode mode, QIcon::State, qreal scale) override {
        if (mode == QIcon::Disabled) {
            return drawMark(mark_, scale, disabledInk_, disabledPaper_);
        }
        const QPixmap normal = drawMark(mark_, scale, QColor(0, 0, 128), Qt::white);
        if (mode == QIcon::Normal) {
            return normal;
        }
        // The mark of a selected row is tinted by the style, as any picture there is.
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, normal, &option);
        return generated.isNull() ? normal : generated;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        painter->drawPixmap(rect.topLeft(), scaledPixmap(rect.size(), mode, state,
                                                         painter->device()->devicePixelRatioF()));
    }

private:
    TMark mark_;
    QColor disabledInk_;
    QColor disabledPaper_;
};

// The list opens below the control, up to eight rows at a time, like every other drop-down;
// some styles lay a pick-only list over the control with every row at once.
class TListBelowStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ComboBox_Popup) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

TFontComboBox::TFontComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setMaxVisibleItems(ListVisibleRows);

    const QHash<QString, TMark> installed = installedFamilies();
    QStringList names;
    for (const QString& family : QFontDatabase::families()) {
        const QString name = plainFamilyName(family);
        if (installed.contains(name) && !QFontDatabase::isPrivateFamily(family)) {
            names.append(name);
        }
    }
    names.removeDuplicates();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    const QIcon icons[] = {QIcon(new TMarkIconEngine(TMark::None, palette())),
                           QIcon(new TMarkIconEngine(TMark::TrueType, palette())),
                           QIcon(new TMarkIconEngine(TMark::Device, palette()))};
    for (const QString& name : names) {
        const auto mark = static_cast<int>(installed.value(name));
        addItem(icons[mark], name, mark);
    }
    setCurrentIndex(-1);
}

// What only the opened list needs is given when it first opens: the style that opens it below
// the control, and the marks' size, which QComboBox gives by making the list there and then.
// At start-up they would be a second style to make and polish the control with, and a list
// nobody may open (its cost: docs/benchmarks.md). The closed control draws its mark at that
// size all along.
void TFontComboBox::showPopup() {
    if (dynamic_cast<TListBelowStyle*>(style()) == nullptr) {
        auto* listBelow = new TListBelowStyle(style()->name());
        listBelow->setParent(this);
        setStyle(listBelow);
        setIconSize(QSize(MarkSize, MarkSize));
    }
    QComboBox::showPopup();
}

void TFontComboBox::initStyleOption(QStyleOptionComboBox* option) const {
    QComboBox::initStyleOption(option);
    option->iconSize = QSize(MarkSize, MarkSize);
}

std::vector<std::string> TFontComboBox::families() const {
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(count()));
    for (int i = 0; i < count(); ++i) {
        result.push_back(itemText(i).toStdString());
    }
    return result;
}

TFontComboBox::TMark TFontComboBox::mark(int row) const {
    return static_cast<TMark>(itemData(row, MarkRole).toInt());
}

QString TFontComboBox::plainFamilyName(const QString& family) {
    if (family.endsWith(QLatin1Char(']'))) {
        const qsizetype open = family.lastIndexOf(QLatin1Char('['));
        if (open > 0) {
            return family.left(open).trimmed();
        }
    }
    return family;
}

}  // namespace korvelin
