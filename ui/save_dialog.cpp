#include "save_dialog.h"

#include <QDir>
#include <QScreen>

#include "ui/dialog_runner.h"

namespace korvelin {

namespace {

const QStringList SaveFilters = {QStringLiteral("File CSS (*.css)"),
                                 QStringLiteral("Все файлы (*.*)")};

// Centred left to right, a third of the way down the screen.
void placeOnScreen(QDialog& dialog, const QWidget& owner) {
    dialog.resize(dialog.sizeHint());
    const QRect area = owner.screen()->availableGeometry();
    dialog.move(area.x() + (area.width() - dialog.width()) / 2,
                area.y() + (area.height() - dialog.height()) / 3);
}

}  // namespace

TSaveFileDialog::TSaveFileDialog(QWidget* owner) : QFileDialog(owner) {
    setObjectName(QStringLiteral("SaveDialog1"));
    // No question before replacing a file, and no suffix added: the save appends ".css" itself.
    setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters(SaveFilters);
}

QString TSaveFileDialog::chosenName() const {
    if (!answered_.isEmpty()) {
        return answered_;
    }
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.constFirst();
}

std::optional<QString> TSaveDialog::ask(QWidget& owner, TDialogRunner& dialogs) {
    TSaveFileDialog dialog(&owner);
    if (name_.isEmpty()) {
        dialog.setDirectory(QDir::currentPath());  // not where Qt's dialog was last run
    } else {
        dialog.selectFile(name_);
    }
    if (!filter_.isEmpty()) {
        dialog.selectNameFilter(filter_);
    }
    placeOnScreen(dialog, owner);
    if (dialogs.exec(dialog) != QDialog::Accepted) {
        return std::nullopt;
    }
    const QString chosen = dialog.chosenName();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    name_ = chosen;
    filter_ = dialog.selectedNameFilter();
    return chosen;
}

}  // namespace korvelin
