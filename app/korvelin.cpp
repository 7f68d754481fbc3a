#include "korvelin.h"

#include <QApplication>
#include <QIcon>
#include <csignal>
#include <cstdio>

#include "app/error_box.h"
#include "ui/dialog_runner.h"
#include "ui/look.h"

namespace korvelin {

TKorvelin::TKorvelin(TDialogRunner& dialogs) : form_(dialogs) {
    form_.setAboutForm(&about_);
    QObject::connect(&form_, &TForm1::commandFailed, &form_,
                     [&dialogs](const QString& message) { ShowErrorBox(dialogs, message); });
}

void PrepareApplication() {
    // A save past the file-size limit is then reported as a failed write, not a crash.
    std::signal(SIGXFSZ, SIG_IGN);
    QIcon icon;
    for (int size : {16, 32, 48}) {
        icon.addFile(QStringLiteral(":/korvelin/korvelin-%1.png").arg(size));
    }
    QApplication::setWindowIcon(icon);
    // Lets Wayland and the desktop match the windows with the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVELIN_DESKTOP_FILE_NAME));
    InstallInterfaceFonts();
}

int RunKorvelin(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "%s: no display to open the window on (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set); start it in a desktop session\n",
                     argv[0]);
        return 1;
    }
    QApplication application(argc, argv);
    PrepareApplication();
    TDialogRunner dialogs;
    TKorvelin windows(dialogs);
    windows.mainWindow().show();
    return QApplication::exec();
}

}  // namespace korvelin
