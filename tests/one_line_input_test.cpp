// The main window's text fields and editable drop-downs hold one line, as one-line fields do
// on the program's original platform: a paste keeps its text up to the first line break, and
// nothing typed or pasted is cut short by a length limit.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "tests/gui_support.h"

namespace korvelin {
namespace {

class OneLineInput : public testing::TWindowsTest {
protected:
    void SetUp() override {
        TWindowsTest::SetUp();
        // Every property ticked, so that every property's field takes input.
        for (int n = 1; n <= TPropertyCatalogue::Count; ++n) {
            form.findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(n))->setChecked(true);
        }
    }

    // Every one-line field of the window: the text fields and the drop-downs' fields.
    std::vector<QLineEdit*> fields() {
        std::vector<QLineEdit*> result;
        for (int n = 1; n <= 17; ++n) {
            result.push_back(form.findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(n)));
        }
        for (int n = 1; n <= 22; ++n) {
            auto* comboBox = form.findChild<QComboBox*>(QStringLiteral("ComboBox%1").arg(n));
            result.push_back(comboBox != nullptr ? comboBox->lineEdit() : nullptr);
        }
        return result;
    }

    // Pastes with the keyboard into field, whose text is before, with the cursor at cursor.
    static void paste(QLineEdit* field, const QString& before, int cursor, const QString& text) {
        field->setText(before);
        field->setCursorPosition(cursor);
        QGuiApplication::clipboard()->setText(text);
        field->setFocus();
        QTest::keySequence(field, QKeySequence::Paste);
    }
};

TEST_F(OneLineInput, PasteKeepsTheTextUpToTheFirstLineBreak) {
    const QString breaks[] = {QStringLiteral("\r"), QStringLiteral("\n"),   QStringLiteral("\r\n"),
                              QString(QChar(0x85)), QString(QChar(0x2028)), QString(QChar(0x2029))};
    for (QLineEdit* field : fields()) {
        ASSERT_NE(field, nullptr);
        // The class field takes input in class mode, the tag drop-down in tag mode.
        const bool tagField = field->parentWidget()->objectName() == QStringLiteral("ComboBox22");
        form.findChild<QRadioButton*>(tagField ? QStringLiteral("RadioButton2")
                                               : QStringLiteral("RadioButton1"))
            ->click();
        ASSERT_TRUE(field->isEnabled()) << field->parentWidget()->objectName().toStdString();
        for (const QString& lineBreak : breaks) {
            paste(field, QStringLiteral("ab"), 1,
                  QStringLiteral("red") + lineBreak + QStringLiteral("}") + lineBreak +
                      QStringLiteral(".evil {"));
            EXPECT_EQ(field->text(), QStringLiteral("aredb"))
                << field->objectName().toStdString() << " in "
                << field->parentWidget()->objectName().toStdString() << ", break U+"
                << QString::number(lineBreak.back().unicode(), 16).toStdString();
            EXPECT_EQ(field->cursorPosition(), 4);
        }
    }
}

TEST_F(OneLineInput, PastedRuleBodyCannotAddARuleOfItsOwn) {
    auto* colour = form.findChild<QLineEdit*>(QStringLiteral("Edit2"));
    paste(colour, QStringLiteral("FF0000"), 0, QStringLiteral("red\r\n}\r\n.evil {"));
    colour->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("blue\r\n}\r\n.evil {"));
    QTest::keySequence(colour, QKeySequence::Paste);
    EXPECT_EQ(form.editor().input(4).value, "blue");
}

TEST_F(OneLineInput, LongPasteIsNotCut) {
    const QString longText(100000, QLatin1Char('x'));
    for (QLineEdit* field : {form.findChild<QLineEdit*>(QStringLiteral("Edit17")),
                             form.findChild<QComboBox*>(QStringLiteral("ComboBox6"))->lineEdit()}) {
        paste(field, QString(), 0, longText);
        EXPECT_EQ(field->text().size(), longText.size());
    }
    EXPECT_EQ(form.editor().classText().size(), 100000u);
    EXPECT_EQ(form.editor().input(9).value.size(), 100000u);
}

}  // namespace
}  // namespace korvelin
