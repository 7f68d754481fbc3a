#include "dialog_runner.h"

#include <QDialog>
#include <QPushButton>

#include "ui/platform/window_states.h"

namespace korvelin {

int TDialogRunner::exec(QDialog& dialog) {
    return dialog.exec();
}

void ShowMessage(TDialogRunner& dialogs, QMessageBox::Icon icon, const QString& title,
                 const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    // A box is as fixed in size as the windows; a Wayland compositor that maximises it
    // anyway would end the program.
    RefuseMaximising(box);
    dialogs.exec(box);
}

}  // namespace korvelin
