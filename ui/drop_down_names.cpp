#include "drop_down_names.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace korvelin {

namespace {

// A drop-down as Qt presents it: its list and, if editable, its text field as children, its
// text as its value, and the actions that open and close the list; but named by its
// accessible name where it has one.
class TNamedDropDown : public QAccessibleWidget {
public:
    explicit TNamedDropDown(QComboBox* comboBox)
        : QAccessibleWidget(comboBox, QAccessible::ComboBox) {}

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
