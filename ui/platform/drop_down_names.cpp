// TNamedDropDown mirrors Qt's private QAccessibleComboBox of qtbase 6.4.2, the Qt of Debian 12:
// src/widgets/accessible/complexwidgets.cpp, declared in complexwidgets_p.h. Its children,
// value, state and actions are that class's; its name, and the text and selection of a
// pick-only drop-down, are the program's. Another Qt version may present drop-downs otherwise.
#include "drop_down_names.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QtGlobal>

namespace korvelin {

namespace {

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
// The row of its list that a pick-only drop-down shows, as its selection, read-only. Qt tells
// a change of the shown row as a change of the drop-down's name and selection; the name stays,
// so it is by the selection that screen readers (Orca 48) hear the new row.
class TShownRowSelection : public QAccessibleSelectionInterface {
public:
    explicit TShownRowSelection(QComboBox* comboBox) : comboBox_(comboBox) {}

    void* selectionCast(QAccessible::InterfaceType type) {
        return type == QAccessible::SelectionInterface
                   ? static_cast<QAccessibleSelectionInterface*>(this)
                   : nullptr;
    }

    int selectedItemCount() const override { return shownRow() != nullptr ? 1 : 0; }
    QList<QAccessibleInterface*> selectedItems() const override {
        QAccessibleInterface* row = shownRow();
        return row != nullptr ? QList<QAccessibleInterface*>{row} : QList<QAccessibleInterface*>{};
    }
    bool select(QAccessibleInterface*) override { return false; }
    bool unselect(QAccessibleInterface*) override { return false; }
    bool selectAll() override { return false; }
    bool clear() override { return false; }

private:
    QAccessibleInterface* shownRow() const {
        const int row = comboBox_->currentIndex();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(comboBox_->view());
        if (row < 0 || list == nullptr || list->tableInterface() == nullptr) {
            return nullptr;
        }
        return list->tableInterface()->cellAt(row, comboBox_->modelColumn());
    }

    QComboBox* comboBox_;
};
#else
// Qt 6.4 lets no presentation offer a selection to screen readers.
class TShownRowSelection {
public:
    explicit TShownRowSelection(QComboBox*) {}

    void* selectionCast(QAccessible::InterfaceType) { return nullptr; }
};
#endif

// A drop-down as Qt presents it: its list and, if editable, its text field as children, its
// text as its value, and the actions that open and close the list; but named by its
// accessible name where it has one.
class TNamedDropDown : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public TShownRowSelection {
public:
    explicit TNamedDropDown(QComboBox* comboBox)
        : QAccessibleWidget(comboBox, QAccessible::ComboBox), TShownRowSelection(comboBox) {
        // A change of the shown text, told as a change of the text.
        QObject::connect(comboBox, &QComboBox::currentTextChanged, comboBox,
                         [comboBox, old = comboBox->currentText()](const QString& text) mutable {
                             if (!comboBox->isEditable()) {
                                 QAccessibleTextUpdateEvent update(comboBox, 0, old, text);
                                 QAccessible::updateAccessibility(&update);
                             }
                             old = text;
                         });
    }

    QString text(QAccessible::Text kind) const override {
        // Unnamed, it goes by its text, as Qt has it.
        if (kind == QAccessible::Name && !comboBox()->accessibleName().isEmpty()) {
            return comboBox()->accessibleName();
        }
        if (kind == QAccessible::Name) {
            return comboBox()->currentText();
        }
        if (kind == QAccessible::Value) {
            return comboBox()->currentText();
        }
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return comboBox()->lineEdit() != nullptr ? 2 : 1; }

    QAccessibleInterface* child(int index) const override {
        if (index == 0) {
            return QAccessible::queryAccessibleInterface(comboBox()->view());
        }
        if (index == 1 && comboBox()->lineEdit() != nullptr) {
            return QAccessible::queryAccessibleInterface(comboBox()->lineEdit());
        }
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) {
            return -1;
        }
        if (child->object() == comboBox()->view()) {
            return 0;
        }
        if (comboBox()->lineEdit() != nullptr && child->object() == comboBox()->lineEdit()) {
            return 1;
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        QLineEdit* field = comboBox()->lineEdit();
        if (field != nullptr && field->isVisible() &&
            QRect(field->mapToGlobal(QPoint(0, 0)), field->size()).contains(x, y)) {
            return child(1);
        }
        return nullptr;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = comboBox()->view()->isVisible();
        state.editable = comboBox()->isEditable();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            if (comboBox()->view()->isVisible()) {
                comboBox()->hidePopup();
            } else {
                comboBox()->showPopup();
            }
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    // A pick-only drop-down has its shown text as a text of its own, read-only: where screen
    // readers on Linux read a drop-down's value when it has no text field (an editable one
    // has it in its field), as Qt offers them no selection to read it from.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface && !comboBox()->isEditable()) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (void* selection = selectionCast(type);
            selection != nullptr && !comboBox()->isEditable()) {
            return selection;
        }
        return QAccessibleWidget::interface_cast(type);
    }

    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        return comboBox()->currentText().mid(start, end - start);
    }
    int characterCount() const override { return int(comboBox()->currentText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    QComboBox* comboBox() const { return static_cast<QComboBox*>(widget()); }
};

// Every drop-down: Qt asks for a drop-down's presentation as soon as it is made, before it is
// named.
QAccessibleInterface* namedDropDown(const QString& className, QObject* object) {
    auto* comboBox = qobject_cast<QComboBox*>(object);
    if (comboBox != nullptr && className == QLatin1StringView("QComboBox")) {
        return new TNamedDropDown(comboBox);
    }
    return nullptr;
}

}  // namespace

void InstallDropDownNames() {
    QAccessible::installFactory(namedDropDown);
}

}  // namespace korvelin
