// The fonts the windows are drawn in, and making sure they exist.
#pragma once

#include <QFont>

namespace korvelin {

// Registers "MS Sans Serif" and "Tahoma" from the free look-alikes found at build time when
// the system lacks them, and otherwise lets a sans-serif stand in. Call once, after the
// application object exists and before any window is made.
void InstallInterfaceFonts();

// "MS Sans Serif" at a height in pixels, the font of the main window.
QFont SansSerifFont(int pixelSize);

// "Tahoma" at a height in pixels, the font of the about window's labels.
QFont TahomaFont(int pixelSize);

}  // namespace korvelin
