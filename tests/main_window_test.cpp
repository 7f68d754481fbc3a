/*
 * Tests the main window through its controls: a test ticks boxes, types and picks, then checks the
 * widgets, the editor's inputs, the sheet's lines or the bytes of the saved file. Commands that
 * open a dialog finish within the call that triggers them, so a test first queues the answer in
 * the scripted `dialogs` and then clicks or triggers. Save stays disabled until the add button has
 * been pressed, which is why the saving tests press it first. Further tests hold the layout,
 * fonts, tab order and accessible names against tables written out here, and the font list against
 * what fontconfig itself reports. Some cases need a process, a fontconfig configuration or a
 * window of their own.
 */
#include <fontconfig/fontconfig.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "tests/allocation_failure.h"
#include "tests/gui_support.h"
#include "tests/property_table.h"
#include "ui/dialogs/error_box.h"
#include "ui/widgets/font_combo_box.h"

namespace korvelin {
namespace {

using testing::qs;
using testing::TScriptedDialogs;

// The tests take `form`, `dialogs`, the folder `dir` and the calls that find and work controls
// from the base; this class adds only the way to name a file in that folder.
class MainWindow : public testing::TWindowsTest {
protected:
    // Only builds the name and creates nothing. A name given to the save dialog this way turns up
    // on disk with ".css" added, so the tests read back `path("site.css")` after answering
    // `path("site")`.
    QString path(const QString& name) const { return dir.filePath(name); }
};

// Keeps the rows in list order and repeats any duplicates, so that one comparison covers the
// texts, their order and their number. An empty list gives an empty result.
QStringList itemsOf(const QComboBox& comboBox) {
    QStringList items;
    for (int i = 0; i < comboBox.count(); ++i) {
        items.append(comboBox.itemText(i));
    }
    return items;
}

// Turns a table's choices into the same type `itemsOf` returns, so that a mismatch prints both
// lists whole.
QStringList qsList(const std::vector<std::string_view>& texts) {
    QStringList list;
    for (std::string_view text : texts) {
        list.append(qs(text));
    }
    return list;
}

// The window's controls against the property table written out in the test: each row's check
// box, the kind of its inputs and their lists in order.
TEST_F(MainWindow, ControlsCarryThePropertyTable) {
    for (const testing::TExpectedProperty& expected : testing::ExpectedProperties) {
        // Puts the property's name into each failure below, which would otherwise not tell which
        // row of the table it came from.
        SCOPED_TRACE(expected.name);
        auto* box = control<QCheckBox>(QStringLiteral("CheckBox%1").arg(expected.number));
        // The lookup has already recorded a failure for a missing control; this stops the test
        // before the null pointer is used.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), qs(expected.name));
        EXPECT_EQ(box->toolTip(), qs(expected.hint));
        QWidget* value = control(qs(expected.valueControl));
        ASSERT_NE(value, nullptr);
        // Null for the plain text fields. Only the font and list cases use it, and each of them
        // first asserts a cast or pointer that rules null out.
        auto* list = qobject_cast<QComboBox*>(value);
        switch (expected.kind) {
            case TValueKind::vkFont:
                ASSERT_NE(qobject_cast<TFontComboBox*>(value), nullptr);
                EXPECT_FALSE(list->isEditable());
                break;
            case TValueKind::vkList:
                ASSERT_NE(list, nullptr);
                EXPECT_TRUE(list->isEditable());
                EXPECT_EQ(itemsOf(*list), qsList(expected.choices));
                break;
            case TValueKind::vkColor:
            case TValueKind::vkLength:
                EXPECT_NE(qobject_cast<QLineEdit*>(value), nullptr);
                break;
        }
        if (expected.kind == TValueKind::vkLength) {
            // Only lengths have a second input, an editable list of units, and all of them offer
            // the same units in the same order.
            auto* units = control<QComboBox>(qs(expected.unitControl));
            ASSERT_NE(units, nullptr);
            EXPECT_TRUE(units->isEditable());
            EXPECT_EQ(itemsOf(*units), qsList(testing::ExpectedUnits));
        }
    }
    auto* tags = control<QComboBox>(QStringLiteral("ComboBox22"));
    ASSERT_NE(tags, nullptr);
    EXPECT_TRUE(tags->isEditable());
    EXPECT_EQ(itemsOf(*tags), qsList(testing::ExpectedTags));
}

// The state before anything is touched: each input holds its reset text but is disabled, since its
// box is unticked. The class field is the exception and starts enabled, because class mode is the
// one selected.
TEST_F(MainWindow, ShowsTheResetStateAtStart) {
    for (const testing::TExpectedProperty& expected : testing::ExpectedProperties) {
        // The font row has no fixed text to expect, as the families differ from machine to
        // machine; its row number is checked further down instead.
        if (expected.kind == TValueKind::vkFont) {
            continue;
        }
        SCOPED_TRACE(expected.name);
        const QString value = qs(expected.valueControl);
        EXPECT_EQ(text(value), qs(expected.resetValue));
        EXPECT_FALSE(control(value)->isEnabled());
        if (!expected.unitControl.empty()) {
            const QString unit = qs(expected.unitControl);
            EXPECT_EQ(text(unit), qs(expected.resetUnit));
            EXPECT_FALSE(control(unit)->isEnabled());
        }
    }
    for (int n = 1; n <= TPropertyCatalogue::Count; ++n) {
        EXPECT_FALSE(control<QCheckBox>(QStringLiteral("CheckBox%1").arg(n))->isChecked()) << n;
    }
    auto* fonts = control<QComboBox>(QStringLiteral("FontComboBox1"));
    // The reset state selects row 2, the third one counted from zero, which exists only with three
    // families or more. Stopping here tells a poorly equipped machine from a wrong reset.
    ASSERT_GE(fonts->count(), 3) << "the test machine needs three font families";
    EXPECT_EQ(fonts->currentIndex(), 2);
    EXPECT_FALSE(fonts->isEnabled());
    EXPECT_EQ(text(QStringLiteral("Edit17")), QStringLiteral("Class"));
    EXPECT_TRUE(control(QStringLiteral("Edit17"))->isEnabled());
    EXPECT_EQ(text(QStringLiteral("ComboBox22")), QStringLiteral("H1"));
    EXPECT_FALSE(control(QStringLiteral("ComboBox22"))->isEnabled());
    EXPECT_TRUE(control<QRadioButton>(QStringLiteral("RadioButton1"))->isChecked());
    EXPECT_FALSE(control<QRadioButton>(QStringLiteral("RadioButton2"))->isChecked());
    // N3 is Save and N2 is New: there is nothing to save until the add button has been pressed,
    // while New is available from the start.
    EXPECT_FALSE(action(QStringLiteral("N3"))->isEnabled());
    EXPECT_TRUE(action(QStringLiteral("N2"))->isEnabled());
}

// Unticking only disables the inputs. What was typed and picked stays in the fields and in the
// editor, so ticking the box again would bring it back into use.
TEST_F(MainWindow, TickingEnablesTheInputsAndUntickingKeepsTheirTexts) {
    click(QStringLiteral("CheckBox3"));
    EXPECT_TRUE(control(QStringLiteral("Edit1"))->isEnabled());
    EXPECT_TRUE(control(QStringLiteral("ComboBox2"))->isEnabled());
    // Belongs to CheckBox4: ticking one box must not enable the inputs of another.
    EXPECT_FALSE(control(QStringLiteral("Edit2"))->isEnabled());
    type(QStringLiteral("Edit1"), QStringLiteral("14"));
    pick(QStringLiteral("ComboBox2"), QStringLiteral("px"));
    click(QStringLiteral("CheckBox3"));
    EXPECT_FALSE(control(QStringLiteral("Edit1"))->isEnabled());
    EXPECT_FALSE(control(QStringLiteral("ComboBox2"))->isEnabled());
    EXPECT_EQ(text(QStringLiteral("Edit1")), QStringLiteral("14"));
    EXPECT_EQ(text(QStringLiteral("ComboBox2")), QStringLiteral("px"));
    EXPECT_EQ(form.editor().input(3).unit, "px");

    click(QStringLiteral("CheckBox1"));
    EXPECT_TRUE(control(QStringLiteral("FontComboBox1"))->isEnabled());
}

// From ticking a property to the bytes of the saved file, then the refused second add.
TEST_F(MainWindow, RoadOfOneRule) {
    // The box comes first, because its inputs start disabled and a disabled widget takes no typed
    // keys.
    click(QStringLiteral("CheckBox3"));
    type(QStringLiteral("Edit1"), QStringLiteral("14"));
    pick(QStringLiteral("ComboBox2"), QStringLiteral("px"));
    type(QStringLiteral("Edit17"), QStringLiteral(".note"));
    click(QStringLiteral("Button1"));
    EXPECT_TRUE(action(QStringLiteral("N3"))->isEnabled());

    // Queued before the command, since triggering Save runs the dialog and writes the file before
    // it returns.
    dialogs.saveAs(path(QStringLiteral("site")));
    trigger(QStringLiteral("N3"));
    // The file's format to the byte: lines end in CR LF, a property is indented by three spaces,
    // and value and unit are joined without a space, so "14" and "px" give "14px".
    const std::string expected = ".note {\r\n   font-size:14px;\r\n}\r\n";
    EXPECT_EQ(testing::readBytes(path(QStringLiteral("site.css")).toStdString()), expected);

    dialogs.acceptMessage();
    // The selector is still ".note", which the first press has used, so this press is refused with
    // one message. That the sheet was left alone shows in the second save below, whose bytes equal
    // the first.
    click(QStringLiteral("Button1"));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const testing::TShownMessage& refusal = dialogs.messages.front();
    EXPECT_EQ(refusal.icon, QMessageBox::Information);
    EXPECT_EQ(refusal.title, QStringLiteral("Information"));
    EXPECT_EQ(refusal.text, QStringLiteral("Данный стиль уже задан"));
    EXPECT_EQ(refusal.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(refusal.buttonTexts, QStringList{QStringLiteral("OK")});

    dialogs.saveAs(path(QStringLiteral("again")));
    trigger(QStringLiteral("N3"));
    EXPECT_EQ(testing::readBytes(path(QStringLiteral("again.css")).toStdString()), expected);
}

// New empties the sheet and resets the properties, but the class name stays in its field and the
// selectors already used stay remembered. The next press with ".note" is therefore refused
// although the sheet no longer holds it.
TEST_F(MainWindow, NewKeepsTheClassNameAndTheUsedSelectors) {
    type(QStringLiteral("Edit17"), QStringLiteral(".note"));
    click(QStringLiteral("CheckBox4"));
    // Differs from the reset text "FF0000", so that the check after New shows the field was really
    // put back.
    type(QStringLiteral("Edit2"), QStringLiteral("red"));
    click(QStringLiteral("Button1"));
    trigger(QStringLiteral("N2"));

    EXPECT_FALSE(action(QStringLiteral("N3"))->isEnabled());
    EXPECT_EQ(text(QStringLiteral("Edit17")), QStringLiteral(".note"));
    EXPECT_FALSE(control<QCheckBox>(QStringLiteral("CheckBox4"))->isChecked());
    EXPECT_EQ(text(QStringLiteral("Edit2")), QStringLiteral("FF0000"));
    EXPECT_FALSE(control(QStringLiteral("Edit2"))->isEnabled());

    // The same selector is still refused, yet the press makes Save available.
    dialogs.acceptMessage();
    click(QStringLiteral("Button1"));
    // This is the only message so far, which also shows that the first press, before New, was
    // accepted without one.
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(action(QStringLiteral("N3"))->isEnabled());
    dialogs.saveAs(path(QStringLiteral("empty")));
    trigger(QStringLiteral("N3"));
    // New has emptied the sheet and the refused press added nothing, so saving writes a file
    // without a single byte.
    EXPECT_EQ(testing::readBytes(path(QStringLiteral("empty.css")).toStdString()), "");
}

// Exactly one of the two selector inputs is enabled after a switch of mode: the class field or the
// tag list. New is the case that breaks this pairing, and the test pins down how the window
// behaves then.
TEST_F(MainWindow, RadioButtonsSwitchTheSelector) {
    click(QStringLiteral("RadioButton2"));
    EXPECT_FALSE(control(QStringLiteral("Edit17"))->isEnabled());
    EXPECT_TRUE(control(QStringLiteral("ComboBox22"))->isEnabled());
    EXPECT_FALSE(control<QRadioButton>(QStringLiteral("RadioButton1"))->isChecked());
    pick(QStringLiteral("ComboBox22"), QStringLiteral("A:visited"));
    click(QStringLiteral("Button1"));
    // With no property ticked the rule still consists of its opening and closing lines, with
    // nothing between them.
    EXPECT_EQ(form.sheet().lines(), (std::vector<std::string>{"A:visited {", "}"}));

    // New in tag mode leaves the tag list enabled and enables the class field as well.
    trigger(QStringLiteral("N2"));
    EXPECT_TRUE(control(QStringLiteral("ComboBox22"))->isEnabled());
    EXPECT_TRUE(control(QStringLiteral("Edit17"))->isEnabled());
    EXPECT_TRUE(control<QRadioButton>(QStringLiteral("RadioButton2"))->isChecked());
    click(QStringLiteral("RadioButton2"));  // already checked: nothing happens
    // A real switch to tag mode would have disabled this field, as the first click above did. That
    // it stays enabled shows the repeated click did not run the switch again.
    EXPECT_TRUE(control(QStringLiteral("Edit17"))->isEnabled());
    click(QStringLiteral("RadioButton1"));
    EXPECT_FALSE(control(QStringLiteral("ComboBox22"))->isEnabled());
    EXPECT_TRUE(control(QStringLiteral("Edit17"))->isEnabled());
}

// An editable QComboBox by default completes typed text from its items and adds a new item on
// Return. Neither may happen here: the text must reach the editor in the letters and case it was
// typed in.
TEST_F(MainWindow, DropDownsTakeTypedTextAsTyped) {
    click(QStringLiteral("CheckBox2"));
    auto* weights = control<QComboBox>(QStringLiteral("ComboBox1"));
    type(QStringLiteral("ComboBox1"), QStringLiteral("b"));
    EXPECT_EQ(weights->currentText(), QStringLiteral("b"));  // no completion to "bold"
    type(QStringLiteral("ComboBox1"), QStringLiteral("BOLD"));
    // Return is where Qt would add "BOLD" as a fourth item or change it to the listed "bold"; the
    // text and the count of 3 are checked after it for that reason.
    QTest::keyClick(weights->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(weights->currentText(), QStringLiteral("BOLD"));
    EXPECT_EQ(weights->count(), 3);
    EXPECT_EQ(form.editor().input(2).value, "BOLD");
    EXPECT_EQ(weights->maxVisibleItems(), 8);
    EXPECT_EQ(weights->view()->sizeHintForRow(0), 13);
}

// The list is built only when first opened; opened, it shows its rows as the form has them.
TEST_F(MainWindow, OpenedListShowsUpToEightRowsThirteenPixelsHigh) {
    click(QStringLiteral("CheckBox3"));
    auto* units = control<QComboBox>(QStringLiteral("ComboBox2"));
    // With eight units or fewer, the limit on the visible rows would not show in the height
    // checked below.
    ASSERT_GT(units->count(), 8);
    units->showPopup();
    QAbstractItemView* list = units->view();
    ASSERT_TRUE(list->isVisible());
    for (int row = 0; row < units->count(); ++row) {
        EXPECT_EQ(list->visualRect(list->model()->index(row, 0)).height(), 13) << row;
    }
    // Eight rows of 13 pixels make 104, with no part of a ninth row showing.
    EXPECT_EQ(list->viewport()->height(), 8 * 13);
    // Chooses by keyboard within the opened list. The choice must close the list, reach the field
    // and arrive in the editor, and each of these is checked below.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(units->currentText(), units->itemText(units->currentIndex()));
    EXPECT_EQ(form.editor().input(3).unit, units->currentText().toStdString());
}

// The suffix is added even to a name that already ends in it: "a.css" becomes "a.css.css". The
// existing "a.css" with its text "keep" shows that the chosen name itself is not written to.
TEST_F(MainWindow, SavedFileNameAlwaysGetsTheSuffix) {
    QFile existing(path(QStringLiteral("a.css")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();
    // Makes Save available and adds an empty rule for the reset class name, which is the "Class {"
    // and "}" expected in the file.
    click(QStringLiteral("Button1"));
    dialogs.saveAs(path(QStringLiteral("a.css")));
    trigger(QStringLiteral("N3"));
    EXPECT_EQ(testing::readBytes(path(QStringLiteral("a.css.css")).toStdString()),
              "Class {\r\n}\r\n");
    EXPECT_EQ(testing::readBytes(path(QStringLiteral("a.css")).toStdString()), "keep");
}

// Opens the dialog three times: the first is accepted with changed choices, the second is
// cancelled after other choices, and the third looks at what was remembered. Only the choices of
// the first may show up in the third.
TEST_F(MainWindow, SaveDialogIsSetUpAndRemembersOnlyConfirmedChoices) {
    click(QStringLiteral("Button1"));
    const QString allFiles = QStringLiteral("Все файлы (*.*)");
    dialogs.then([&](QDialog& dialog) {
        // A cast to a reference throws when the dialog is of another type, so the test fails here
        // instead of going on with a null pointer.
        auto& files = dynamic_cast<QFileDialog&>(dialog);
        EXPECT_EQ(files.objectName(), QStringLiteral("SaveDialog1"));
        EXPECT_EQ(files.nameFilters(), (QStringList{QStringLiteral("File CSS (*.css)"), allFiles}));
        EXPECT_EQ(files.selectedNameFilter(), QStringLiteral("File CSS (*.css)"));
        EXPECT_EQ(files.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(files.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_TRUE(files.testOption(QFileDialog::DontConfirmOverwrite));
        // Qt adds a default suffix only to a name that has none, whereas the program appends
        // ".css" also to a name that has one. The dialog must therefore return the name as chosen.
        EXPECT_TRUE(files.defaultSuffix().isEmpty());
        EXPECT_EQ(files.parentWidget(), &form);
        const QRect screen = form.screen()->availableGeometry();
        // Centred across the screen, with a third of the spare height above it. On an available
        // area 1080 pixels high, a dialog of 480 would stand (1080 - 480) / 3 = 200 pixels from
        // its top.
        EXPECT_EQ(files.x(), screen.x() + (screen.width() - files.width()) / 2);
        EXPECT_EQ(files.y(), screen.y() + (screen.height() - files.height()) / 3);
        files.selectNameFilter(allFiles);
        // The name is remembered as chosen, without the suffix: the next opening must show "first"
        // and not "first.css".
        files.selectFile(path(QStringLiteral("first")));
        return int(QDialog::Accepted);
    });
    trigger(QStringLiteral("N3"));
    // Cancelling after choosing other things writes nothing and remembers nothing.
    dialogs.then([&](QDialog& dialog) {
        auto& files = dynamic_cast<QFileDialog&>(dialog);
        EXPECT_EQ(files.selectedFiles(), QStringList{path(QStringLiteral("first"))});
        EXPECT_EQ(files.selectedNameFilter(), allFiles);
        files.selectNameFilter(QStringLiteral("File CSS (*.css)"));
        files.selectFile(path(QStringLiteral("cancelled")));
        return int(QDialog::Rejected);
    });
    trigger(QStringLiteral("N3"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("cancelled.css"))));
    EXPECT_TRUE(action(QStringLiteral("N3"))->isEnabled());
    // Opened once more because the cancelled dialog held "cancelled" and the other filter when it
    // closed. Finding "first" and the all-files filter shows that rejecting discards both.
    dialogs.then([&](QDialog& dialog) {
        auto& files = dynamic_cast<QFileDialog&>(dialog);
        EXPECT_EQ(files.selectedFiles(), QStringList{path(QStringLiteral("first"))});
        EXPECT_EQ(files.selectedNameFilter(), allFiles);
        return int(QDialog::Rejected);
    });
    trigger(QStringLiteral("N3"));
    // Written by the first, accepted dialog; the two cancelled ones after it left the file as it
    // was.
    EXPECT_EQ(testing::readBytes(path(QStringLiteral("first.css")).toStdString()),
              "Class {\r\n}\r\n");
}

// Whether a text of Qt's is in Russian: Cyrillic, and not the English it translates.
void expectRussian(const QString& text, const char* english) {
    // Untranslated text fails both checks. One letter from А to я is enough for the second, since
    // a translation may also hold Latin letters, marks and punctuation; Ё and ё lie outside the
    // range and do not count.
    EXPECT_NE(text, QLatin1String(english));
    EXPECT_TRUE(std::any_of(text.begin(), text.end(),
                            [](QChar c) { return c.unicode() >= 0x410 && c.unicode() <= 0x44F; }))
        << text.toStdString() << " for " << english;
}

TEST_F(MainWindow, QtsOwnTextsAreInRussian) {
    click(QStringLiteral("Button1"));
    dialogs.then([](QDialog& dialog) {
        auto& files = dynamic_cast<QFileDialog&>(dialog);
        expectRussian(files.windowTitle(), "Save As");
        const struct {
            const char* label;
            const char* english;
        } labels[] = {{"lookInLabel", "Look in:"},
                      {"fileNameLabel", "File &name:"},
                      {"fileTypeLabel", "Files of type:"}};
        // The labels are looked up by the object names Qt gives them within its own dialog, which
        // works because the dialog is not the system's native one.
        for (const auto& label : labels) {
            auto* shown = files.findChild<QLabel*>(QLatin1String(label.label));
            // EXPECT followed by an `if`, because the ASSERT macros leave a function with a plain
            // return, and this lambda has to return the dialog's result.
            EXPECT_NE(shown, nullptr) << label.label;
            if (shown != nullptr) {
                expectRussian(shown->text(), label.english);
            }
        }
        auto* buttons = files.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        EXPECT_NE(buttons, nullptr);
        if (buttons != nullptr) {
            expectRussian(buttons->button(QDialogButtonBox::Cancel)->text(), "Cancel");
            for (QAbstractButton* button : buttons->buttons()) {
                // Found by its role, so the check does not depend on which standard button Qt uses
                // for accepting.
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
                    expectRussian(button->text(), "&Save");
                }
            }
        }
        return int(QDialog::Rejected);
    });
    action(QStringLiteral("N3"))->trigger();
    // Also where Qt gives its texts keyboard marks its translation does not have yet (Qt 6.11
    // marked "&Look in:"), wherever a later one may put them.
    for (const char* marked : {"&Look in:", "Look &in:", "Files of &type:", "&Files of type:"}) {
        expectRussian(QCoreApplication::translate("QFileDialog", marked), marked);
    }
    // The type of a file in the dialog's list.
    expectRussian(QFileIconProvider().type(QFileInfo(dir.path())), "Folder");
    // A text field's own menu too.
    std::unique_ptr<QMenu> menu(
        control<QLineEdit>(QStringLiteral("Edit17"))->createStandardContextMenu());
    // Separators have no text to translate. The "a menu item" passed below is just a label for
    // failures, so for these entries it is the Cyrillic check that counts.
    for (QAction* item : menu->actions()) {
        if (!item->isSeparator()) {
            expectRussian(item->text(), "a menu item");
        }
    }
}

// The dialog's list gives sizes, types and dates as Russian writes them, for folders as for
// files, whatever the system's locale (the tests run under C.UTF-8, which writes "12/16/26 7:05
// PM").
TEST_F(MainWindow, TheSaveDialogListsFoldersAndFilesInRussian) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // The size is chosen so that the expected text can be worked out below from the same 2048
    // bytes.
    testing::writeBytes(path(QStringLiteral("file.css")).toStdString(), std::string(2048, 'x'));
    click(QStringLiteral("Button1"));
    // Named outright and not taken from the default locale, which would make the expected texts
    // follow the settings of the machine.
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    lookAtTheSaveDialogsList(dir.path(), 2, [&](QTreeView& list) {
        const QAbstractItemModel& model = *list.model();
        // Counts the rows below the list's root index, the folder being shown; the model's own top
        // level is another place in the tree.
        for (int row = 0; row < model.rowCount(list.rootIndex()); ++row) {
            const QString name = model.index(row, 0, list.rootIndex()).data().toString();
            const QFileInfo info(path(name));
            // Reads the text of one cell in this row: column 1 is the size, 2 the type and 3 the
            // date of the last change.
            const auto shown = [&](int column) {
                return model.index(row, column, list.rootIndex()).data().toString();
            };
            EXPECT_EQ(shown(3), russian.toString(info.lastModified(), QLocale::ShortFormat))
                << name.toStdString();
            // A folder has no size to show.
            EXPECT_EQ(shown(1), info.isDir() ? QString() : russian.formattedDataSize(2048))
                << name.toStdString();
            if (!info.isDir()) {
                // The type may still be empty when the row appears, so this waits for it. The
                // waiting works because `shown` asks the model afresh each time it is called.
                EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(2).isEmpty(); }));
                EXPECT_EQ(shown(2), QStringLiteral("Таблица стилей CSS"));
            }
        }
    });
}

// The dialog's type and date columns are as wide as the Russian texts they list for a style
// sheet and a folder, with the margins the list draws its text within, at the screen's scale:
// 1 here, others in the test after it.
TEST_F(MainWindow, TheSaveDialogsColumnsFitWhatTheyList) {
    // One file and one folder, so that the type column has to fit two different texts.
    testing::writeBytes(path(QStringLiteral("file.css")).toStdString(), "");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    click(QStringLiteral("Button1"));
    lookAtTheSaveDialogsList(dir.path(), 2, [](QTreeView& list) {
        const QAbstractItemModel& model = *list.model();
        // Qt's item views keep this margin plus one pixel free on each side of a text. With a
        // style margin of 2 it comes to 3, so a column must be 6 pixels wider than its text.
        const int margin =
            list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
        for (const int number : {2, 3}) {  // type, date
            SCOPED_TRACE(number);
            const int column = list.header()->sectionSize(number);
            for (int row = 0; row < model.rowCount(list.rootIndex()); ++row) {
                const auto shown = [&] {
                    return model.index(row, number, list.rootIndex()).data().toString();
                };
                // The types are filled in later, on the model's own thread.
                EXPECT_TRUE(QTest::qWaitFor([&] { return !shown().isEmpty(); })) << "row " << row;
                const QString text = shown();
                // Ten characters of date, a space and five of time make 16. A two-digit year would
                // give 14, and the width check would then pass on a text shorter than the one
                // meant.
                if (number == 3) {
                    EXPECT_EQ(text.size(), 16) << text.toStdString();  // «17.12.2026 22:24»
                }
                // Measured here from the font and the margins, and again below by the view's own
                // size hint, so a mistake in one way of measuring does not hide a column that is
                // too narrow.
                EXPECT_GE(column, QFontMetrics(list.font()).horizontalAdvance(text) + 2 * margin)
                    << text.toStdString() << " at scale " << list.devicePixelRatioF();
            }
            // What the list asks for the widest text it holds in the column (public in its
            // base).
            const QAbstractItemView& view = list;
            EXPECT_GE(column, view.sizeHintForColumn(number))
                << "at scale " << list.devicePixelRatioF();
        }
        // And the dialog is wide enough for every column.
        EXPECT_LE(list.header()->length(), list.viewport()->width())
            << "at scale " << list.devicePixelRatioF();
    });
}

// The same at the fractional scales, where a text drawn in whole pixels of the screen may come
// out wider than at 1, and at 2.
TEST(SaveDialogScaled, ColumnsFitWhatTheyList) {
    for (const char* scale : {"1.5", "1.75", "2"}) {
        SCOPED_TRACE(scale);
        // Qt reads the scale factor when the application object is made, so this process cannot
        // change its own. Each scale runs the test program anew, with the filter set to the one
        // test above.
        QProcess child;
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
        child.setProcessEnvironment(variables);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=MainWindow.TheSaveDialogsColumnsFitWhatTheyList")});
        // Up to two minutes for a child, after which the test fails instead of hanging.
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0)
            << output.toStdString() << child.readAllStandardError().toStdString();
        // The exit code is not enough: googletest also returns 0 when a filter matches no test, as
        // it would after the test above was renamed. This line of output proves that one test ran
        // and passed.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test.")))
            << output.toStdString();
    }
}

// Qt's file dialog would keep its history and last folder in the user's Qt settings, and take
// them up again in the next run; the program keeps and takes up nothing.
TEST_F(MainWindow, TheSaveDialogKeepsNothingBetweenRuns) {
    const QString settings = QDir::home().filePath(QStringLiteral(".config/QtProject.conf"));
    ASSERT_TRUE(QDir::home().mkpath(QStringLiteral(".config")));
    const QByteArray earlier = "[FileDialog]\nhistory=file://" + QFile::encodeName(dir.path()) +
                               "/elsewhere\nlastVisited=file://" + QFile::encodeName(dir.path()) +
                               "/elsewhere\n";
    {
        // The inner block closes the file, so its bytes are on disk before the dialog could read
        // them.
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    click(QStringLiteral("Button1"));
    dialogs.then([&](QDialog& dialog) {
        auto& files = dynamic_cast<QFileDialog&>(dialog);
        EXPECT_FALSE(files.history().join(QLatin1Char(' ')).contains(QStringLiteral("elsewhere")));
        // The dialog starts in the current directory and not in the "elsewhere" that the settings
        // name as the folder last visited.
        EXPECT_EQ(files.directory().absolutePath(), QDir::currentPath());
        dynamic_cast<TSaveFileDialog&>(files).answer(path(QStringLiteral("site")));
        return int(QDialog::Accepted);
    });
    action(QStringLiteral("N3"))->trigger();
    // The settings are the same to the byte after an accepted dialog, so nothing of this run was
    // added to them.
    EXPECT_EQ(testing::readBytes(settings.toStdString()), earlier.toStdString());
    // With the file gone, the second save checks the other half: where no settings exist, none are
    // created.
    ASSERT_TRUE(QFile::remove(settings));

    dialogs.saveAs(path(QStringLiteral("again")));
    action(QStringLiteral("N3"))->trigger();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("again.css"))));
    EXPECT_FALSE(QFile::exists(settings));
    // Removes the folder only if it is empty, so a .config that holds anything else stays.
    QDir::home().rmdir(QStringLiteral(".config"));
}

// Memory running out as a typed letter is stored: the error box says so, the model keeps the
// text it had, and the program goes on taking text.
TEST_F(MainWindow, TextStoredWhileMemoryRunsOutShowsTheErrorBoxAndTheProgramGoesOn) {
    if (!testing::AllocationsCanFail()) {
        GTEST_SKIP() << "allocations cannot be made to fail here";
    }
    const struct {
        const char* enabling;  // what enables the input where it is not
        const char* input;
        // Reads the text back from the editor and not from the widget, because the two may differ
        // after a failed store, and that is what is being tested.
        std::function<std::string(const TStyleEditor&)> stored;
    } inputs[] = {
        {nullptr, "Edit17", [](const TStyleEditor& editor) { return editor.classText(); }},
        {"RadioButton2", "ComboBox22", [](const TStyleEditor& editor) { return editor.tagText(); }},
        {"CheckBox3", "Edit1", [](const TStyleEditor& editor) { return editor.input(3).value; }},
        {"CheckBox3", "ComboBox2", [](const TStyleEditor& editor) { return editor.input(3).unit; }},
    };
    // Longer than a string holds without memory of its own.
    const QString typed = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.input);
        QWidget* field = control(QLatin1String(input.input));
        // The entries build on each other. Choosing the tag radio button enables ComboBox22, and
        // ticking CheckBox3 enables both Edit1 and ComboBox2. The last entry thus finds its input
        // enabled already, and a second click there would untick the box and disable it.
        if (!field->isEnabled()) {
            click(QLatin1String(input.enabling));
        }
        ASSERT_TRUE(field->isEnabled());
        type(field, typed);
        // In an editable list the line edit inside takes the keys and emits `textEdited`, so both
        // the arming and the key presses go to it.
        if (auto* comboBox = qobject_cast<QComboBox*>(field)) {
            field = comboBox->lineEdit();
        }
        // Armed as the field takes the letter, just before it reports its new text.
        const QMetaObject::Connection arming =
            QObject::connect(qobject_cast<QLineEdit*>(field), &QLineEdit::textEdited,
                             [] { testing::FailNextAllocation(); });
        dialogs.acceptMessage();
        QTest::keyClick(field, '!');
        // Disconnected before anything else is typed, so that the "?" below is stored with memory
        // available.
        QObject::disconnect(arming);
        EXPECT_TRUE(testing::AllocationFailed());
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages.front().icon, QMessageBox::Critical);
        // The exception's own text, "std::bad_alloc", with the period the error box adds to a
        // message that ends in a letter.
        EXPECT_EQ(dialogs.messages.front().text, QStringLiteral("std::bad_alloc."));
        // Emptied so that the count of one holds again for the next input of the loop.
        dialogs.messages.clear();
        EXPECT_EQ(input.stored(form.editor()), typed.toStdString());
        // The field shows what is stored, not the letter that could not be.
        EXPECT_EQ(qobject_cast<QLineEdit*>(field)->text(), typed);

        QTest::keyClick(field, '?');
        // Exactly the old text and the new letter. Had the failed "!" been left in the field, the
        // editor would now receive it together with the "?".
        EXPECT_EQ(input.stored(form.editor()), typed.toStdString() + "?");
        EXPECT_TRUE(form.isVisible());
    }
}

// After the error box for a text that could not be stored, the window and what «Добавить»
// writes must agree: the file holds what the window shows.
TEST_F(MainWindow, AfterTextCouldNotBeStoredTheFileHoldsWhatTheWindowShows) {
    if (!testing::AllocationsCanFail()) {
        GTEST_SKIP() << "allocations cannot be made to fail here";
    }
    click(QStringLiteral("CheckBox3"));
    // Longer than a string holds without memory of its own, so that storing it allocates.
    type(QStringLiteral("Edit1"), QStringLiteral("1234567890123456789"));
    pick(QStringLiteral("ComboBox2"), QStringLiteral("px"));
    auto* field = control<QLineEdit>(QStringLiteral("Edit1"));
    const QMetaObject::Connection arming =
        QObject::connect(field, &QLineEdit::textEdited, [] { testing::FailNextAllocation(); });
    dialogs.acceptMessage();
    QTest::keyClick(field, '5');
    QObject::disconnect(arming);
    ASSERT_TRUE(testing::AllocationFailed());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    dialogs.messages.clear();

    // Adds the rule after the failure, from whatever the editor now holds.
    click(QStringLiteral("Button1"));
    dialogs.saveAs(path(QStringLiteral("shown")));
    trigger(QStringLiteral("N3"));
    // The expected value is read from the field instead of being written out. The test does not
    // settle whether the last digit is kept; it requires the window and the file to agree.
    EXPECT_EQ(
        testing::readBytes(path(QStringLiteral("shown.css")).toStdString()),
        "Class {\r\n   font-size:" + text(QStringLiteral("Edit1")).toStdString() + "px;\r\n}\r\n");
}

// The rule is added first, so that there is unsaved work when Exit is chosen and a question about
// it would have its occasion.
TEST_F(MainWindow, ExitEndsTheProgramWithoutAsking) {
    click(QStringLiteral("Button1"));
    // Exit can end only a loop that is running, so the command waits in a zero timer until `exec`
    // below handles its first events.
    QTimer::singleShot(0, action(QStringLiteral("N5")), &QAction::trigger);
    // Should the loop not end, this ends it with a code that fails the test.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(10000);
    // Zero comes from Exit; after ten seconds the watchdog would end the loop with 1 instead.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(form.isVisible());
}

// The real dialogs open, modal, and are closed as a person would close them.
TEST(RealDialogs, OpenAndClose) {
    TDialogRunner realDialogs;
    TProgramWindows windows(realDialogs);
    TForm1& form = windows.mainWindow();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QStringList seen;
    // Must be called before the click or command that opens the dialog. That call does not return
    // until the dialog closes, but the dialog's own event loop runs the zero timer, which finds
    // the modal window, notes its class and presses Escape.
    const auto closeNextDialog = [&] {
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            seen.append(QString::fromLatin1(modal->metaObject()->className()));
            QTest::keyClick(modal, Qt::Key_Escape);
        });
    };
    auto* add = form.findChild<QPushButton*>(QStringLiteral("Button1"));
    // The first press adds the rule and opens nothing, so no closing is arranged for it. The
    // second press, with the same selector, brings up the refusal.
    QTest::mouseClick(add, Qt::LeftButton);
    closeNextDialog();
    QTest::mouseClick(add, Qt::LeftButton);
    closeNextDialog();
    // Escape cancels the save dialog, so this command writes no file.
    form.findChild<QAction*>(QStringLiteral("N3"))->trigger();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("QMessageBox"),
                                 QStringLiteral("korvelin::TSaveFileDialog")}));
    // The opening and closing lines of the single rule added by the first press; the refused one
    // left no trace.
    EXPECT_EQ(form.sheet().lines().size(), 2u);
}

// ---- Layout ----------------------------------------------------------------------------

struct TPlace {
    // Both strings are compared with the live widget: `name` is its object name, and `kind` the
    // exact class name from its meta-object, which includes the namespace for the program's own
    // classes.
    const char* name;
    const char* kind;
    // Counted from the top left corner of the central widget, below the menu bar. A width of 0
    // means that the size is not fixed and must equal the widget's size hint.
    int x, y, width, height;
};

// Every control of the window with its place; labels size themselves, so their size is the
// text's and only their place is fixed.
const TPlace Places[] = {
    {"Edit17", "QLineEdit", 24, 8, 121, 21},
    {"RxLabel5", "korvelin::TShadowLabel", 152, 10, 0, 0},
    {"RadioButton1", "QRadioButton", 200, 8, 17, 17},
    {"RadioButton2", "QRadioButton", 224, 8, 17, 17},
    {"RxLabel6", "korvelin::TShadowLabel", 248, 10, 0, 0},
    {"ComboBox22", "QComboBox", 280, 8, 137, 21},
    {"Button1", "QPushButton", 464, 8, 75, 25},
    {"RxLabel1", "korvelin::TShadowLabel", 56, 40, 0, 0},
    {"RxLabel2", "korvelin::TShadowLabel", 328, 40, 0, 0},
    {"RxLabel3", "korvelin::TShadowLabel", 344, 152, 0, 0},
    {"RxLabel4", "korvelin::TShadowLabel", 80, 187, 0, 0},
    {"CheckBox1", "QCheckBox", 16, 64, 90, 17},
    {"FontComboBox1", "korvelin::TFontComboBox", 128, 64, 145, 20},
    {"CheckBox2", "QCheckBox", 16, 88, 90, 17},
    {"ComboBox1", "QComboBox", 128, 88, 145, 21},
    {"CheckBox3", "QCheckBox", 16, 160, 90, 17},
    {"Edit1", "QLineEdit", 128, 160, 65, 21},
    {"ComboBox2", "QComboBox", 208, 160, 65, 21},
    {"CheckBox4", "QCheckBox", 288, 64, 129, 17},
    {"Edit2", "QLineEdit", 416, 64, 137, 21},
    {"CheckBox5", "QCheckBox", 288, 88, 129, 17},
    {"Edit3", "QLineEdit", 416, 88, 137, 21},
    {"CheckBox6", "QCheckBox", 288, 184, 130, 17},
    {"Edit4", "QLineEdit", 416, 184, 65, 21},
    {"ComboBox3", "QComboBox", 496, 184, 65, 21},
    {"CheckBox7", "QCheckBox", 288, 208, 130, 17},
    {"Edit5", "QLineEdit", 416, 208, 65, 21},
    {"ComboBox4", "QComboBox", 496, 208, 65, 21},
    {"CheckBox8", "QCheckBox", 288, 232, 130, 17},
    {"Edit6", "QLineEdit", 416, 232, 65, 21},
    {"ComboBox5", "QComboBox", 496, 232, 65, 21},
    {"CheckBox9", "QCheckBox", 16, 208, 115, 17},
    {"ComboBox6", "QComboBox", 128, 208, 145, 21},
    {"CheckBox10", "QCheckBox", 16, 232, 115, 17},
    {"ComboBox7", "QComboBox", 128, 232, 145, 21},
    {"CheckBox11", "QCheckBox", 16, 304, 115, 17},
    {"Edit7", "QLineEdit", 128, 304, 65, 21},
    {"ComboBox8", "QComboBox", 208, 304, 65, 21},
    {"CheckBox12", "QCheckBox", 16, 328, 115, 17},
    {"Edit8", "QLineEdit", 128, 328, 65, 21},
    {"ComboBox9", "QComboBox", 208, 328, 65, 21},
    {"CheckBox13", "QCheckBox", 16, 112, 90, 17},
    {"ComboBox10", "QComboBox", 128, 112, 145, 21},
    {"CheckBox14", "QCheckBox", 16, 136, 90, 17},
    {"ComboBox11", "QComboBox", 128, 136, 145, 21},
    {"CheckBox15", "QCheckBox", 16, 352, 115, 17},
    {"Edit9", "QLineEdit", 128, 352, 65, 21},
    {"ComboBox12", "QComboBox", 208, 352, 65, 21},
    {"CheckBox16", "QCheckBox", 16, 376, 115, 17},
    {"Edit10", "QLineEdit", 128, 376, 65, 21},
    {"ComboBox13", "QComboBox", 208, 376, 65, 21},
    {"CheckBox17", "QCheckBox", 16, 256, 115, 17},
    {"ComboBox14", "QComboBox", 128, 256, 145, 21},
    {"CheckBox18", "QCheckBox", 16, 280, 115, 17},
    {"ComboBox15", "QComboBox", 128, 280, 145, 21},
    {"CheckBox19", "QCheckBox", 288, 256, 130, 17},
    {"Edit11", "QLineEdit", 416, 256, 65, 21},
    {"ComboBox16", "QComboBox", 496, 256, 65, 21},
    {"CheckBox20", "QCheckBox", 288, 112, 129, 17},
    {"Edit12", "QLineEdit", 416, 112, 137, 21},
    {"CheckBox21", "QCheckBox", 288, 280, 130, 17},
    {"Edit13", "QLineEdit", 416, 280, 65, 21},
    {"ComboBox17", "QComboBox", 496, 280, 65, 21},
    {"CheckBox22", "QCheckBox", 288, 304, 130, 17},
    {"Edit14", "QLineEdit", 416, 304, 65, 21},
    {"ComboBox18", "QComboBox", 496, 304, 65, 21},
    {"CheckBox23", "QCheckBox", 288, 328, 130, 17},
    {"Edit15", "QLineEdit", 416, 328, 65, 21},
    {"ComboBox19", "QComboBox", 496, 328, 65, 21},
    {"CheckBox24", "QCheckBox", 288, 352, 130, 17},
    {"Edit16", "QLineEdit", 416, 352, 65, 21},
    {"ComboBox20", "QComboBox", 496, 352, 65, 21},
    {"CheckBox25", "QCheckBox", 288, 376, 130, 17},
    {"ComboBox21", "QComboBox", 416, 376, 145, 21},
};

// Checks the table in both directions: each entry is found at its place with its exact class, and
// the count at the end shows that the form has no direct child beyond those listed. A new control
// therefore needs its row in `Places`.
TEST_F(MainWindow, EveryControlIsInItsPlace) {
    QWidget* client = form.centralWidget();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->size(), QSize(568, 406));
    EXPECT_EQ(client->y(), form.menuBar()->height());
    for (const TPlace& place : Places) {
        QWidget* widget = control(QString::fromLatin1(place.name));
        if (widget == nullptr) {
            // The missing control is already recorded as a failure; going on still checks the rest
            // of the table.
            continue;
        }
        EXPECT_EQ(widget->parentWidget(), client) << place.name;
        EXPECT_STREQ(widget->metaObject()->className(), place.kind) << place.name;
        EXPECT_EQ(widget->pos(), QPoint(place.x, place.y)) << place.name;
        if (place.width > 0) {
            EXPECT_EQ(widget->size(), QSize(place.width, place.height)) << place.name;
        } else {
            EXPECT_EQ(widget->size(), widget->sizeHint()) << place.name;
        }
    }
    // Nothing else is on the form.
    EXPECT_EQ(client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(),
              qsizetype(std::size(Places)));
}

// The height of the menu bar depends on the font and style, so the window's height is expected as
// that height plus the 406 pixels of the client area, and not as a number of its own.
TEST_F(MainWindow, WindowHasAFixedSizeAndItsMenu) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Korvelin"));
    EXPECT_EQ(form.pos(), QPoint(190, 104));
    // Equal smallest and largest sizes are what keep the window from being resized.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.height(), form.menuBar()->height() + 406);
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    // The button face behind the controls, as drawn.
    const QImage drawn = form.grab().toImage();
    // This point lies 4 pixels from the left edge, while the leftmost controls of the table begin
    // at 16, so it shows the bare background.
    EXPECT_EQ(drawn.pixelColor(4, form.menuBar()->height() + 50),
              form.palette().color(QPalette::Button));
    EXPECT_TRUE(testing::inLaidOutFont(
        form.font(), "MS Sans Serif", 11, 11,
        std::array{CaptionRoom(*control<QPushButton>(QStringLiteral("Button1")))}));

    QStringList bar;
    for (QAction* item : form.menuBar()->actions()) {
        bar.append(item->text());
    }
    EXPECT_EQ(bar, (QStringList{QStringLiteral("Файл"), QStringLiteral("О программе")}));
    // An entry of the bar without a menu below it, so a click on it is itself the command.
    EXPECT_EQ(action(QStringLiteral("N6"))->menu(), nullptr);
    QStringList file;
    for (QAction* item : control<QMenu>(QStringLiteral("N1"))->actions()) {
        file.append(item->isSeparator() ? QStringLiteral("-") : item->text());
        EXPECT_TRUE(item->shortcut().isEmpty());
    }
    EXPECT_EQ(file, (QStringList{QStringLiteral("Новый"), QStringLiteral("Сохранить"),
                                 QStringLiteral("-"), QStringLiteral("Выход")}));
    EXPECT_TRUE(action(QStringLiteral("N4"))->isSeparator());
}

// Works in two passes. The first measures the room each caption has and gathers them all; the
// second checks each box's font against the complete set, because the boxes share one font and the
// tightest caption decides its size.
TEST_F(MainWindow, CheckBoxesShowTheirPropertyWithoutClipping) {
    QStyleOptionButton option;
    std::vector<TTextRoom> captions;
    for (const TStyleProperty& property : StyleProperties) {
        auto* box = control<QCheckBox>(QStringLiteral("CheckBox%1").arg(property.number));
        EXPECT_EQ(box->text().toStdString(), property.name);
        EXPECT_EQ(box->toolTip().toStdString(), property.hint);
        // The width taken up by the tick box and the gap after it; what remains of the control's
        // width is the room for the text.
        const int indicator =
            box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box) +
            box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
        EXPECT_LE(indicator + box->fontMetrics().horizontalAdvance(box->text()), box->width())
            << property.name;
        captions.push_back({box->text(), box->width() - indicator});
    }
    // One font for all: "MS Sans Serif" 13, or the largest stand-in at which all fit.
    for (const TStyleProperty& property : StyleProperties) {
        // Without the look-alikes the smallest size accepted here is 13 * 2 / 3 = 8 pixels, and a
        // size below 13 passes only if one pixel more would clip at least one caption.
        const QFont& font =
            control<QCheckBox>(QStringLiteral("CheckBox%1").arg(property.number))->font();
        EXPECT_TRUE(testing::inLaidOutFont(font, "MS Sans Serif", 13, 13, captions))
            << property.name;
    }
    // No other control has a tooltip.
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        // The search goes through all levels, so it also reaches the widgets Qt creates inside
        // others, such as the line edits of the editable lists.
        if (qobject_cast<QCheckBox*>(widget) == nullptr) {
            EXPECT_TRUE(widget->toolTip().isEmpty()) << widget->objectName().toStdString();
        }
    }
}

// What a screen reader is told: every input by the property it sets, however it is filled.
TEST_F(MainWindow, ScreenReadersHearEveryInputByItsProperty) {
    // A widget without an accessible interface gives an empty name, which fails the comparison
    // instead of crashing the test.
    const auto heard = [](QWidget* input) {
        QAccessibleInterface* presented = QAccessible::queryAccessibleInterface(input);
        return presented == nullptr ? QString() : presented->text(QAccessible::Name);
    };
    const auto expectNamed = [&](const QString& name, const QString& expected) {
        QWidget* input = control(name);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(heard(input), expected) << name.toStdString();
        // An editable list and the line edit inside it are presented separately, so the name has
        // to be on both of them.
        if (auto* comboBox = qobject_cast<QComboBox*>(input);
            comboBox != nullptr && comboBox->lineEdit() != nullptr) {
            EXPECT_EQ(heard(comboBox->lineEdit()), expected) << name.toStdString();
        }
    };
    const auto nameOf = [](std::string_view text) {
        // A string_view need not end in a zero byte, so its length is passed along.
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    };
    // Run twice, on the untouched window and after filling it in: a name drawn from the current
    // text would pass the first time and fail the second.
    const auto expectAllNamed = [&] {
        for (const TStyleProperty& property : StyleProperties) {
            expectNamed(nameOf(property.valueControl), nameOf(property.name));
            // A unit list is named after its property with a suffix, so that it can be told apart
            // from the value next to it.
            if (!property.unitControl.empty()) {
                expectNamed(nameOf(property.unitControl),
                            nameOf(property.name) + QStringLiteral(" (единица)"));
            }
        }
        expectNamed(QStringLiteral("Edit17"), QStringLiteral("Класс"));
        expectNamed(QStringLiteral("ComboBox22"), QStringLiteral("Тег"));
        expectNamed(QStringLiteral("RadioButton1"), QStringLiteral("Класс"));
        expectNamed(QStringLiteral("RadioButton2"), QStringLiteral("Тег"));
    };
    expectAllNamed();
    // Filled otherwise, still the same names; the text is the value.
    for (int n = 1; n <= TPropertyCatalogue::Count; ++n) {
        // Every box is unticked at the start, so one click on each enables all the property
        // inputs.
        click(QStringLiteral("CheckBox%1").arg(n));
    }
    type(QStringLiteral("ComboBox2"), QStringLiteral("px"));
    type(QStringLiteral("ComboBox1"), QStringLiteral("bold"));
    pick(QStringLiteral("FontComboBox1"),
         control<QComboBox>(QStringLiteral("FontComboBox1"))->itemText(0));
    expectAllNamed();
    QAccessibleInterface* unit =
        QAccessible::queryAccessibleInterface(control(QStringLiteral("ComboBox2")));
    // The typed unit is reported as the value, apart from the name that says what the unit belongs
    // to.
    EXPECT_EQ(unit->text(QAccessible::Value), QStringLiteral("px"));
    EXPECT_EQ(unit->role(), QAccessible::ComboBox);
    ASSERT_EQ(unit->childCount(), 2);  // the list and the text field
    EXPECT_EQ(unit->child(1)->object(),
              control<QComboBox>(QStringLiteral("ComboBox2"))->lineEdit());
    EXPECT_EQ(unit->indexOfChild(unit->child(0)), 0);
    EXPECT_TRUE(unit->state().editable);
    EXPECT_TRUE(unit->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::showMenuAction()));
}

// The families fontconfig has installed, from its own command: every name of every font file,
// the first names, and those of TrueType files.
struct TInstalledFamilies {
    // A family may have several files. Its name is in `trueType` as soon as one of them has that
    // format, even if others do not.
    QSet<QString> names, firstNames, trueType;
};

TInstalledFamilies installedFamilies() {
    QProcess list;
    // One line per font: its family names, a tab, and the file format.
    list.start(QStringLiteral("fc-list"), {QStringLiteral("--format=%{family}\t%{fontformat}\n")});
    TInstalledFamilies installed;
    if (!list.waitForFinished(30000) || list.exitCode() != 0) {
        ADD_FAILURE() << "fc-list did not run";
        // The sets are empty here, and the caller stops on an empty `names`, so a failed command
        // is not taken for a machine without fonts.
        return installed;
    }
    const QStringList lines = QString::fromUtf8(list.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Names are separated by commas; a comma, hyphen or backslash of a name is escaped.
        QStringList names{QString()};
        const QString families = line.section(QLatin1Char('\t'), 0, 0);
        for (qsizetype i = 0; i < families.size(); ++i) {
            // Takes the character after the backslash literally and steps over both, so "A\-B,C"
            // gives "A-B" and "C". A backslash at the very end has nothing to escape and is kept
            // as it stands.
            if (families[i] == QLatin1Char('\\') && i + 1 < families.size()) {
                names.back().append(families[++i]);
            } else if (families[i] == QLatin1Char(',')) {
                names.append(QString());
            } else {
                names.back().append(families[i]);
            }
        }
        // The list of names starts with one empty string, so there is a first name even when the
        // line gives no family.
        installed.firstNames.insert(names.constFirst());
        for (const QString& name : names) {
            installed.names.insert(name);
            if (line.section(QLatin1Char('\t'), 1) == QLatin1String("TrueType")) {
                installed.trueType.insert(name);
            }
        }
    }
    return installed;
}

// The list must lie between two sets taken from fc-list: it may offer only names found there, and
// it must offer the first name of each font. Further names of a font may be offered but need not
// be.
TEST_F(MainWindow, FontListHoldsTheInstalledFamiliesOnceSorted) {
    auto* fonts = control<TFontComboBox>(QStringLiteral("FontComboBox1"));
    EXPECT_FALSE(fonts->isEditable());
    const TInstalledFamilies installed = installedFamilies();
    ASSERT_FALSE(installed.names.isEmpty());
    QStringList names;
    for (int row = 0; row < fonts->count(); ++row) {
        const QString name = fonts->itemText(row);
        names.append(name);
        // Nothing fontconfig does not have as a font: no alias, no font of the program's own.
        EXPECT_TRUE(installed.names.contains(name)) << name.toStdString();
        // Compares two truth values, so it fails both for a TrueType family without the mark and
        // for another kind of family that carries it.
        EXPECT_EQ(fonts->mark(row) == TFontComboBox::TMark::TrueType,
                  installed.trueType.contains(name))
            << name.toStdString();
    }
    for (const QString& family : installed.firstNames) {
        EXPECT_TRUE(names.contains(family)) << family.toStdString() << " is not offered";
    }
    // The program's own look-alikes are registered where there are any, and not offered.
    EXPECT_EQ(QFontDatabase::families().contains(QStringLiteral("MS Sans Serif")),
              testing::withLookAlikes());
    for (const char* notInstalled :
         {"Sans Serif", "Serif", "Monospace", "MS Sans Serif", "Tahoma"}) {
        // A machine may really have a font of one of these names, and offering it is then right.
        if (!installed.names.contains(QLatin1String(notInstalled))) {
            EXPECT_FALSE(names.contains(QLatin1String(notInstalled))) << notInstalled;
        }
    }
    QStringList sorted = names;
    // Sorting a copy without duplicates and expecting it to equal the original checks order and
    // uniqueness at once.
    sorted.removeDuplicates();
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(names, sorted);
    // Qt writes a foundry in brackets after a family name where it has to tell several apart; the
    // list wants the family alone.
    EXPECT_EQ(TFontComboBox::plainFamilyName(QStringLiteral("Nimbus Sans [urw]")),
              QStringLiteral("Nimbus Sans"));
    EXPECT_EQ(TFontComboBox::plainFamilyName(QStringLiteral("Tahoma")), QStringLiteral("Tahoma"));
}

// A font file installed on the system in the TrueType format, not one of the program's own,
// and its family, the only one it names.
std::pair<QString, QString> installedTrueTypeFile() {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    // Only the properties named here are present in the fonts returned, so a property read below
    // has to be added to this set as well.
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_FAMILY, nullptr);
    // Only the system's set is searched. Fonts that a program registers for itself are kept by
    // fontconfig in the application set and so are left out.
    FcFontSet* system[] = {FcConfigGetFonts(nullptr, FcSetSystem)};
    FcFontSet* fonts = FcFontSetList(nullptr, system, 1, pattern, objects);
    std::pair<QString, QString> found;
    // A null set ends the loop at once, and the first suitable file ends it too. If none is found,
    // both strings stay empty, which the caller checks.
    for (int i = 0; fonts != nullptr && i < fonts->nfont && found.first.isEmpty(); ++i) {
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        FcChar8* another = nullptr;
        // The last condition asks for a second family name and requires that there is none. With
        // two names, the one file could give the list two rows and upset the count of families
        // expected of it.
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch &&
            FcPatternGetString(fonts->fonts[i], FC_FAMILY, 1, &another) != FcResultMatch) {
            // Copied into Qt strings here, because `file` and `family` point into the font set
            // that is destroyed below.
            found = {QString::fromUtf8(reinterpret_cast<const char*>(file)),
                     QString::fromUtf8(reinterpret_cast<const char*>(family))};
        }
    }
    if (fonts != nullptr) {
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// The font list made while fontconfig has installed only two families (a configuration of the
// test's own, current while the list is made): a TrueType one of the system's and the
// PostScript Type 1 one of groff-base. Qt knows them too.
class FontList : public ::testing::Test {
protected:
    void SetUp() override {
        QStringList postScript;
        // The fonts lie in a subfolder whose name is not known beforehand, so each folder is
        // looked into for the file.
        for (const QFileInfo& groff : QDir(QStringLiteral("/usr/share/groff"))
                                          .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString file = groff.filePath() + QStringLiteral("/font/devps/freeeuro.pfa");
            if (QFileInfo::exists(file)) {
                postScript.append(file);
            }
        }
        if (postScript.isEmpty()) {
            // groff-base comes with man-db, which the tests install.
            GTEST_SKIP() << "needs the PostScript font of groff-base";
        }
        QString trueTypeFile;
        std::tie(trueTypeFile, trueTypeFamily) = installedTrueTypeFile();
        ASSERT_FALSE(trueTypeFile.isEmpty()) << "the test machine needs a TrueType font";
        // Holds copies of just the two fonts, since a fontconfig directory entry takes in whatever
        // its folder contains. The folder is deleted when SetUp ends, by which time the list has
        // been made.
        QTemporaryDir folder;
        ASSERT_TRUE(
            QFile::copy(postScript.constFirst(), folder.filePath(QStringLiteral("euro.pfa"))));
        ASSERT_TRUE(QFile::copy(trueTypeFile, folder.filePath(QStringLiteral("font.ttf"))));

        // Makes the PostScript family known to Qt in this process while the list is made; it is
        // taken out again at the end.
        const int added = QFontDatabase::addApplicationFont(postScript.constFirst());
        ASSERT_NE(added, -1);
        ASSERT_TRUE(QFontDatabase::families().contains(euro));
        // To Qt's font database, which has no file format, the two are alike, both smoothly
        // scalable.
        EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(euro));
        EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(trueTypeFamily));
        EXPECT_EQ(QFontDatabase::isBitmapScalable(euro),
                  QFontDatabase::isBitmapScalable(trueTypeFamily));

        // The cache goes into the temporary folder too, so the scan leaves nothing behind in the
        // user's own font cache.
        const QByteArray configuration = "<fontconfig><dir>" + folder.path().toUtf8() +
                                         "</dir><cachedir>" + folder.path().toUtf8() +
                                         "/cache</cachedir></fontconfig>";
        FcConfig* own = FcConfigCreate();
        ASSERT_TRUE(FcConfigParseAndLoadFromMemory(
            own, reinterpret_cast<const FcChar8*>(configuration.constData()), FcTrue));
        // Scans the folder named in the configuration; loading the text alone does not yet give it
        // any fonts.
        ASSERT_TRUE(FcConfigBuildFonts(own));
        // Takes a reference to the configuration now current. Making another one current lets go
        // of the old, and this reference keeps it alive to be set back below.
        FcConfig* system = FcConfigReference(nullptr);
        FcConfigSetCurrent(own);
        // Has to be made between the two switches, as the list takes its families from the
        // configuration current at this moment.
        fonts = std::make_unique<TFontComboBox>();
        FcConfigSetCurrent(system);
        FcConfigDestroy(system);
        FcConfigDestroy(own);
        QFontDatabase::removeApplicationFont(added);
    }

    // The row of the family with this mark.
    int rowMarked(TFontComboBox::TMark mark) const {
        // Returns the first such row. Without one it records a failure and gives row 0, so the
        // caller can carry on and the failure names the cause.
        for (int row = 0; row < fonts->count(); ++row) {
            if (fonts->mark(row) == mark) {
                return row;
            }
        }
        ADD_FAILURE() << "no family so marked";
        return 0;
    }

    const QString euro = QStringLiteral("FreeEuro");
    QString trueTypeFamily;
    std::unique_ptr<TFontComboBox> fonts;
};

// The list takes the format, and what is installed, from fontconfig, and marks the two apart.
TEST_F(FontList, MarksTrueTypeAndPostScriptFamiliesApart) {
    ASSERT_EQ(fonts->count(), 2);
    // The order depends on the font the machine supplied: "DejaVu Sans" would come before
    // "FreeEuro", "Liberation Sans" after it.
    const QStringList expected = trueTypeFamily.compare(euro, Qt::CaseInsensitive) < 0
                                     ? QStringList{trueTypeFamily, euro}
                                     : QStringList{euro, trueTypeFamily};
    for (int row = 0; row < fonts->count(); ++row) {
        EXPECT_EQ(fonts->itemText(row), expected[row]);
        EXPECT_EQ(fonts->mark(row), fonts->itemText(row) == euro ? TFontComboBox::TMark::Device
                                                                 : TFontComboBox::TMark::TrueType)
            << fonts->itemText(row).toStdString();
    }
}

// The marks as the list draws them on screens of several scales: the "T" of a TrueType family
// and the printer of a PostScript one, each of their strokes as thick as the others, the scale
// rounded, where a one-pixel pen scaled by 1.5 or 1.75 fell one or two pixels thick.
TEST_F(FontList, MarksStrokesAreEquallyThickAtEveryScale) {
    // The lines across each mark, as fractions of its size, and how many strokes each crosses.
    const struct {
        TFontComboBox::TMark mark;
        const char* name;
        struct TLine {
            // For a mark 18 pixels wide, a start at 4 twelfths is column 18 * 4 / 12 = 6. From the
            // start the line runs to the opposite edge of the mark.
            int fromX, fromY;  // in twelfths of the mark
            bool across;
            std::size_t strokes;
        } lines[2];
    } marks[] = {
        // Across, below the bar: the box's sides and the stem; down, beside the stem: the box's
        // top and bottom and the bar.
        {TFontComboBox::TMark::TrueType, "TrueType", {{0, 9, true, 3}, {4, 0, false, 3}}},
        // Across the paper going in: its sides; down through the paper, the printer and the
        // printed sheet: the paper's top, the printer's top and bottom, the sheet's bottom.
        {TFontComboBox::TMark::Device, "PostScript", {{0, 2, true, 2}, {5, 0, false, 4}}},
    };
    const struct {
        qreal scale;
        // The scale rounded to whole pixels: 1.25 gives 1, while 1.5 and 1.75 give 2.
        int thickness;  // in the screen's pixels
    } scales[] = {{1, 1}, {1.25, 1}, {1.5, 2}, {1.75, 2}, {2, 2}};
    for (const auto& [markKind, name, lines] : marks) {
        SCOPED_TRACE(name);
        const QIcon icon = fonts->itemIcon(rowMarked(markKind));
        for (const auto& [scale, thickness] : scales) {
            SCOPED_TRACE(scale);
            const QImage mark = icon.pixmap(QSize(12, 12), scale).toImage();
            // Makes sure the icon was drawn for this scale, 18 pixels at 1.5 and 21 at 1.75. An
            // image of another size would make the stroke widths below meaningless.
            ASSERT_EQ(mark.width(), qRound(12 * scale));
            // The lengths of the runs of ink along a line across the mark.
            const auto inkRuns = [&mark](QPoint at, QPoint step) {
                std::vector<int> runs;
                bool inRun = false;
                for (; mark.rect().contains(at); at += step) {
                    const QRgb pixel = mark.pixel(at);
                    // Only opaque, dark pixels count. A blurred edge is lighter or partly
                    // transparent, so a smeared stroke comes out too thin and fails.
                    const bool ink = qAlpha(pixel) == 255 && qGray(pixel) < 128;
                    if (ink && !inRun) {
                        // A new run starts at zero and is counted up just below: ink, ink, blank,
                        // ink gives the lengths 2 and 1.
                        runs.push_back(0);
                    }
                    if (ink) {
                        ++runs.back();
                    }
                    inRun = ink;
                }
                return runs;
            };
            for (const auto& line : lines) {
                const QPoint from(mark.width() * line.fromX / 12, mark.height() * line.fromY / 12);
                // The expectation is `strokes` copies of `thickness`: three strokes at a scale of
                // 1.5 give 2, 2, 2. It needs the round brackets, because braces would make a
                // vector of those two numbers.
                EXPECT_EQ(inkRuns(from, line.across ? QPoint(1, 0) : QPoint(0, 1)),
                          std::vector<int>(line.strokes, thickness))
                    << "from " << line.fromX << "," << line.fromY;
            }
        }
    }
}

// The darkest pixel where the list draws the shown family's mark.
int darkestMarkPixel(TFontComboBox& fonts) {
    QStyleOptionComboBox option;
    option.initFrom(&fonts);
    option.editable = false;
    // Asks the style where the field lies within the frame, so the search leaves out the border
    // and the arrow button.
    const QRect field = fonts.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, &fonts);
    // Widget coordinates are used as pixel positions in this image, which holds at a device pixel
    // ratio of 1.
    const QImage drawn = fonts.grab().toImage();
    int darkest = 255;
    for (int y = field.top(); y <= field.bottom(); ++y) {
        // Looks only at the width of the icon and two pixels more, 14 columns for a 12-pixel mark,
        // to stay clear of the dark text of the family name beside it.
        for (int x = field.left(); x < field.left() + fonts.iconSize().width() + 2; ++x) {
            darkest = std::min(darkest, qGray(drawn.pixel(x, y)));
        }
    }
    return darkest;
}

// The same mark is looked at twice, before and after ticking the box: about as light as disabled
// text at first, and clearly dark once the list is enabled.
TEST_F(MainWindow, FontMarkIsGreyWhileTheListIsDisabled) {
    auto* fonts = control<TFontComboBox>(QStringLiteral("FontComboBox1"));
    int marked = fonts->currentIndex();
    // Not every family has a mark, so this moves on from the current row to the first that does.
    while (marked < fonts->count() && fonts->mark(marked) == TFontComboBox::TMark::None) {
        ++marked;
    }
    ASSERT_LT(marked, fonts->count()) << "the test machine needs a TrueType family";
    fonts->setCurrentIndex(marked);
    ASSERT_FALSE(fonts->isEnabled());
    const int disabledText =
        qGray(fonts->palette().color(QPalette::Disabled, QPalette::Text).rgb());
    // The mark may be up to 16 grey levels darker than the disabled text, which leaves room for
    // small differences in drawing.
    EXPECT_GE(darkestMarkPixel(*fonts), disabledText - 16);
    click(QStringLiteral("CheckBox1"));
    ASSERT_TRUE(fonts->isEnabled());
    EXPECT_LT(darkestMarkPixel(*fonts), 100);
}

TEST_F(MainWindow, FontListOpensBelowShowingAtMostEightRows) {
    click(QStringLiteral("CheckBox1"));
    auto* fonts = control<TFontComboBox>(QStringLiteral("FontComboBox1"));
    // As many families as a desktop has.
    for (int i = fonts->count(); i < 30; ++i) {
        // Fills the list up to 30 rows, so that its height is limited by the eight rows and not by
        // the number of fonts on the machine. With 30 or more families nothing is added.
        fonts->addItem(QStringLiteral("Family %1").arg(i));
    }
    fonts->showPopup();
    QWidget* popup = fonts->view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    int shown = 0;
    for (int row = 0; row < fonts->count(); ++row) {
        const QRect place = fonts->view()->visualRect(fonts->model()->index(row, 0));
        // Adds one for each row that lies wholly inside the viewport; a row cut off at the edge
        // does not count.
        shown += place.top() >= 0 && place.bottom() < fonts->view()->viewport()->height();
    }
    EXPECT_EQ(shown, 8);
    // The popup may overlap the lower edge of the field by one pixel, but not cover the field or
    // open above it.
    EXPECT_GE(popup->geometry().top(), fonts->mapToGlobal(QPoint(0, fonts->height())).y() - 1);
    // The marks keep their 12-pixel size in the field and in the list made on opening.
    EXPECT_EQ(fonts->iconSize(), QSize(12, 12));
    EXPECT_EQ(fonts->view()->iconSize(), QSize(12, 12));
    fonts->hidePopup();
}

// What only the opened list needs is given to the font list when it first opens; the closed
// field is drawn the same before and after.
TEST_F(MainWindow, OpeningTheFontListOnceChangesNothingDrawnInItsField) {
    click(QStringLiteral("CheckBox1"));
    auto* fonts = control<TFontComboBox>(QStringLiteral("FontComboBox1"));
    int marked = 0;
    while (marked < fonts->count() && fonts->mark(marked) == TFontComboBox::TMark::None) {
        ++marked;
    }
    ASSERT_LT(marked, fonts->count()) << "the test machine needs a TrueType family";
    fonts->setCurrentIndex(marked);
    // The field may look different with the focus, so the window is made active and the field
    // focused before the first picture, and the focus is checked again before the second.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    fonts->setFocus();
    const QImage before = fonts->grab().toImage();

    fonts->showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fonts->view()->window()));
    fonts->hidePopup();
    ASSERT_TRUE(fonts->hasFocus());
    // Compares the two pictures pixel by pixel, so even a shift of the mark or the text by one
    // pixel fails.
    EXPECT_EQ(fonts->grab().toImage(), before);
}

TEST_F(MainWindow, TabVisitsTheControlsInFormOrder) {
    const QStringList expected =
        QStringLiteral(
            "CheckBox1 CheckBox2 CheckBox3 FontComboBox1 Edit1 ComboBox1 ComboBox2 CheckBox4 "
            "CheckBox5 Edit2 Edit3 CheckBox6 Edit4 ComboBox3 CheckBox7 Edit5 ComboBox4 CheckBox8 "
            "Edit6 ComboBox5 CheckBox9 CheckBox10 ComboBox6 ComboBox7 CheckBox11 CheckBox12 Edit7 "
            "ComboBox8 Edit8 ComboBox9 CheckBox13 ComboBox10 CheckBox14 ComboBox11 CheckBox15 "
            "Edit9 "
            "ComboBox12 CheckBox16 Edit10 ComboBox13 CheckBox17 ComboBox14 CheckBox18 ComboBox15 "
            "CheckBox19 Edit11 ComboBox16 CheckBox20 Edit12 CheckBox21 Edit13 ComboBox17 "
            "CheckBox22 "
            "Edit14 ComboBox18 CheckBox23 Edit15 ComboBox19 CheckBox24 Edit16 ComboBox20 "
            "CheckBox25 "
            "ComboBox21 Edit17 RadioButton1 RadioButton2 ComboBox22 Button1")
            .split(QLatin1Char(' '));
    // Enable everything, so that Tab reaches every control.
    for (int n = 1; n <= TPropertyCatalogue::Count; ++n) {
        // An input whose box is unticked is disabled, and Tab would pass over it.
        click(QStringLiteral("CheckBox%1").arg(n));
    }
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    control(QStringLiteral("CheckBox1"))->setFocus();
    QStringList visited;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Notes the control that has the focus before pressing Tab, so the first entry is
        // CheckBox1 itself.
        visited.append(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Of the two radio buttons only the checked one is a Tab stop, and the disabled tag list
    // is skipped; the order wraps round to the start.
    QStringList reachable = expected;
    // Two names are taken out and two added for the wrap to the start, so the list is again as
    // long as the number of Tab presses.
    reachable.removeOne(QStringLiteral("RadioButton2"));
    reachable.removeOne(QStringLiteral("ComboBox22"));
    reachable.append(QStringLiteral("CheckBox1"));
    reachable.append(QStringLiteral("CheckBox2"));
    EXPECT_EQ(visited, reachable.mid(0, visited.size()));
}

TEST(ErrorBox, AddsAPeriodUnlessTheMessageEndsInOne) {
    // The cases fit one rule: a period is added when the last character has a higher code than the
    // period itself. Space, "!", ")" and "-" lie below it and are left alone, while "/", Latin and
    // Cyrillic letters lie above. An empty message stays empty.
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Stream write error", "Stream write error."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"a, ", "a, "},
        {"(x)", "(x)"},
        {"a-", "a-"},
        {"a/", "a/."},  // "/" comes after "."
        {"Ошибка", "Ошибка."},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown))
            << c.message;
    }
}

// The title is the file name up to its first dot, with the first letter kept as it is and the
// others made small. "KORVELIN.EXE" gives "Korvelin", "korvelin" stays small, and "CSS.Editor.exe"
// is cut to "CSS" and becomes "Css".
TEST(ErrorBox, TitleIsTheExecutableNameCapitalisedAsTheFirstLetterHasIt) {
    EXPECT_EQ(ApplicationTitle(QStringLiteral("/usr/bin/korvelin")), QStringLiteral("korvelin"));
    EXPECT_EQ(ApplicationTitle(QStringLiteral("/opt/KORVELIN.EXE")), QStringLiteral("Korvelin"));
    EXPECT_EQ(ApplicationTitle(QStringLiteral("C:/x/CSS.Editor.exe")), QStringLiteral("Css"));
}

// The main window shows the box for a failed command itself, through its own dialogs: made
// without the rest of the program, it does not let a failed save pass unseen either.
TEST(ErrorBox, AMainWindowOnItsOwnShowsItForAFailedSave) {
    // Declared before the form that is given a reference to it, and therefore destroyed after it.
    testing::TScriptedDialogs dialogs;
    TForm1 form(dialogs);
    testing::TMainWindowDriver window(form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    window.click(QStringLiteral("Button1"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder "missing" is never created, so the file cannot be created in it and the system
    // reports ENOENT.
    const QString missing = dir.filePath(QStringLiteral("missing/site"));
    // Two answers in the order they are needed: the first accepts the save dialog, the second
    // closes the error box that follows the failed write.
    dialogs.saveAs(missing);
    dialogs.acceptMessage();
    // Static because a Qt message handler is a plain function pointer: the lambda may capture
    // nothing and can reach only what outlives the call. It is emptied below for the case that the
    // test runs more than once in a process.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg) {
                warnings.append(text);
            }
        });
    window.trigger(QStringLiteral("N3"));
    // The earlier handler goes back right after the command, before any check that could leave the
    // test.
    qInstallMessageHandler(previous);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages.front().icon, QMessageBox::Critical);
    // The message names the file with its suffix, the name the program tried to create, and not
    // the one chosen in the dialog.
    const QString message =
        QStringLiteral("Cannot create file ") + missing + QStringLiteral(".css");
    EXPECT_EQ(dialogs.messages.front().text, message + QStringLiteral("."));
    // The box shows the message alone; the system's reason goes where an administrator looks.
    EXPECT_EQ(warnings, QStringList{message + QStringLiteral(": ") +
                                    QString::fromLocal8Bit(std::strerror(ENOENT))});
    EXPECT_TRUE(form.isVisible());
}

}  // namespace
}  // namespace korvelin
