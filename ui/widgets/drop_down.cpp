#include "drop_down.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>

namespace korvelin {

namespace {

// One completer for every drop-down to hold for a moment; it lives as long as the
// application.
QCompleter& placeholderCompleter() {
    static QPointer<QCompleter> placeholder;
    if (placeholder.isNull()) {
        placeholder = new QCompleter(QCoreApplication::instance());
    }
    return *placeholder;
}

}  // namespace

// QComboBox::setEditable would build the pop-up list first, as for a pick-only list, and give
// the text field a completer that matches the list without regard to case, which would change
// what is typed. The field is handed over holding a placeholder completer instead, so that Qt
// makes none of its own, and the placeholder is taken off at once. (With setEditable and the
// completer taken off after it, start-up cost markedly more; docs/benchmarks.md.)
TDropDown::TDropDown(QWidget* parent) : QComboBox(parent) {
    auto* edit = new QLineEdit(this);
    edit->setPalette(palette());
    edit->setCompleter(&placeholderCompleter());
    setLineEdit(edit);
    setCompleter(nullptr);
}

// Qt makes the list's view only when something asks for it, and nothing does before the list
// is first opened; then it gets the style's item delegate, which draws its rows (some styles,
// Adwaita among them, give a list an older one). Given at start-up, it made Qt build all 22
// lists there, at a marked cost to start-up (docs/benchmarks.md).
void TDropDown::showPopup() {
    if (qobject_cast<QStyledItemDelegate*>(itemDelegate()) == nullptr) {
        setItemDelegate(new QStyledItemDelegate(this));
    }
    QComboBox::showPopup();
}

}  // namespace korvelin
