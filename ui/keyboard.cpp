#include "keyboard.h"

#include <qpa/qwindowsysteminterface.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QShortcut>
#include <QStyleOptionMenuItem>
#include <QWindow>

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
    // Once F10 itself has been handled.
    connect(f10, &QShortcut::activated, this, &TMenuBar::takeKeyboard, Qt::QueuedConnection);
}

// Qt offers no call for what Alt does: the menu bar takes the keyboard when Alt is pressed
// and released alone in its window, so its window is given that, as Qt's own tests type it
// (the key down, then down with itself as the modifier, then up).
void TMenuBar::takeKeyboard() {
    QWindow* window = this->window()->windowHandle();
    if (hasFocus() || window == nullptr) {
        return;
    }
    using Keys = QWindowSystemInterface;
    Keys::handleKeyEvent<Keys::SynchronousDelivery>(window, QEvent::KeyPress, Qt::Key_Alt,
                                                    Qt::NoModifier);
    Keys::handleKeyEvent<Keys::SynchronousDelivery>(window, QEvent::KeyPress, Qt::Key_Alt,
                                                    Qt::AltModifier);
    Keys::handleKeyEvent<Keys::SynchronousDelivery>(window, QEvent::KeyRelease, Qt::Key_Alt,
                                                    Qt::NoModifier);
}

void TMenuBar::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenuBar::initStyleOption(option, action);
    if (hasFocus() && (option->state & QStyle::State_Selected)) {
        option->state |= QStyle::State_Sunken;
    }
}

}  // namespace korvelin
