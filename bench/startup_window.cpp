// Starts, shows a window, waits until it has been painted, and exits: the program's own main
// window, or with "bare" a plain QMainWindow with a menu bar and the same client area.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <cstring>

#include "app/korvelin.h"
#include "ui/dialog_runner.h"

namespace {

// Quits once the watched window has been painted.
class TQuitAfterPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    TQuitAfterPaint quit;
    if (argc > 1 && std::strcmp(argv[1], "bare") == 0) {
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("Файл"));
        auto* client = new QWidget;
        client->setFixedSize(568, 406);
        window.setCentralWidget(client);
        client->installEventFilter(&quit);
        window.show();
        return QApplication::exec();
    }
    korvelin::PrepareApplication();
    korvelin::TDialogRunner dialogs;
    korvelin::TKorvelin windows(dialogs);
    windows.mainWindow().centralWidget()->installEventFilter(&quit);
    windows.mainWindow().show();
    return QApplication::exec();
}
