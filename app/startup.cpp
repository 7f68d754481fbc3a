#include "startup.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>
#include <csignal>
#include <cstdio>

#include "ui/dialogs/dialog_runner.h"
#include "ui/look/interface_fonts.h"
#include "ui/platform/drop_down_names.h"

namespace korvelin {

TProgramWindows::TProgramWindows(TDialogRunner& dialogs) : form_(dialogs), about_(&form_) {
    form_.setAboutForm(&about_);
}

namespace {

// Qt's own texts that its Russian translation has, but not under the name Qt asks for
// (MainWindow.QtsOwnTextsAreInRussian shows both). Qt 6 asks for the file dialog's names of
// file types ("Folder", "File") under a context of their own, which the translation lacks on
// Qt 6.4 and still on 6.11; it has them under the file dialog's. Qt 6.11 gave the file
// dialog's labels keyboard marks ("&Look in:", "Files of &type:") that its translation lacks;
// a text that has no translation is looked up without its marks.
class TQtTextFallbacks : public QTranslator {
public:
    TQtTextFallbacks(const QTranslator& qt, QObject* parent) : QTranslator(parent), qt_(qt) {}

    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        if (source == nullptr || !qt_.translate(context, source, disambiguation, n).isEmpty()) {
            return {};  // Qt's own translation answers
        }
        if (qstrcmp(context, "QAbstractFileIconProvider") == 0) {
            return qt_.translate("QFileDialog", source, disambiguation, n);
        }
        const QByteArray unmarked = withoutMarks(source);
        if (unmarked == source) {
            return {};
        }
        return qt_.translate(context, unmarked.constData(), disambiguation, n);
    }

    bool isEmpty() const override { return false; }

private:
    // "&&" stands for the character itself.
    static QByteArray withoutMarks(const char* text) {
        QByteArray unmarked;
        for (const char* c = text; *c != '\0'; ++c) {
            if (*c == '&' && c[1] == '&') {
                unmarked.append("&&");
                ++c;
            } else if (*c != '&') {
                unmarked.append(*c);
            }
        }
        return unmarked;
    }

    const QTranslator& qt_;
};

// Qt's own texts (the save dialog, the text fields' menus) in the program's language,
// whatever the locale.
void installQtTranslation() {
    auto* translation = new QTranslator(qApp);
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translation->load(QStringLiteral("qtbase_ru"), directory)) {
        QCoreApplication::installTranslator(translation);
        QCoreApplication::installTranslator(new TQtTextFallbacks(*translation, qApp));
        return;
    }
    delete translation;
    std::fprintf(stderr,
                 "%s: %s/qtbase_ru.qm not found (Debian package qt6-translations-l10n); "
                 "Qt's dialogs speak English\n",
                 qPrintable(QCoreApplication::applicationName()), qPrintable(directory));
}

}  // namespace

void PrepareApplication(const TLookAlikeFiles& fonts) {
    // A save past the file-size limit is then reported as a failed write, not a crash.
    std::signal(SIGXFSZ, SIG_IGN);
    // The program keeps nothing between runs, but Qt's file dialog keeps its history and
    // last folder in the user's Qt settings: they are put where nothing can be written or
    // read.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    installQtTranslation();
    // And what Qt writes by the locale (the save dialog's file types), whatever the locale.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QIcon icon;
    for (int size : {16, 32, 48}) {
        icon.addFile(QStringLiteral(":/korvelin/korvelin-%1.png").arg(size));
    }
    QApplication::setWindowIcon(icon);
    // Lets Wayland and the desktop match the windows with the installed desktop entry; on
    // X11 the entry names the windows' class (StartupWMClass), which is the application's
    // name, whatever the program file is called.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVELIN_DESKTOP_FILE_NAME));
    QCoreApplication::setApplicationName(QStringLiteral("korvelin"));
    InstallInterfaceFonts(fonts);
    InstallDropDownNames();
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
    TProgramWindows windows(dialogs);
    windows.mainWindow().show();
    return QApplication::exec();
}

}  // namespace korvelin
