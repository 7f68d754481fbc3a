// The application's error box: how a command that failed is reported to the user.
#pragma once

#include <QString>

namespace korvelin {

class TDialogRunner;

// The executable's file name up to its first ".", every letter after the first in lower case.
QString ApplicationTitle(const QString& executablePath);

// The message as the box shows it: a period is added unless the message already ends in a
// character at or below "." in code (such as ".", "!", ",", ")", "-" or a space).
QString ErrorBoxText(const QString& message);

// Shows the message in a modal box with an error icon and one OK button, titled with the
// application's title.
void ShowErrorBox(TDialogRunner& dialogs, const QString& message);

}  // namespace korvelin
