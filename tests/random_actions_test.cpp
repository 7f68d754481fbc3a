// Actions chosen at random among what a person can do in the main window, each followed by
// checks against the rule model the fuzzer shares (tests/rule_model.h). Each run takes a new
// seed, which it prints and every failure names; set KORVELIN_SEED to replay a run, and
// KORVELIN_ACTIONS for a longer or shorter one: two thousand unless told, so that a round of
// the tests stays quick (the test command asks for the full length).
#include <iconv.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <random>

#include "app/startup.h"
#include "tests/environment_guard.h"
#include "tests/gui_support.h"
#include "tests/property_table.h"
#include "tests/rule_model.h"
#include "ui/dialogs/save_dialog.h"

namespace korvelin {
namespace {

int actionCount() {
    const char* configured = std::getenv("KORVELIN_ACTIONS");
    return configured != nullptr ? std::stoi(configured) : 2000;
}

// Every dialog answered as a person would: the refusal with OK, the save dialog with the next
// file name.
class TAnsweringDialogs : public TDialogRunner {
public:
    int exec(QDialog& dialog) override {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            messages.append(box->text());
            return QMessageBox::Ok;
        }
        auto* files = qobject_cast<TSaveFileDialog*>(&dialog);
        if (files == nullptr) {
            ADD_FAILURE() << "unexpected dialog";
            return QDialog::Rejected;
        }
        files->answer(saveName);
        return QDialog::Accepted;
    }

    QStringList messages;
    QString saveName;
};

// The saved file as code page 1251 bytes, converted by iconv.
std::string inCodePage1251(std::string utf8) {
    iconv_t cd = iconv_open("CP1251", "UTF-8");
    std::string out(utf8.size(), '\0');
    char* in = utf8.data();
    std::size_t inLeft = utf8.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t converted = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    EXPECT_NE(converted, static_cast<std::size_t>(-1));
    out.resize(out.size() - outLeft);
    return out;
}

// Letters a person may type: Latin, Cyrillic, digits and CSS punctuation, all in code page
// 1251, so that the expected file can be worked out by iconv alone.
const QString Alphabet = QStringLiteral("abcXYZ019 .#:;{}-%\\ЖжЁёЯяПрвет");

class RandomActions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // The file is then written in code page 1251, whatever the machine's locale.
    testing::TEnvironmentGuard locale_{"LC_ALL", "ru_RU.UTF-8"};
    QTemporaryDir dir_;
};

TEST_F(RandomActions, WindowAgreesWithTheModelAfterEveryAction) {
    const char* replay = std::getenv("KORVELIN_SEED");
    const unsigned seed = replay != nullptr ? unsigned(std::stoul(replay)) : std::random_device{}();
    const std::string replaying = "KORVELIN_SEED=" + std::to_string(seed) + " replays this run";
    SCOPED_TRACE(replaying);
    RecordProperty("seed", std::to_string(seed));
    // At once, so that a run that crashes has said it too.
    std::printf("random actions: %s\n", replaying.c_str());
    std::fflush(stdout);
    std::mt19937 random(seed);
    const auto below = [&](int n) { return int(random() % unsigned(n)); };

    TAnsweringDialogs dialogs;
    TProgramWindows windows(dialogs);
    TForm1& form = windows.mainWindow();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    const testing::TMainWindowDriver window(form);
    struct TControls {
        QCheckBox* checkBox;
        QWidget* value;
        QComboBox* unit;
    };
    std::vector<TControls> controls(TPropertyCatalogue::Count + 1);
    for (const testing::TExpectedProperty& property : testing::ExpectedProperties) {
        controls[property.number] = {
            window.control<QCheckBox>(QStringLiteral("CheckBox%1").arg(property.number)),
            window.control(testing::qs(property.valueControl)),
            property.unitControl.empty()
                ? nullptr
                : window.control<QComboBox>(testing::qs(property.unitControl))};
    }
    auto* classField = window.control<QLineEdit>(QStringLiteral("Edit17"));
    auto* tagList = window.control<QComboBox>(QStringLiteral("ComboBox22"));
    auto* classButton = window.control<QRadioButton>(QStringLiteral("RadioButton1"));
    auto* tagButton = window.control<QRadioButton>(QStringLiteral("RadioButton2"));
    auto* add = window.control<QPushButton>(QStringLiteral("Button1"));
    auto* newSheet = window.action(QStringLiteral("N2"));
    auto* save = window.action(QStringLiteral("N3"));
    auto* fonts = window.control<QComboBox>(QStringLiteral("FontComboBox1"));

    testing::TRuleModel model;
    model.reset(fonts->itemText(2).toStdString());
    int saves = 0, refusals = 0;

    // Replaces a field's text by typing, as a person does; returns the text now shown.
    const auto typeInto = [&](QWidget* control) {
        QString text;
        for (int length = below(7); length > 0; --length) {
            text += Alphabet[below(int(Alphabet.size()))];
        }
        window.type(control, text);
        return text.toStdString();
    };
    const auto pickIn = [&](QComboBox* comboBox) {
        comboBox->setCurrentIndex(below(comboBox->count()));
        return comboBox->currentText().toStdString();
    };

    const int actions = actionCount();
    for (int action = 0; action < actions; ++action) {
        const int number = 1 + below(TPropertyCatalogue::Count);
        const testing::TExpectedProperty& property = testing::ExpectedProperties[number - 1];
        const int choice = below(100);
        if (choice < 25) {
            window.click(controls[number].checkBox);
            model.checked[number] = !model.checked[number];
        } else if (choice < 45) {
            // Type or pick in whichever input of the property is usable.
            if (!model.checked[number]) {
                continue;
            }
            const bool inUnit = controls[number].unit != nullptr && below(2) == 0;
            if (inUnit) {
                model.unit[number] =
                    below(2) == 0 ? typeInto(controls[number].unit) : pickIn(controls[number].unit);
            } else if (property.kind == TValueKind::vkFont) {
                model.value[number] = pickIn(fonts);
            } else if (property.kind == TValueKind::vkList && below(2) == 0) {
                model.value[number] = pickIn(qobject_cast<QComboBox*>(controls[number].value));
            } else {
                model.value[number] = typeInto(controls[number].value);
            }
        } else if (choice < 55) {
            if (model.classEnabled) {
                model.classText = typeInto(classField);
            }
            if (!model.classMode) {
                model.tagText = below(2) == 0 ? typeInto(tagList) : pickIn(tagList);
            }
        } else if (choice < 62) {
            // A click on the radio button already checked changes nothing.
            const bool toClass = below(2) == 0;
            window.click(toClass ? classButton : tagButton);
            if (toClass != model.classMode) {
                model.selectMode(toClass);
            }
        } else if (choice < 88) {
            const qsizetype shown = dialogs.messages.size();
            const bool refused = model.add();
            window.click(add);
            refusals += refused;
            ASSERT_EQ(dialogs.messages.size(), shown + (refused ? 1 : 0)) << "action " << action;
        } else if (choice < 93) {
            window.trigger(newSheet);
            model.reset(fonts->itemText(2).toStdString());
        } else if (model.saveEnabled) {
            dialogs.saveName = dir_.filePath(QStringLiteral("sheet%1").arg(saves % 5));
            window.trigger(save);
            ASSERT_EQ(testing::readBytes((dialogs.saveName + QStringLiteral(".css")).toStdString()),
                      inCodePage1251(model.fileText()))
                << "action " << action;
            ++saves;
        }

        for (int n = 1; n <= TPropertyCatalogue::Count; ++n) {
            ASSERT_EQ(controls[n].checkBox->isChecked(), model.checked[n]) << "action " << action;
            ASSERT_EQ(controls[n].value->isEnabled(), model.checked[n]) << "action " << action;
            if (controls[n].unit != nullptr) {
                ASSERT_EQ(controls[n].unit->isEnabled(), model.checked[n]) << "action " << action;
            }
        }
        ASSERT_EQ(save->isEnabled(), model.saveEnabled) << "action " << action;
        ASSERT_EQ(tagList->isEnabled(), !model.classMode) << "action " << action;
        ASSERT_EQ(classField->isEnabled(), model.classEnabled) << "action " << action;
        ASSERT_EQ(classButton->isChecked(), model.classMode) << "action " << action;
    }
    std::printf("random actions: %d actions, %d saves, %d refusals, %lld rules\n", actions, saves,
                refusals, static_cast<long long>(model.headers.size()));
    // A run long enough to mean something saves and is refused many times: about one action
    // in twenty saves, one in five is refused.
    if (actions >= 2000) {
        EXPECT_GT(saves, actions / 200);
        EXPECT_GT(refusals, actions / 200);
    }
}

}  // namespace
}  // namespace korvelin
