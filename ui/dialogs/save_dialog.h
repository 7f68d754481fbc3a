// The dialog "Сохранить" asks for a name with, and what it keeps for the rest of the run.
#pragma once

#include <QFileDialog>
#include <optional>

namespace korvelin {

class TDialogRunner;

// Qt's own file dialog rather than the desktop's: it is placed where the program places it, has
// the same two file types everywhere, and is answered the same way in tests.
class TSaveFileDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit TSaveFileDialog(QWidget* owner);

    // The name confirmed: the one typed, or the one given to answer().
    QString chosenName() const;

    // Confirms the dialog as if this name had been typed into it. For whatever runs the dialog
    // in place of a person (the dialog seam); then return QDialog::Accepted.
    void answer(const QString& name) { answered_ = name; }

    // Qt's size, wider by what the list's columns were widened, so that they all show.
    QSize sizeHint() const override { return QFileDialog::sizeHint() + QSize(columnsWidened_, 0); }

private:
    QString answered_;
    int columnsWidened_ = 0;
};

// Asks for the name to save under, offering the name and file type of the last confirmed save.
class TSaveNamePrompt {
public:
    // The chosen name, without the ".css" a save appends; nothing when the user cancels, which
    // leaves what is offered next time as it was.
    std::optional<QString> ask(QWidget& owner, TDialogRunner& dialogs);

private:
    QString name_;
    QString filter_;
};

}  // namespace korvelin
