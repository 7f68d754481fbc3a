#include "shadow_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace korvelin {

namespace {

// The shadow sits one pixel up and left of the text, so the text is drawn one pixel in.
constexpr int ShadowOffset = 1;

// A link label as screen readers take it: a link named by its text that can be pressed.
class TLinkPresentation : public QAccessibleWidget {
public:
    explicit TLinkPresentation(TLinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<TLinkLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == pressAction()) {
            static_cast<TLinkLabel*>(widget())->follow();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* linkPresentation(const QString& className, QObject* object) {
    if (className == QLatin1StringView("korvelin::TLinkLabel")) {
        return new TLinkPresentation(static_cast<TLinkLabel*>(object));
    }
    return nullptr;
}

}  // namespace

// In the window-text colour, also on a form painted in the button face.
TShadowLabel::TShadowLabel(QWidget* parent) : QLabel(parent) {
    setForegroundRole(QPalette::WindowText);
}

// Until it is first shown the label keeps the width the form laid it out at.
TTextRoom TShadowLabel::textRoom() const {
    return {text(), (measured_ ? laidOutWidth_ : width()) - ShadowOffset};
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
    if (event->type() == QEvent::Show) {
        if (!measured_) {
            measured_ = true;
            laidOutWidth_ = width();
            // A text set while the label shows is announced to its parent, as a layout
            // request, by QLabel's own change of the size hint.
            if (parentWidget() != nullptr) {
                parentWidget()->installEventFilter(this);
            }
        }
        fitText();  // also a text set while it was hidden
    } else if (event->type() == QEvent::FontChange) {
        fitText();
    }
    return handled;
}

bool TShadowLabel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && watched == parentWidget()) {
        fitText();
    }
    return QLabel::eventFilter(watched, event);
}

// While a window is set up its labels take their texts and fonts, and Qt polishes even the
// widgets of a hidden window; measuring then would load the fonts of a window nobody has
// opened. So a label is measured when first shown, in the font it is shown in, and at every
// change after that.
void TShadowLabel::fitText() {
    if (!measured_) {
        return;
    }
    const QSize text = sizeHint();
    if (size() != text) {
        resize(text);
    }
}

TLinkLabel::TLinkLabel(QWidget* parent) : TShadowLabel(parent) {
    setFocusPolicy(Qt::TabFocus);
    QAccessible::installFactory(linkPresentation);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            follow();
            return;
        default:
            TShadowLabel::keyPressEvent(event);
    }
}

void TLinkLabel::paintEvent(QPaintEvent* event) {
    TShadowLabel::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.backgroundColor = palette().color(backgroundRole());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

}  // namespace korvelin
