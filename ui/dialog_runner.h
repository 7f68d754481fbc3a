// Every modal dialog the windows open is run through here, so that tests can answer it.
#pragma once

class QDialog;

namespace korvelin {

class TDialogRunner {
public:
    virtual ~TDialogRunner() = default;

    // Runs the dialog modally and returns its result (QDialog::Accepted, or the button of
    // a message box).
    virtual int exec(QDialog& dialog);
};

}  // namespace korvelin
