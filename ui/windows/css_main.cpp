#include "css_main.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTimer>
#include <QValidator>
#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/safe_file.h"
#include "core/sheet_file.h"
#include "ui/dialogs/dialog_runner.h"
#include "ui/dialogs/error_box.h"
#include "ui/dialogs/save_dialog.h"
#include "ui/look/form_look.h"
#include "ui/look/interface_fonts.h"
#include "ui/platform/keyboard.h"
#include "ui/platform/screen_scale.h"
#include "ui/platform/window_states.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/font_combo_box.h"
#include "ui/widgets/shadow_label.h"
#include "ui_css_main.h"

namespace korvelin {

namespace {

constexpr QSize ClientSize(568, 406);
constexpr QPoint InitialPosition(190, 104);
constexpr int CheckBoxFontSize = 13;
constexpr int ListRowHeight = 13;

QString toQString(std::string_view text) {
    return QString::fromUtf8(text);
}

// Finds one of the window's controls by its name; a missing one is a fault of the form.
template <class Control>
Control* findControl(const QWidget& window, std::string_view name) {
    auto* control = window.findChild<Control*>(toQString(name));
    if (control == nullptr) {
        throw std::logic_error("the main window has no control " + std::string(name));
    }
    return control;
}

// Keeps a one-line field to one line, so that nothing pasted can start a line, or a rule, of
// its own in the saved sheet: text put in with a line break (a paste) keeps what comes before
// the break. The field held no break before, so the break lies in what was just put in, which
// ends at the cursor; what followed the cursor stays.
class TOneLineValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& position) const override {
        const auto lineBreak = std::find_if(input.cbegin(), input.cend(), [](QChar c) {
            return c == u'\r' || c == u'\n' || c == QChar(0x85) || c == QChar(0x2028) ||
                   c == QChar(0x2029);
        });
        if (lineBreak != input.cend()) {
            const auto cut = static_cast<int>(lineBreak - input.cbegin());
            input = input.left(cut) + (position > cut ? input.mid(position) : QString());
            position = cut;
        }
        dropHalfCharacter(input, position);
        return Acceptable;
    }

    // Qt cuts what goes beyond the field's length by UTF-16 units, and a character beyond the
    // Basic Multilingual Plane (an emoji) is two: a cut between them kept the first, which the
    // sheet would hold as a character the user never typed. What was put in ends at the
    // cursor, so that half is the one before it; it is left out with the rest.
    static void dropHalfCharacter(QString& input, int& position) {
        if (position > 0 && input.at(position - 1).isHighSurrogate() &&
            (position == input.size() || !input.at(position).isLowSurrogate())) {
            input.remove(position - 1, 1);
            --position;
        }
    }
};

// Whether the text put into the field was cut inside a character, its first half kept for now
// (the validator then leaves it out, one short of the field's length).
bool cutInsideACharacter(const QLineEdit& field) {
    const int cursor = field.cursorPosition();
    return cursor > 0 && field.text().at(cursor - 1).isHighSurrogate();
}

// One line, of at most FieldMaxLength characters.
void setUpOneLineField(QLineEdit& field) {
    field.setMaxLength(FieldMaxLength);
    field.setValidator(new TOneLineValidator(&field));
}

// Fills a drop-down's list. The rows get their height from the items, so that it holds in
// whichever view shows them.
void setUpDropDown(QComboBox& comboBox, std::span<const std::string_view> items) {
    auto* model = qobject_cast<QStandardItemModel*>(comboBox.model());
    for (std::string_view item : items) {
        auto* row = new QStandardItem(toQString(item));
        row->setSizeHint(QSize(0, ListRowHeight));  // as wide as the list
        model->appendRow(row);
    }
    comboBox.setMaxVisibleItems(ListVisibleRows);
}

QString controlText(const QWidget& control) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(&control)) {
        return edit->text();
    }
    return qobject_cast<const QComboBox*>(&control)->currentText();
}

// Puts a model text into a control without reporting it back as an edit.
void showText(QWidget& control, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (controlText(control) == shown) {
        return;  // leaves the cursor and the undo history alone
    }
    const QSignalBlocker blocker(control);
    if (auto* edit = qobject_cast<QLineEdit*>(&control)) {
        edit->setText(shown);
        return;
    }
    auto* comboBox = qobject_cast<QComboBox*>(&control);
    const int index = comboBox->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0 || !comboBox->isEditable()) {
        comboBox->setCurrentIndex(index);
    } else {
        comboBox->setEditText(shown);
    }
}

// Screen readers name an input by the property it sets, whatever it shows; an editable
// drop-down's text field is named with it.
void nameForScreenReaders(QWidget& input, const QString& name) {
    input.setAccessibleName(name);
    if (auto* comboBox = qobject_cast<QComboBox*>(&input); comboBox != nullptr) {
        if (QLineEdit* field = comboBox->lineEdit(); field != nullptr) {
            field->setAccessibleName(name);
        }
    }
}

Ui::TForm1* createForm(QMainWindow* window) {
    auto* ui = new Ui::TForm1;
    // The form's colours first, so that the controls are made with them rather than each
    // taking them again afterwards.
    SetFormLook(*window);
    // And the form's font, as far as it is known before the controls are, so that it does
    // not reach every control as a change, each drop-down building its pop-up list for it.
    // Where the face is not installed, the stand-in is fitted to the captions once they are
    // made.
    window->setFont(LaidOutFont(TFace::MsSansSerif, FormFontSize, window->devicePixelRatioF(), {}));
    ui->setupUi(window);
    return ui;
}

}  // namespace

TForm1::TForm1(TDialogRunner& dialogs, QWidget* parent)
    : QMainWindow(parent),
      ui_(createForm(this)),
      dialogs_(dialogs),
      editor_(ui_->FontComboBox1->families()) {
    setUpControls();
    connectControls();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::setUpControls() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The form file cannot name a separator, and the window's items are looked up by name,
    // so the File menu's separator takes its name here.
    for (QAction* action : ui_->N1->actions()) {
        if (action->isSeparator()) {
            action->setObjectName(QStringLiteral("N4"));
        }
    }

    for (const TStyleProperty& property : StyleProperties) {
        TPropertyControls& controls = controls_[property.number - 1];
        controls.checkBox =
            findControl<QCheckBox>(*this, TPropertyCatalogue::checkBoxName(property.number));
        controls.checkBox->setText(toQString(property.name));
        controls.checkBox->setToolTip(toQString(property.hint));
        controls.value = findControl<QWidget>(*this, property.valueControl);
        if (property.kind == TValueKind::vkList) {
            setUpDropDown(*qobject_cast<QComboBox*>(controls.value), property.choices);
        }
        nameForScreenReaders(*controls.value, toQString(property.name));
        if (property.kind == TValueKind::vkLength) {
            controls.unit = findControl<QComboBox>(*this, property.unitControl);
            setUpDropDown(*controls.unit, property.choices);
            nameForScreenReaders(*controls.unit,
                                 toQString(property.name) + QStringLiteral(" (единица)"));
        }
    }
    setUpDropDown(*ui_->ComboBox22, TagNames);
    for (QLineEdit* field : findChildren<QLineEdit*>()) {
        setUpOneLineField(*field);
        // Qt keeps what fits and drops the rest; the user is told, so that nothing goes
        // missing unseen.
        connect(field, &QLineEdit::inputRejected, this,
                [this, field] { tellTextCut(*field, cutInsideACharacter(*field)); });
    }
    nameForScreenReaders(*ui_->Edit17, ui_->RxLabel5->text());
    nameForScreenReaders(*ui_->RadioButton1, ui_->RxLabel5->text());
    nameForScreenReaders(*ui_->ComboBox22, ui_->RxLabel6->text());
    nameForScreenReaders(*ui_->RadioButton2, ui_->RxLabel6->text());

    ui_->ClientArea->setFixedSize(ClientSize);
    FollowScreenScale(*this, [this](qreal scale) { applyFonts(scale); });
    move(InitialPosition);

    RefuseMaximising(*this);
    PressOnEnter(*ui_->Button1);
    // The window opens on the first control of its keyboard order; Qt would start on the first
    // control made that takes the keyboard.
    ui_->CheckBox1->setFocus();
}

// The focus is marked from the start, as after a Tab; Qt marks it only once the keyboard has
// moved it, and forgets that when a window is shown. Takes effect on Qt 6.4 and 6.8; Qt 6.11
// clears it again before the window is first drawn, and marks the focus from the first key
// on, as GTK 4 and Windows do (Desktop.WindowOpensOnItsFirstControlWithItsFocusMarked states
// which).
void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    setAttribute(Qt::WA_KeyboardFocusChange);
}

void TForm1::applyFonts(qreal scale) {
    setFont(LaidOutFont(TFace::MsSansSerif, FormFontSize, scale,
                        std::array{CaptionRoom(*ui_->Button1)}));
    std::vector<TTextRoom> captions;
    for (const TPropertyControls& controls : controls_) {
        captions.push_back(CaptionRoom(*controls.checkBox));
    }
    const QFont captionFont = LaidOutFont(TFace::MsSansSerif, CheckBoxFontSize, scale, captions);
    for (const TPropertyControls& controls : controls_) {
        controls.checkBox->setFont(captionFont);
    }
    const QList<TShadowLabel*> labels = ui_->ClientArea->findChildren<TShadowLabel*>();
    std::vector<TTextRoom> titles;
    for (const TShadowLabel* label : labels) {
        titles.push_back(label->textRoom());
    }
    const QFont labelFont = LaidOutFont(TFace::MsSansSerif, LabelFontSize, scale, titles);
    for (TShadowLabel* label : labels) {
        label->setFont(labelFont);
    }
    // The menu bar's height follows its font.
    setFixedSize(ClientSize.width(), ClientSize.height() + menuBar()->sizeHint().height());
}

template <class Command>
void TForm1::runCommand(Command&& command) {
    try {
        command();
    } catch (const std::exception& error) {
        // The box shows the message alone; the system's reason for a failed save goes where
        // an administrator looks.
        if (const auto* saveError = dynamic_cast<const TSaveError*>(&error)) {
            qWarning("%s: %s", error.what(), std::strerror(saveError->error()));
        }
        ShowErrorBox(dialogs_, QFile::decodeName(error.what()));
        // A control may show what the failed command did not store (a letter typed, a box
        // ticked): the window shows the model again, so that what is added and saved is
        // what is seen.
        showEditor();
    }
}

template <class Sender, class Signal, class... Args>
void TForm1::bind(Sender* sender, Signal signal, void (TForm1::*handler)(Args...)) {
    connect(sender, signal, this,
            [this, handler](Args... args) { runCommand([&] { (this->*handler)(args...); }); });
}

template <class Receiver>
void TForm1::bindText(QWidget& control, Receiver receiver) {
    const auto forward = [this, receiver](const QString& text) {
        runCommand([&] { receiver(text.toStdString()); });
    };
    if (auto* edit = qobject_cast<QLineEdit*>(&control)) {
        connect(edit, &QLineEdit::textChanged, this, forward);
    } else if (auto* comboBox = qobject_cast<QComboBox*>(&control); comboBox->isEditable()) {
        connect(comboBox, &QComboBox::editTextChanged, this, forward);
    } else {
        connect(comboBox, &QComboBox::currentTextChanged, this, forward);
    }
}

void TForm1::connectControls() {
    for (const TStyleProperty& property : StyleProperties) {
        const int number = property.number;
        const TPropertyControls& controls = controls_[number - 1];
        connect(controls.checkBox, &QCheckBox::toggled, this, [this, number](bool checked) {
            runCommand([&] { CheckBoxClick(number, checked); });
        });
        bindText(*controls.value,
                 [this, number](std::string text) { editor_.setValue(number, std::move(text)); });
        if (controls.unit != nullptr) {
            bindText(*controls.unit, [this, number](std::string text) {
                editor_.setUnit(number, std::move(text));
            });
        }
    }
    bindText(*ui_->Edit17, [this](std::string text) { editor_.setClassText(std::move(text)); });
    bindText(*ui_->ComboBox22, [this](std::string text) { editor_.setTagText(std::move(text)); });
    bind(ui_->RadioButton1, &QRadioButton::toggled, &TForm1::RadioButton1Click);
    bind(ui_->RadioButton2, &QRadioButton::toggled, &TForm1::RadioButton2Click);
    bind(ui_->Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(ui_->N2, &QAction::triggered, &TForm1::FormCreate);
    bind(ui_->N3, &QAction::triggered, &TForm1::N3Click);
    bind(ui_->N5, &QAction::triggered, &TForm1::N5Click);
    bind(ui_->N6, &QAction::triggered, &TForm1::N6Click);
}

void TForm1::FormCreate() {
    ResetEditor(editor_);
    ClearSheet(sheet_);
    showEditor();
}

void TForm1::CheckBoxClick(int number, bool checked) {
    SetPropertyChecked(editor_, number, checked);
    showProperty(number);
}

void TForm1::RadioButton1Click(bool checked) {
    if (checked) {
        SelectClassMode(editor_);
        showSelector();
    }
}

void TForm1::RadioButton2Click(bool checked) {
    if (checked) {
        SelectTagMode(editor_);
        showSelector();
    }
}

void TForm1::Button1Click() {
    const TAddResult result = AddStyle(editor_, sheet_);
    ui_->N3->setEnabled(editor_.saveEnabled());
    if (result == TAddResult::arDuplicate) {
        ShowMessage(dialogs_, QMessageBox::Information, QStringLiteral("Information"),
                    QStringLiteral("Данный стиль уже задан"));
    }
}

void TForm1::N3Click() {
    const std::optional<QString> name = saveNamePrompt_.ask(*this, dialogs_);
    if (!name) {
        return;
    }
    // Looked up at the first save: the look-up opens iconv's module table, which start-up's
    // peak memory would otherwise carry (docs/benchmarks.md).
    if (codePage_.empty()) {
        codePage_ = SystemCodePage();
    }
    SaveStyleSheet(sheet_, QFile::encodeName(*name).toStdString(), codePage_);
}

void TForm1::N5Click() {
    close();
}

void TForm1::N6Click() {
    if (aboutForm_ != nullptr) {
        aboutForm_->show();
        aboutForm_->raise();
        aboutForm_->activateWindow();
    }
}

// Once the edit that was cut is over, and once for any number of cuts before the message shows.
// Qt cuts before the line break is looked for: where the break came first, the field is not
// full, and nothing was lost that a shorter paste would have kept. A cut inside a character
// leaves the field one short of full.
void TForm1::tellTextCut(const QLineEdit& field, bool insideACharacter) {
    textCutInsideACharacter_ = textCutInsideACharacter_ || insideACharacter;
    if (textCutToldLater_) {
        return;
    }
    textCutToldLater_ = true;
    QTimer::singleShot(0, this, [this, cutField = QPointer<const QLineEdit>(&field)] {
        textCutToldLater_ = false;
        const int shortOfFull = textCutInsideACharacter_ ? 1 : 0;
        textCutInsideACharacter_ = false;
        if (cutField.isNull() || cutField->text().size() < cutField->maxLength() - shortOfFull) {
            return;
        }
        ShowMessage(dialogs_, QMessageBox::Information, QStringLiteral("Information"),
                    QStringLiteral("В поле помещается не больше %1 знаков: остальное не вошло.")
                        .arg(FieldMaxLength));
    });
}

void TForm1::showEditor() {
    for (const TStyleProperty& property : StyleProperties) {
        showProperty(property.number);
    }
    showSelector();
    ui_->N3->setEnabled(editor_.saveEnabled());
}

void TForm1::showProperty(int number) {
    const TPropertyInput& input = editor_.input(number);
    const TPropertyControls& controls = controls_[number - 1];
    {
        const QSignalBlocker blocker(controls.checkBox);
        controls.checkBox->setChecked(input.checked);
    }
    showText(*controls.value, input.value);
    controls.value->setEnabled(input.enabled());
    if (controls.unit != nullptr) {
        showText(*controls.unit, input.unit);
        controls.unit->setEnabled(input.enabled());
    }
}

void TForm1::showSelector() {
    showText(*ui_->Edit17, editor_.classText());
    ui_->Edit17->setEnabled(editor_.classTextEnabled());
    showText(*ui_->ComboBox22, editor_.tagText());
    ui_->ComboBox22->setEnabled(editor_.tagTextEnabled());
    const bool classMode = editor_.mode() == TSelectorMode::smClass;
    const QSignalBlocker classBlocker(ui_->RadioButton1);
    const QSignalBlocker tagBlocker(ui_->RadioButton2);
    ui_->RadioButton1->setChecked(classMode);
    ui_->RadioButton2->setChecked(!classMode);
}

}  // namespace korvelin
