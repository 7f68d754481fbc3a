/*
 * Reports a failure in a modal box, taking the title from the running executable's path and
 * completing the message's punctuation before ShowMessage.
 */
#include "error_box.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "ui/dialogs/dialog_runner.h"

namespace korvelin {

QString ApplicationTitle(const QString& executablePath) {
    const QString name = QFileInfo(executablePath).fileName().section(QLatin1Char('.'), 0, 0);
    // "/opt/KORVELIN.bin" gives "Korvelin"; a lower-case first letter stays so.
    return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const QString& message) {
    // The empty check comes first because back() needs a character.
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) {
        return message + QLatin1Char('.');
    }
    return message;
}

void ShowErrorBox(TDialogRunner& dialogs, const QString& message) {
    ShowMessage(dialogs, QMessageBox::Critical,
                ApplicationTitle(QCoreApplication::applicationFilePath()), ErrorBoxText(message));
}

}  // namespace korvelin
