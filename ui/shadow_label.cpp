#include "shadow_label.h"

#include <QEvent>
#include <QPainter>

namespace korvelin {

namespace {

// The shadow sits one pixel up and left of the text, so the text is drawn one pixel in.
constexpr int ShadowOffset = 1;

}  // namespace

TShadowLabel::TShadowLabel(QWidget* parent) : QLabel(parent) {}

void TShadowLabel::setText(const QString& text) {
    QLabel::setText(text);
    fitText();
}

QSize TShadowLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + ShadowOffset, metrics.height() + ShadowOffset};
}

void TShadowLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    const QRect area = rect().adjusted(0, 0, -ShadowOffset, -ShadowOffset);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    painter.setPen(palette().color(QPalette::Light));
    painter.drawText(area, flags, text());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area.translated(ShadowOffset, ShadowOffset), flags, text());
}

bool TShadowLabel::event(QEvent* event) {
    const bool handled = QLabel::event(event);
    if (event->type() == QEvent::Polish) {
        adjustSize();  // the style is known now, and the font the label will be shown in
    } else if (event->type() == QEvent::FontChange) {
        fitText();
    }
    return handled;
}

// Until it is polished, before it is first shown, a label's text and font may still change,
// as a window is being set up; it is measured once, then, and after that at every change.
void TShadowLabel::fitText() {
    if (testAttribute(Qt::WA_WState_Polished)) {
        adjustSize();
    }
}

}  // namespace korvelin
