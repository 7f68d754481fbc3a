// Drives the main window as a person does, finding each control by its object name: clicks
// with the mouse, types key by key, picks from a list, chooses a menu command.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <string_view>

#include "ui/windows/css_main.h"

namespace korvelin::testing {

// The program's UTF-8 texts (the catalogue's, the tests' tables) as Qt text.
inline QString qs(std::string_view text) {
    return QString::fromUtf8(text);
}

class TMainWindowDriver {
public:
    explicit TMainWindowDriver(TForm1& form) : driven_(form) {}

    template <class Control = QWidget>
    Control* control(const QString& name) const {
        auto* found = driven_.findChild<Control*>(name);
        if (found == nullptr) {
            ADD_FAILURE() << "no control " << name.toStdString();
        }
        return found;
    }
    QAction* action(const QString& name) const { return control<QAction>(name); }

    // Clicks near the left end, where a check box has its box and a button its face.
    static void click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    void click(const QString& name) const { click(control<QAbstractButton>(name)); }

    // Replaces the text of a field or of an editable list the way a person does: select all,
    // then type, or erase when the text is empty.
    static void type(QWidget* field, const QString& text) {
        if (auto* comboBox = qobject_cast<QComboBox*>(field)) {
            field = comboBox->lineEdit();
        }
        auto* edit = qobject_cast<QLineEdit*>(field);
        ASSERT_NE(edit, nullptr) << "not a text field";
        edit->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Backspace);
        }
        for (const QChar letter : text) {
            if (letter.unicode() < 0x80) {
                QTest::keyClick(edit, char(letter.unicode()));
            } else {
                // QTest's key codes cover ASCII only; other letters come as text alone.
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(letter),
                                    Qt::NoModifier);
            }
        }
    }
    void type(const QString& name, const QString& text) const { type(control(name), text); }

    void pick(const QString& name, const QString& item) const {
        auto* comboBox = control<QComboBox>(name);
        ASSERT_NE(comboBox, nullptr);
        const int index = comboBox->findText(item);
        ASSERT_GE(index, 0) << item.toStdString();
        comboBox->setCurrentIndex(index);
    }

    // The text a field or a list shows.
    QString text(const QString& name) const {
        QWidget* widget = control(name);
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            return edit->text();
        }
        return qobject_cast<QComboBox*>(widget)->currentText();
    }

    // Chooses a menu command, which a person can do only while it is enabled.
    static void trigger(QAction* command) {
        ASSERT_TRUE(command->isEnabled()) << command->objectName().toStdString();
        command->trigger();
    }
    void trigger(const QString& name) const {
        QAction* command = action(name);
        ASSERT_NE(command, nullptr);
        trigger(command);
    }

private:
    TForm1& driven_;
};

}  // namespace korvelin::testing
