/*
 * Shows modal dialogs through one virtual call: ShowMessage builds its box on the stack and hands
 * it to TDialogRunner::exec for the answer.
 */
#include "dialog_runner.h"

#include <QDialog>
#include <QPushButton>

namespace korvelin {

int TDialogRunner::exec(QDialog& dialog) {
    return dialog.exec();
}

void ShowMessage(TDialogRunner& dialogs, QMessageBox::Icon icon, const QString& title,
                 const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    dialogs.exec(box);
}

}  // namespace korvelin
