// The floor for start-up: an empty Qt main window with a menu bar and the same client area as
// Korvelin's main window, running until it is closed.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("Файл"));
    auto* client = new QWidget;
    client->setFixedSize(568, 406);
    window.setCentralWidget(client);
    window.show();
    return QApplication::exec();
}
