// The windows' fonts, drawn at the sizes they are laid out in on screens of any scale.
#pragma once

#include <QFont>
#include <QString>
#include <span>

class QAbstractButton;

namespace korvelin {

// The two faces the windows are laid out in.
enum class TFace { MsSansSerif, Tahoma };

// The forms' default font: "MS Sans Serif" 8 points, 11 pixels high.
constexpr int FormFontSize = 11;

// The laid-out size of the shadowed labels' text in both windows, in pixels.
inline constexpr int LabelFontSize = 15;

// Files of free look-alikes of the two faces (Debian's fonts-wine); empty where there is none.
struct TLookAlikeFiles {
    QString msSansSerif;
    QString tahoma;

    // The files found when the program was built, which need not be there still.
    static TLookAlikeFiles foundAtBuild();
};

// Makes "MS Sans Serif", every one of its sizes, and "Tahoma" available from the look-alikes
// where the system lacks them, and picks the scalable face that stands in where they cannot
// draw: "Tahoma", or the system's sans-serif where even that is missing. A face still missing
// is reported once on standard error. Call once, after the application object exists and
// before any window is made.
void InstallInterfaceFonts(const TLookAlikeFiles& files = TLookAlikeFiles::foundAtBuild());

// A text of a window and the width it may take.
struct TTextRoom {
    QString text;
    int width;
};

// A button's caption and the room the button gives it: a check box's width beside its box, a
// push button's inside its frame and margins.
TTextRoom CaptionRoom(const QAbstractButton& button);

// The font that draws text laid out in `face`, `pixelSize` pixels high, on a screen that
// scales by `devicePixelRatio`. The bitmap "MS Sans Serif" draws where it has glyphs of the
// size needed (at scale 1), at the size Windows picks: its largest not above the one asked
// for, if every text in `rooms` fits its width there. Elsewhere a scalable face stands in, at
// the largest size up to the one asked for at which every text fits.
QFont LaidOutFont(TFace face, int pixelSize, qreal devicePixelRatio,
                  std::span<const TTextRoom> rooms = {});

}  // namespace korvelin
