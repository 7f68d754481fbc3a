// The two worlds the window tests run in: with the look-alike fonts (Debian's fonts-wine) or
// without them, where the system's sans-serif stands in. Which one is taken from the files, not
// from what the program made of them, so that a program that fails to take fonts that are
// there fails the tests that expect them.
#pragma once

#include <fontconfig/fontconfig.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QString>
#include <algorithm>
#include <span>
#include <string>

#include "ui/look/interface_fonts.h"

namespace korvelin::testing {

// The look-alikes this run gives the program: those found when it was built, none with
// KORVELIN_TEST_LOOK_ALIKES=none, or the two files of KORVELIN_TEST_LOOK_ALIKES=SANS:TAHOMA.
inline TLookAlikeFiles lookAlikesOfThisRun() {
    const QString chosen = qEnvironmentVariable("KORVELIN_TEST_LOOK_ALIKES");
    if (chosen == QLatin1String("none")) {
        return {};
    }
    if (chosen.contains(QLatin1Char(':'))) {
        return {chosen.section(QLatin1Char(':'), 0, 0), chosen.section(QLatin1Char(':'), 1)};
    }
    return TLookAlikeFiles::foundAtBuild();
}

// Whether this run has both look-alike files to give the program.
inline bool withLookAlikes() {
    const TLookAlikeFiles files = lookAlikesOfThisRun();
    return !files.msSansSerif.isEmpty() && QFile::exists(files.msSansSerif) &&
           !files.tahoma.isEmpty() && QFile::exists(files.tahoma);
}

// The face fontconfig draws "sans-serif" in, which stands in without the look-alikes: its
// family and a file of it.
struct TSystemSansSerif {
    QString family;
    QString file;
};

inline TSystemSansSerif systemSansSerif() {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    TSystemSansSerif face;
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        face = {QString::fromUtf8(reinterpret_cast<const char*>(family)),
                QString::fromUtf8(reinterpret_cast<const char*>(file))};
    }
    if (match != nullptr) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return face;
}

// Whether a text laid out in `face`, `laidOut` pixels high, is drawn as it should be at scale
// 1: with the look-alikes in `face` at `withThem` pixels (the bitmap face's at the size
// Windows picks); without them in the system's sans-serif at the largest size up to `laidOut`
// at which every text of `rooms` fits, or at two thirds of `laidOut`, below which it could no
// longer be read.
inline ::testing::AssertionResult inLaidOutFont(const QFont& font, const char* face, int withThem,
                                                int laidOut,
                                                std::span<const TTextRoom> rooms = {}) {
    const QFontInfo drawn(font);
    const auto shown = [&drawn] {
        return drawn.family().toStdString() + " " + std::to_string(drawn.pixelSize());
    };
    if (withLookAlikes()) {
        if (drawn.family() != QLatin1String(face) || drawn.pixelSize() != withThem) {
            return ::testing::AssertionFailure()
                   << "drawn in " << shown() << ", not " << face << " " << withThem;
        }
        return ::testing::AssertionSuccess();
    }
    const QString standIn = systemSansSerif().family;
    if (drawn.family() != standIn || drawn.pixelSize() > laidOut ||
        drawn.pixelSize() < laidOut * 2 / 3) {
        return ::testing::AssertionFailure()
               << "drawn in " << shown() << ", not " << standIn.toStdString() << " from "
               << laidOut * 2 / 3 << " to " << laidOut;
    }
    const auto allFit = [&rooms](const QFont& drawnFont) {
        const QFontMetrics metrics(drawnFont);
        return std::all_of(rooms.begin(), rooms.end(), [&metrics](const TTextRoom& room) {
            return metrics.horizontalAdvance(room.text) <= room.width;
        });
    };
    if (!allFit(font) && drawn.pixelSize() > laidOut * 2 / 3) {
        return ::testing::AssertionFailure() << "drawn in " << shown() << ", where not all fit";
    }
    QFont larger = font;
    larger.setPixelSize(drawn.pixelSize() + 1);
    if (drawn.pixelSize() < laidOut && allFit(larger)) {
        return ::testing::AssertionFailure()
               << "drawn in " << shown() << ", where all fit one pixel larger";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace korvelin::testing
