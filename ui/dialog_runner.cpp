#include "dialog_runner.h"

#include <QDialog>

namespace korvelin {

int TDialogRunner::exec(QDialog& dialog) {
    return dialog.exec();
}

}  // namespace korvelin
