// The main window's form alone: uic's build of ui/windows/css_main.ui, with Qt's own classes in
// place of Korvelin's, shown at the main window's client size and running until it is closed. What
// Korvelin's start-up costs beyond it is the program's own: its fonts, lists, reset, icon and
// about window.
#include <QApplication>
#include <QMainWindow>

#include "ui_startup_form.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    Ui::TForm1 form;
    form.setupUi(&window);
    form.ClientArea->setFixedSize(568, 406);
    window.show();
    return QApplication::exec();
}
