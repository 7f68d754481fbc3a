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
// file, and Qt's font database (Qt 6.4 and 6.8) registers only the first of them, so that
// every size asked for was drawn at that one. Split into one copy per strike, each size is
// registered, and the captions and labels are drawn with the glyphs made for their size. The
// windows are laid out for this face at 8, 10 and 12 points, 11, 13 and 16 pixels: each
// strike's em, the cell less the internal leading, which for this face is its ascent. The
// file gives the cell height (13, 16, 20) as a strike's size instead, by which Qt, asked for
// 13 pixels, would draw the glyphs made for 11; so each copy takes its ascent as its size.
// Shown by DrawnText.EverySizeOfTheBitmapFaceIsThere.
// In the file's order; none if the file has no bitmap location table that can be read, or a
// strike without an ascent.
QList<TStrike> SplitStrikes(const QByteArray& font);

}  // namespace korvelin
