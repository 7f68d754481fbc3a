#include "save_dialog.h"

#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMimeDatabase>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <algorithm>

#include "ui/dialogs/dialog_runner.h"

namespace korvelin {

namespace {

const QStringList SaveFilters = {QStringLiteral("File CSS (*.css)"),
                                 QStringLiteral("Все файлы (*.*)")};

// The types and pictures of the listed files, judged by their names alone. Qt's own provider
// reads a file whose name does not tell its type, and a file that blocks when read (as
// /proc/kmsg does) would hold the dialog for good.
class TTypesByName : public QFileIconProvider {
public:
    TTypesByName() { setOptions(DontUseCustomDirectoryIcons); }

    QIcon icon(const QFileInfo& info) const override {
        if (info.isDir()) {
            return QFileIconProvider::icon(info);
        }
        const QMimeType type = types_.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        return QIcon::fromTheme(type.iconName(),
                                QIcon::fromTheme(type.genericIconName(), icon(File)));
    }
    using QFileIconProvider::icon;

    QString type(const QFileInfo& info) const override {
        if (!info.isFile()) {
            return QFileIconProvider::type(info);  // by what the file system says it is
        }
        const QMimeType type = types_.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        return type.comment().isEmpty() ? type.name() : type.comment();
    }

private:
    QMimeDatabase types_;
};

// For the life of the program: the dialog's model asks it from a thread of its own.
TTypesByName& typesByName() {
    static TTypesByName provider;
    return provider;
}

// The listed sizes and dates as the program's language writes them; Qt's model writes them
// as the system's locale does.
class TRussianDetails : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files == nullptr || role != Qt::DisplayRole) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex file = mapToSource(index);
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        switch (index.column()) {
            case SizeColumn:
                if (files->isDir(file)) {
                    return QIdentityProxyModel::data(index, role);  // a folder shows no size
                }
                return russian.formattedDataSize(files->size(file));
            case DateColumn:
                return russian.toString(files->lastModified(file), QLocale::ShortFormat);
            default:
                return QIdentityProxyModel::data(index, role);
        }
    }

    // QFileSystemModel's columns: name, size, type, date.
    static constexpr int SizeColumn = 1;
    static constexpr int DateColumn = 3;
};

// The date column as wide as any date the list can show in Russian, where Qt gives it the
// width of an American one ("10/29/81 02:02PM"), which cut «17.12.2026 22:24» short; wider
// still where Qt's width is wider.
void fitDateColumn(QFileDialog& dialog) {
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (list == nullptr) {
        return;
    }
    // The widest date: the widest digit in every place of the date's digits.
    const QFontMetrics metrics(list->font());
    QChar widest = u'0';
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest)) {
            widest = QChar(digit);
        }
    }
    QString date = QLocale(QLocale::Russian, QLocale::Russia)
                       .toString(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QLocale::ShortFormat);
    for (QChar& c : date) {
        if (c.isDigit()) {
            c = widest;
        }
    }
    // As the list lays out a row's text, margins included.
    QStandardItemModel sample;
    sample.appendRow(new QStandardItem(date));
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.widget = list;
    const int width = list->itemDelegate()->sizeHint(option, sample.index(0, 0)).width();
    QHeaderView* header = list->header();
    header->resizeSection(TRussianDetails::DateColumn,
                          std::max(width, header->sectionSize(TRussianDetails::DateColumn)));
}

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
    setIconProvider(&typesByName());
    setProxyModel(new TRussianDetails(this));
    fitDateColumn(*this);
}

QString TSaveFileDialog::chosenName() const {
    if (!answered_.isEmpty()) {
        return answered_;
    }
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.constFirst();
}

std::optional<QString> TSaveNamePrompt::ask(QWidget& owner, TDialogRunner& dialogs) {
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
