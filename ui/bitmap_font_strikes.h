// A bitmap font of several sizes, split into one font file per size, in memory, by rewriting
// its embedded bitmap location table (OpenType's EBLC table).
#pragma once

#include <QByteArray>
#include <QList>

namespace korvelin {

// One size (strike) of a bitmap font, as a font file of its own.
struct TStrike {
    int em;  // in pixels
    QByteArray font;
};

// The look-alike of "MS Sans Serif" is a bitmap font holding several sizes (strikes) in one
// file, and Qt's font database registers only the first of them, so that every size asked
// for was drawn at that one. Split into one copy per strike, each size is registered. The
// file gives each strike's cell height (13, 16, 20) as its size, where Windows sizes a font
// by its em, the cell less the internal leading: for this face the ascent (11, 13 and 16
// pixels, the 8, 10 and 12 points of the original), which each copy takes as its size.
// In the file's order; none if the file has no bitmap location table that can be read, or a
// strike without an ascent.
QList<TStrike> SplitStrikes(const QByteArray& font);

}  // namespace korvelin
