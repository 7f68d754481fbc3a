// Every modal dialog the windows open is run through here, so that tests can answer it.
#pragma once

#include <QMessageBox>

class QDialog;

namespace korvelin {

class TDialogRunner {
public:
    virtual ~TDialogRunner() = default;

    // Runs the dialog modally and returns its result (QDialog::Accepted, or the button of
    // a message box).
    virtual int exec(QDialog& dialog);
};

// A message box with one button, «OK» whatever Qt's translation makes of the standard
// button's text, run through dialogs.
void ShowMessage(TDialogRunner& dialogs, QMessageBox::Icon icon, const QString& title,
                 const QString& text);

}  // namespace korvelin
