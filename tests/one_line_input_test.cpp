// The main window's text fields and editable drop-downs hold one line, so that nothing pasted
// starts a line or a rule of its own in the saved sheet: a paste keeps its text up to the
// first line break. A field holds at most FieldMaxLength characters, so that no paste holds
// the window up: what does not fit is left out, and a message says so.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/gui_support.h"
#include "ui/windows/css_main.h"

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

// A rule body pasted into the colour field, before its text and over all of it: the rule
// added has one colour line and no rule of the pasted one's follows it.
TEST_F(OneLineInput, PastedRuleBodyCannotAddARuleOfItsOwn) {
    auto* colour = form.findChild<QLineEdit*>(QStringLiteral("Edit2"));
    paste(colour, QStringLiteral("FF0000"), 0, QStringLiteral("red\r\n}\r\n.evil {"));
    EXPECT_EQ(colour->text(), QStringLiteral("redFF0000"));
    colour->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("blue\r\n}\r\n.evil {"));
    QTest::keySequence(colour, QKeySequence::Paste);
    EXPECT_EQ(colour->text(), QStringLiteral("blue"));
    EXPECT_EQ(form.editor().input(4).value, "blue");

    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    const std::vector<std::string>& lines = form.sheet().lines();
    ASSERT_FALSE(lines.empty()) << "no rule was added";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "}"), 1) << "more than one rule";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "   color:blue;"), 1);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("evil"), std::string::npos) << line;
    }
}

// Megabytes pasted into every kind of field: the field keeps its length, with the pasted
// text's head in place and what stood around the cursor kept; the user is told once per paste,
// unless a line break cut the paste first; the window then takes the next key and draws.
TEST_F(OneLineInput, PasteBeyondTheFieldsLengthKeepsWhatFitsAndSaysSo) {
    QString digits;
    while (digits.size() < 5 * 1024 * 1024) {
        digits += QStringLiteral("0123456789");
    }
    const struct {
        const char* control;  // a text field, or the drop-down whose field it is
        const char* kind;
    } cases[] = {
        {"Edit17", "class name"}, {"Edit1", "number"},      {"Edit2", "colour"},
        {"ComboBox2", "unit"},    {"ComboBox6", "keyword"}, {"ComboBox22", "tag"},
    };
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(kind);
        QWidget* control = form.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        auto* comboBox = qobject_cast<QComboBox*>(control);
        QLineEdit* field =
            comboBox != nullptr ? comboBox->lineEdit() : qobject_cast<QLineEdit*>(control);
        ASSERT_NE(field, nullptr);
        const bool tagField =
            comboBox != nullptr && control->objectName() == QStringLiteral("ComboBox22");
        form.findChild<QRadioButton*>(tagField ? QStringLiteral("RadioButton2")
                                               : QStringLiteral("RadioButton1"))
            ->click();
        ASSERT_TRUE(field->isEnabled());

        const std::size_t told = dialogs.messages.size();
        dialogs.acceptMessage();
        dialogs.acceptMessage();
        paste(field, QStringLiteral("ab"), 1, digits);
        const QString kept =
            QStringLiteral("a") + digits.left(FieldMaxLength - 2) + QStringLiteral("b");
        EXPECT_EQ(field->text().size(), FieldMaxLength);
        EXPECT_TRUE(field->text() == kept) << "the field does not hold the pasted text's head";
        EXPECT_EQ(field->cursorPosition(), FieldMaxLength - 1);

        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages.size() > told; }));
        EXPECT_EQ(dialogs.messages.size(), told + 1);
        EXPECT_EQ(dialogs.messages.back().icon, QMessageBox::Information);
        EXPECT_EQ(dialogs.messages.back().text,
                  QStringLiteral("В поле помещается не больше 32767 знаков: остальное не вошло."));

        // A line break ahead of the field's length: the rest would not have been kept in any
        // case, and nothing is said.
        paste(field, QStringLiteral("ab"), 1, QStringLiteral("red\n") + digits);
        EXPECT_EQ(field->text(), QStringLiteral("aredb"));
        QTest::qWait(20);
        EXPECT_EQ(dialogs.messages.size(), told + 1);

        // The window answers: the next key reaches the field, and the window draws.
        paste(field, QString(), 0, digits);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages.size() > told + 1; }));
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(field->text().size(), FieldMaxLength - 1);
        EXPECT_TRUE(testing::waitForRepaint(form));
        const std::string held = field->text().toStdString();
        if (tagField) {
            EXPECT_TRUE(form.editor().tagText() == held);
        } else if (control->objectName() == QStringLiteral("Edit17")) {
            EXPECT_TRUE(form.editor().classText() == held);
        }
    }
}

// Typing into a full field: the letter is left out, and the user is told, once for letters
// typed before the message shows.
TEST_F(OneLineInput, TypingIntoAFullFieldSaysItIsFull) {
    auto* field = form.findChild<QLineEdit*>(QStringLiteral("Edit3"));
    const QString full(FieldMaxLength, QLatin1Char('c'));
    field->setText(full);
    field->setFocus();
    dialogs.acceptMessage();
    QTest::keyClicks(field, QStringLiteral("dd"));
    EXPECT_TRUE(field->text() == full);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !dialogs.messages.empty(); }));
    QTest::qWait(50);  // a moment for a second message, which must not come
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(form.editor().input(5).value, full.toStdString());

    // A letter in place of a selected one fits, and needs no word.
    field->setSelection(0, 1);
    QTest::keyClick(field, Qt::Key_D);
    EXPECT_EQ(field->text().front(), QLatin1Char('d'));
    QTest::qWait(50);
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

// A character beyond the Basic Multilingual Plane (an emoji) is two UTF-16 units, and the
// field's length may fall between them: the cut keeps whole characters, the user is told, and
// the saved sheet holds no half of one (which would be saved as a character never typed).
TEST_F(OneLineInput, CutKeepsWholeCharacters) {
    const QString emoji = QStringLiteral("\U0001F600");
    const auto as = [](int count) { return QString(count, QLatin1Char('a')); };
    const auto saved = [](const QString& text) { return text.toStdString(); };
    const struct {
        const char* where;
        QString before;  // the field's text, the cursor after its first character
        QString pasted;
        QString kept;
        std::string selector;  // as saved: single-byte, the emoji as CSS's escape
    } cases[] = {
        {"at the end", QString(), as(FieldMaxLength - 1) + emoji, as(FieldMaxLength - 1),
         saved(as(FieldMaxLength - 1))},
        {"between the field's own letters", QStringLiteral("xy"),
         as(FieldMaxLength - 3) + emoji + QStringLiteral("z"),
         QStringLiteral("x") + as(FieldMaxLength - 3) + QStringLiteral("y"),
         "x" + saved(as(FieldMaxLength - 3)) + "y"},
        {"two emoji, the second cut", QString(), as(FieldMaxLength - 3) + emoji + emoji,
         as(FieldMaxLength - 3) + emoji, saved(as(FieldMaxLength - 3)) + "\\1f600 "},
    };
    int files = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        trigger(QStringLiteral("N2"));  // a new sheet, every property unticked
        auto* field = control<QLineEdit>(QStringLiteral("Edit17"));
        const std::size_t told = dialogs.messages.size();
        dialogs.acceptMessage();
        paste(field, c.before, c.before.isEmpty() ? 0 : 1, c.pasted);
        EXPECT_TRUE(field->text() == c.kept)
            << "the field holds " << field->text().size() << " units, ending in U+"
            << QString::number(field->text().back().unicode(), 16).toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages.size() > told; }))
            << "the user was not told that the text was cut";
        EXPECT_EQ(dialogs.messages.back().text,
                  QStringLiteral("В поле помещается не больше 32767 знаков: остальное не вошло."));

        click(QStringLiteral("Button1"));
        const QString file = dir.filePath(QStringLiteral("cut%1").arg(++files));
        dialogs.saveAs(file);
        trigger(QStringLiteral("N3"));
        EXPECT_TRUE(testing::readBytes((file + QStringLiteral(".css")).toStdString()) ==
                    c.selector + " {\r\n}\r\n")
            << "the saved sheet holds other than the whole characters kept";
    }
}

// What a cut paste left in the class field and a value is what the saved sheet holds.
TEST_F(OneLineInput, SheetHoldsWhatTheFieldsKeptOfALongPaste) {
    const QString name = QStringLiteral(".") + QString(4 * 1024 * 1024, QLatin1Char('n'));
    dialogs.acceptMessage();
    paste(form.findChild<QLineEdit*>(QStringLiteral("Edit17")), QString(), 0, name);
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogs.messages.size() == 1; }));
    dialogs.acceptMessage();
    paste(form.findChild<QLineEdit*>(QStringLiteral("Edit1")), QString(), 0,
          QString(4 * 1024 * 1024, QLatin1Char('7')));
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogs.messages.size() == 2; }));
    for (int n = 1; n <= TPropertyCatalogue::Count; ++n) {
        if (n != 3) {
            form.findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(n))->setChecked(false);
        }
    }
    form.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    const QString file = dir.filePath(QStringLiteral("long"));
    dialogs.saveAs(file);
    form.findChild<QAction*>(QStringLiteral("N3"))->trigger();
    const std::string expected = name.left(FieldMaxLength).toStdString() +
                                 " {\r\n   font-size:" + std::string(FieldMaxLength, '7') +
                                 "%;\r\n}\r\n";
    EXPECT_TRUE(testing::readBytes((file + QStringLiteral(".css")).toStdString()) == expected)
        << "the saved sheet is not what the fields held";
}

}  // namespace
}  // namespace korvelin
