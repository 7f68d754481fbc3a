// Screen readers hear a drop-down by the name it was given, not by the text it shows.
#pragma once

namespace korvelin {

// On Linux, Qt presents a drop-down under the text it shows ("%", thirteen times over for the
// unit lists) and ignores its accessible name. From this call on, a drop-down that has a
// name is presented under it, with its text as its value; a pick-only one also has that
// text as a read-only text of its own, where screen readers read the value of a drop-down
// without a text field, and with Qt 6.5 or later the row of its list it shows as its
// selection, by which they hear a change. Call once, before any drop-down is made.
// Needed on Qt 6.4 and 6.8, whose own presentation names a drop-down by its text; shown by
// MainWindow.ScreenReadersHearEveryInputByItsProperty,
// Desktop.ScreenReadersHearTheFamilyTheFontListShows,
// Desktop.ScreenReadersHearTheFontListsNewFamilyByItsSelection (Qt 6.5 and later) and, through
// the system's accessibility bus (AT-SPI), tests/accessibility_tree.py.
void InstallDropDownNames();

}  // namespace korvelin
