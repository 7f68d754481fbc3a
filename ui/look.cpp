/*
 * Settles which face answers to each of two family names, so that later font requests, the form's
 * included, go by name alone.
 */
#include "look.h"

#include <QFontDatabase>
#include <QWidget>

namespace korvelin {

namespace {

const QString SansSerif = QStringLiteral("MS Sans Serif");
const QString Tahoma = QStringLiteral("Tahoma");

void install(const QString& family, const char* lookAlikeFile) {
    if (QFontDatabase::hasFamily(family)) {
        return;
    }
    const QString file = QString::fromLocal8Bit(lookAlikeFile);
    // A file can load and yet hold another family, so the name is looked up again; an empty path
    // goes straight to the substitution.
    if (!file.isEmpty() && QFontDatabase::addApplicationFont(file) >= 0 &&
        QFontDatabase::hasFamily(family)) {
        return;
    }
    QFont::insertSubstitution(family, QStringLiteral("Sans Serif"));
}

QFont font(const QString& family, int pixelSize) {
    QFont result(family);
    result.setPixelSize(pixelSize);
    return result;
}

}  // namespace

void InstallInterfaceFonts() {
    install(SansSerif, KORVELIN_SANS_SERIF_FILE);
    install(Tahoma, KORVELIN_TAHOMA_FILE);
}

void SetFormLook(QWidget& form) {
    constexpr int FormFontSize = 11;
    QPalette buttonFace = form.palette();
    // Set without a colour group, so the active, inactive and disabled states all take the current
    // group's button colour.
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    form.setPalette(buttonFace);
    form.setFont(SansSerifFont(FormFontSize));
}

QFont SansSerifFont(int pixelSize) {
    return font(SansSerif, pixelSize);
}

QFont TahomaFont(int pixelSize) {
    return font(Tahoma, pixelSize);
}

}  // namespace korvelin
