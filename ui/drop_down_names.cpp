#include "drop_down_names.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

namespace korvelin {

namespace {

// What a pick-only drop-down shows, as a read-only text inside it. Screen readers on Linux
// read a drop-down's value from a text inside it (an editable one has its field there) or,
// failing that, from its name, which here is the property's; a pick-only one would be heard
// without its value. Qt tells the change of value by the drop-down; the text tells it too.
class TShownText : public QAccessibleInterface, public QAccessibleTextInterface {
public:
    explicit TShownText(QComboBox* comboBox) : comboBox_(comboBox) {}

    bool isValid() const override { return !comboBox_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return comboBox_->window()->windowHandle(); }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(comboBox_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name:
                return parent()->text(QAccessible::Name);
            case QAccessible::Value:
                return shown();
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        return QRect(comboBox_->mapToGlobal(QPoint(0, 0)), comboBox_->size());
    }
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !comboBox_->isVisible();
        state.disabled = !comboBox_->isEnabled();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this)
                                                  : nullptr;
    }

    // The text, read-only, with nothing selected and no cursor of its own.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return shown().mid(start, end - start); }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    QString shown() const { return comboBox_->currentText(); }

    QPointer<QComboBox> comboBox_;
};

// A drop-down as Qt presents it: its list and, if editable, its text field as children, its
// text as its value, and the actions that open and close the list; but named by its
// accessible name where it has one.
class TNamedDropDown : public QAccessibleWidget {
public:
    explicit TNamedDropDown(QComboBox* comboBox)
        : QAccessibleWidget(comboBox, QAccessible::ComboBox) {}

    ~TNamedDropDown() override {
        if (shownText_ != 0) {
            QAccessible::deleteAccessibleInterface(shownText_);
        }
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

    // The list, and the text field or the shown text.
    int childCount() const override { return 2; }

    QAccessibleInterface* child(int index) const override {
        if (index == 0) {
            return QAccessible::queryAccessibleInterface(comboBox()->view());
        }
        if (index == 1) {
            return comboBox()->lineEdit() != nullptr
                       ? QAccessible::queryAccessibleInterface(comboBox()->lineEdit())
                       : shownText();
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
        if (child == this->child(1)) {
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

    // Made when first asked for, by which time the drop-down is known to be pick-only.
    QAccessibleInterface* shownText() const {
        if (shownText_ == 0) {
            auto* shown = new TShownText(comboBox());
            shownText_ = QAccessible::registerAccessibleInterface(shown);
            QObject::connect(comboBox(), &QComboBox::currentTextChanged, comboBox(),
                             [shown, old = comboBox()->currentText()](const QString& text) mutable {
                                 QAccessibleTextUpdateEvent update(shown, 0, old, text);
                                 QAccessible::updateAccessibility(&update);
                                 old = text;
                             });
        }
        return QAccessible::accessibleInterface(shownText_);
    }

    mutable QAccessible::Id shownText_ = 0;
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
