#include "save_dialog.h"

#include <QCoreApplication>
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
        return typeOfName(info.fileName());
    }

    // The type of a file of this name, as the list writes it.
    QString typeOfName(const QString& name) const {
        const QMimeType type = types_.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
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
    static constexpr int TypeColumn = 2;
    static constexpr int DateColumn = 3;
};

// How wide the list's column must be for this text, with the margins the list draws a row's
// text within, at the list's font.
int widthInList(const QTreeView& list, const QString& text) {
    QStandardItemModel sample;
    sample.appendRow(new QStandardItem(text));
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.widget = &list;
    return list.itemDelegate()->sizeHint(option, sample.index(0, 0)).width();
}

// Widens the column to hold the widest of these texts, keeping Qt's width where it is wider;
// returns how much wider it is.
int fitColumn(QTreeView& list, int column, const QStringList& texts) {
    const int before = list.header()->sectionSize(column);
    int width = before;
    for (const QString& text : texts) {
        width = std::max(width, widthInList(list, text));
    }
    list.header()->resizeSection(column, width);
    return width - before;
}

// The widest date the list can show in Russian: the widest digit in every place of the date's
// digits. Qt gives the column the width of an American one ("10/29/81 02:02PM"), which cut
// «17.12.2026 22:24» short.
QString widestDate(const QTreeView& list) {
    const QFontMetrics metrics(list.font());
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
    return date;
}

// The type and date columns as wide as what they show of the files the dialog lists first, the
// style sheets and the folders. Qt gives the type column the width of "mp3Folder", which cut
// «Таблица стилей CSS» to «Таб…CSS». Returns how much wider the columns are.
int fitColumns(QFileDialog& dialog) {
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (list == nullptr) {
        return 0;
    }
    // Any folder but the root, which the list calls a drive.
    const QString folderType =
        typesByName().type(QFileInfo(QCoreApplication::applicationDirPath()));
    return fitColumn(*list, TRussianDetails::TypeColumn,
                     {typesByName().typeOfName(QStringLiteral("style.css")), folderType}) +
           fitColumn(*list, TRussianDetails::DateColumn, {widestDate(*list)});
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
    columnsWidened_ = fitColumns(*this);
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
