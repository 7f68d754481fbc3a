#include "keyboard.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QShortcut>
#include <QStyleOptionMenuItem>

namespace korvelin {

namespace {

class TEnterPresses : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                static_cast<QAbstractButton*>(watched)->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void PressOnEnter(QAbstractButton& button) {
    button.installEventFilter(new TEnterPresses(&button));
}

TMenuBar::TMenuBar(QWidget* parent) : QMenuBar(parent) {
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setContext(Qt::WindowShortcut);
    connect(f10, &QShortcut::activated, this, [this] {
        if (!actions().isEmpty()) {
            setActiveAction(actions().constFirst());
        }
    });
}

void TMenuBar::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenuBar::initStyleOption(option, action);
    if (hasFocus() && (option->state & QStyle::State_Selected)) {
        option->state |= QStyle::State_Sunken;
    }
}

}  // namespace korvelin
