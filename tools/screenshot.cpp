// Renders the program's windows to PNG files for the README, without a display:
//   QT_QPA_PLATFORM=offscreen screenshot DIR
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "app/korvelin.h"
#include "ui/dialog_runner.h"
#include "ui/fonts.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    korvelin::InstallInterfaceFonts();
    korvelin::TDialogRunner dialogs;
    korvelin::TKorvelin windows(dialogs);
    windows.mainWindow().show();
    QApplication::processEvents();
    const QDir directory(QString::fromLocal8Bit(argv[1]));
    const QString file = directory.filePath(QStringLiteral("main-window.png"));
    if (!windows.mainWindow().grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
