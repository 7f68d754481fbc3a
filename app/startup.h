// Start-up: the program's windows, created in order, and its run.
#pragma once

#include "ui/look/interface_fonts.h"
#include "ui/windows/about.h"
#include "ui/windows/css_main.h"

namespace korvelin {

class TDialogRunner;

// The windows of one run. The main window comes first and is the application's main window;
// the about window follows, hidden, owned by the main window.
class TProgramWindows {
public:
    explicit TProgramWindows(TDialogRunner& dialogs);

    TForm1& mainWindow() { return form_; }
    TAboutForm& aboutWindow() { return about_; }

private:
    TForm1 form_;
    // Destroyed first, so that the main window, its owner, does not delete it as a child.
    TAboutForm about_;
};

// Gives the application its icon, its fonts (from these look-alikes where the system lacks
// them), Qt's texts in Russian and drop-downs named for screen readers, which the windows
// need; keeps Qt's dialogs from storing anything between runs; and has a write past the
// file-size limit fail instead of ending the program. Call once the application object
// exists, before the windows are made.
void PrepareApplication(const TLookAlikeFiles& fonts = TLookAlikeFiles::foundAtBuild());

// Runs the program until its main window closes; returns the exit code.
int RunKorvelin(int argc, char** argv);

}  // namespace korvelin
