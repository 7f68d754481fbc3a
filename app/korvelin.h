// Start-up: the program's windows, created in order, and its run.
#pragma once

#include "ui/about.h"
#include "ui/css_main.h"

namespace korvelin {

class TDialogRunner;

// The windows of one run. The main window comes first and is the application's main window;
// the about window follows, hidden. A failed command is shown in the application's error box.
class TKorvelin {
public:
    explicit TKorvelin(TDialogRunner& dialogs);

    TForm1& mainWindow() { return form_; }
    TAboutForm& aboutWindow() { return about_; }

private:
    TForm1 form_;
    TAboutForm about_;
};

// Gives the application its icon and fonts, which the windows need, and has a write past the
// file-size limit fail instead of ending the program. Call once the application object
// exists, before the windows are made.
void PrepareApplication();

// Runs the program until its main window closes; returns the exit code.
int RunKorvelin(int argc, char** argv);

}  // namespace korvelin
