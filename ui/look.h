// The look the windows share: their fonts, and the form background.
#pragma once

#include <QFont>

class QWidget;

namespace korvelin {

// Registers "MS Sans Serif" and "Tahoma" from the free look-alikes found at build time when
// the system lacks them, and otherwise lets a sans-serif stand in. Call once, after the
// application object exists and before any window is made.
void InstallInterfaceFonts();

// The look of a form: the button-face colour behind it and "MS Sans Serif" 11 px.
void SetFormLook(QWidget& form);

// "MS Sans Serif" at a height in pixels, the font of the main window.
QFont SansSerifFont(int pixelSize);

// "Tahoma" at a height in pixels, the font of the about window's labels.
QFont TahomaFont(int pixelSize);

}  // namespace korvelin
