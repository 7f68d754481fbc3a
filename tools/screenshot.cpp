// Renders the program's windows to PNG files for the README, without a display:
//   QT_QPA_PLATFORM=offscreen screenshot DIR
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <utility>

#include "app/startup.h"
#include "ui/dialogs/dialog_runner.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // QApplication has already removed the Qt options it recognises from argc, so "screenshot
    // -platform offscreen DIR" still counts as 2 here.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    korvelin::PrepareApplication();
    korvelin::TDialogRunner dialogs;
    // Built from dialogs, which is declared first and so is destroyed after it.
    korvelin::TProgramWindows windows(dialogs);
    windows.mainWindow().show();
    QApplication::processEvents();
    windows.aboutWindow().show();
    QApplication::processEvents();
    const QDir directory(QString::fromLocal8Bit(argv[1]));
    const std::pair<QWidget*, const char*> pictures[] = {
        {&windows.mainWindow(), "main-window.png"},
        {&windows.aboutWindow(), "about-window.png"},
    };
    for (const auto& [window, name] : pictures) {
        const QString file = directory.filePath(QString::fromLatin1(name));
        // The .png suffix selects the format. QDir does not create a missing directory, so save
        // fails there; the first failure ends the run with 1, keeping any picture already written.
        if (!window->grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
