#include "menu_bar.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QStyleOptionMenuItem>

namespace korvelin {

TMenuBar::TMenuBar(QWidget* parent) : QMenuBar(parent) {
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setContext(Qt::WindowShortcut);
    // Once F10 itself has been handled.
    connect(f10, &QShortcut::activated, this, &TMenuBar::takeKeyboard, Qt::QueuedConnection);
}

// Qt offers no call for what Alt does: the menu bar takes the keyboard when Alt is pressed
// and released alone in its window, so its window is sent that press and release.
void TMenuBar::takeKeyboard() {
    QWidget* window = this->window();
    if (hasFocus() || window == this) {
        return;
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
}

void TMenuBar::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenuBar::initStyleOption(option, action);
    if (hasFocus() && (option->state & QStyle::State_Selected)) {
        option->state |= QStyle::State_Sunken;
    }
}

}  // namespace korvelin
