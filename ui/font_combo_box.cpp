/*
 * Fills the drop-down once, in the constructor, from names stripped by plainFamilyName. The items
 * are the only store, so families() reads the names back from them.
 */
#include "font_combo_box.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace korvelin {

namespace {

constexpr int MarkSize = 12;

// The mark of an outline family: a small "T" on white.
QIcon outlineMark() {
    QPixmap pixmap(MarkSize, MarkSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0, 0, 128));
    painter.setBrush(Qt::white);
    // The pen draws one pixel past the given width and height, so 11 fills pixels 0 to 11 of the
    // 12.
    painter.drawRect(0, 0, MarkSize - 1, MarkSize - 1);
    painter.drawLine(3, 3, MarkSize - 4, 3);
    painter.drawLine(MarkSize / 2, 3, MarkSize / 2, MarkSize - 3);
    return QIcon(pixmap);
}

// An empty picture, so that every name starts at the same indent.
QIcon noMark() {
    QPixmap pixmap(MarkSize, MarkSize);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

}  // namespace

TFontComboBox::TFontComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setIconSize(QSize(MarkSize, MarkSize));
    QStringList names;
    for (const QString& family : QFontDatabase::families()) {
        names.append(plainFamilyName(family));
    }
    // Must follow the stripping: one family from two foundries becomes equal names only then.
    names.removeDuplicates();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Names differing only in case fall back to the exact comparison, which keeps their order
        // fixed.
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    const QIcon outline = outlineMark();
    const QIcon none = noMark();
    for (const QString& name : names) {
        addItem(QFontDatabase::isSmoothlyScalable(name) ? outline : none, name);
    }
    // Qt selects the first item added to an empty list; this leaves nothing chosen.
    setCurrentIndex(-1);
}

std::vector<std::string> TFontComboBox::families() const {
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(count()));
    for (int i = 0; i < count(); ++i) {
        result.push_back(itemText(i).toStdString());
    }
    return result;
}

QString TFontComboBox::plainFamilyName(const QString& family) {
    if (family.endsWith(QLatin1Char(']'))) {
        const qsizetype open = family.lastIndexOf(QLatin1Char('['));
        // A name that is all brackets stays whole, never empty. "Courier [urw]" has its bracket at
        // 8, leaving "Courier " to trim.
        if (open > 0) {
            return family.left(open).trimmed();
        }
    }
    return family;
}

}  // namespace korvelin
