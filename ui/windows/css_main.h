// The main window: one fixed form with an input for every property, the selector row, and
// the File and About menus. It shows the editor model and forwards every action to the core.
#pragma once

#include <QMainWindow>
#include <array>
#include <memory>
#include <string>

#include "core/composer.h"
#include "ui/dialogs/save_dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace Ui {
class TForm1;
}

namespace korvelin {

class TDialogRunner;

// The most characters a text field or an editable drop-down holds, as Qt's fields hold by
// default. Qt lays out and draws a field's whole line again at every change and every blink
// of its cursor: a pasted megabyte kept the window from answering for over a minute.
inline constexpr int FieldMaxLength = 32767;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(TDialogRunner& dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    // The window "О программе" shows.
    void setAboutForm(QWidget* aboutForm) { aboutForm_ = aboutForm; }

    const TStyleEditor& editor() const { return editor_; }
    const TStyleSheet& sheet() const { return sheet_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct TPropertyControls {
        QCheckBox* checkBox = nullptr;
        QWidget* value = nullptr;
        QComboBox* unit = nullptr;
    };

    // Handlers, one per user action.
    void FormCreate();
    // CheckBox<number>Click, one handler for the 25 check boxes.
    void CheckBoxClick(int number, bool checked);
    void RadioButton1Click(bool checked);
    void RadioButton2Click(bool checked);
    void Button1Click();
    void N3Click();
    void N5Click();
    void N6Click();

    void setUpControls();
    // Gives the texts their laid-out fonts as a screen of this scale draws them.
    void applyFonts(qreal scale);
    void connectControls();
    // Runs a handler: the one place where what a command raises, a failed save included, is
    // caught (it must not cross Qt) and shown in the error box; the program goes on.
    template <class Command>
    void runCommand(Command&& command);
    template <class Sender, class Signal, class... Args>
    void bind(Sender* sender, Signal signal, void (TForm1::*handler)(Args...));
    // Every change of a control's text, typed or picked, goes to the receiver as a command.
    template <class Receiver>
    void bindText(QWidget& control, Receiver receiver);

    // Bring the widgets in line with the model.
    void showEditor();
    void showProperty(int number);
    void showSelector();
    // Tells the user that what was typed or pasted into a field did not all fit; the cut may
    // have fallen inside a character.
    void tellTextCut(const QLineEdit& field, bool insideACharacter);

    std::unique_ptr<Ui::TForm1> ui_;
    TDialogRunner& dialogs_;
    TStyleEditor editor_;
    TStyleSheet sheet_;
    std::array<TPropertyControls, TPropertyCatalogue::Count> controls_;
    std::string codePage_;  // the locale's, from the first save on
    TSaveNamePrompt saveNamePrompt_;
    QWidget* aboutForm_ = nullptr;
    bool textCutToldLater_ = false;
    bool textCutInsideACharacter_ = false;
};

}  // namespace korvelin
