/*
 * Turns a message into a modal error box titled after the executable and run by the caller's
 * dialog runner.
 */
#include "error_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "ui/dialog_runner.h"

namespace korvelin {

QString ApplicationTitle(const QString& executablePath) {
    // Cuts at the first dot and keeps the first letter's case: "KORVELIN.bin" gives "Korvelin".
    const QString name = QFileInfo(executablePath).fileName().section(QLatin1Char('.'), 0, 0);
    return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const QString& message) {
    // Compares character codes: a closing letter or digit gains a full stop, "." and "!" do not.
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) {
        return message + QLatin1Char('.');
    }
    return message;
}

void ShowErrorBox(TDialogRunner& dialogs, const QString& message) {
    QMessageBox box(QMessageBox::Critical,
                    ApplicationTitle(QCoreApplication::applicationFilePath()),
                    ErrorBoxText(message), QMessageBox::Ok);
    // Its own text, whatever Qt's translation makes of the standard button's.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    dialogs.exec(box);
}

}  // namespace korvelin
