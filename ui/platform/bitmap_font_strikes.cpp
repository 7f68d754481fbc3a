// The font file is an sfnt (TrueType) file, read and patched as OpenType lays it out:
// - the table directory ("Organization of an OpenType Font"): numTables at byte 4, then
//   16-byte table records from byte 12 (tag, checksum, offset, length);
// - the embedded bitmap location table ("EBLC — Embedded Bitmap Location Table"), version 2.0:
//   numSizes at byte 4 of its header, then 48-byte BitmapSize records from byte 8. Of a record,
//   the ascender of its horizontal SbitLineMetrics (byte 16) is read, and ppemX and ppemY
//   (bytes 44 and 45) are written.
// Each copy has numSizes set to 1 and the first record replaced by its strike's. The bitmap
// data table (EBDT) is left as it is: a record's index subtables, at offsets from the start of
// EBLC, still find the strike's glyphs there. The tables' checksums are left as they were;
// FreeType, which loads the fonts for Qt, does not check them.
#include "bitmap_font_strikes.h"

#include <QtEndian>
#include <cstring>

namespace korvelin {

namespace {

// Where the size records of the bitmap location table are.
struct TBitmapSizes {
    qsizetype count = 0;
    qsizetype first = 0;  // offset of the first size record
};

constexpr qsizetype SizeRecordLength = 48;
constexpr qsizetype AscenderAt = 16;  // in a size record: the horizontal line metrics
constexpr qsizetype PpemXAt = 44;
constexpr qsizetype PpemYAt = 45;

TBitmapSizes bitmapSizes(const QByteArray& font) {
    const auto* bytes = reinterpret_cast<const uchar*>(font.constData());
    const qsizetype length = font.size();
    if (length < 12) {
        return {};
    }
    const qsizetype tables = qFromBigEndian<quint16>(bytes + 4);
    for (qsizetype i = 0; i < tables && 12 + 16 * (i + 1) <= length; ++i) {
        const uchar* record = bytes + 12 + 16 * i;
        if (std::memcmp(record, "EBLC", 4) != 0) {
            continue;
        }
        const qsizetype offset = qFromBigEndian<quint32>(record + 8);
        if (offset + 8 > length || qFromBigEndian<quint16>(bytes + offset) != 2) {
            return {};
        }
        const qsizetype count = qFromBigEndian<quint32>(bytes + offset + 4);
        if (count > (length - offset - 8) / SizeRecordLength) {
            return {};
        }
        return {count, offset + 8};
    }
    return {};
}

}  // namespace

QList<TStrike> SplitStrikes(const QByteArray& font) {
    const TBitmapSizes sizes = bitmapSizes(font);
    QList<TStrike> strikes;
    for (qsizetype k = 0; k < sizes.count; ++k) {
        const qsizetype record = sizes.first + k * SizeRecordLength;
        const auto em = static_cast<signed char>(font.at(record + AscenderAt));
        if (em <= 0) {
            return {};
        }
        QByteArray strike = font;
        qToBigEndian<quint32>(1, strike.data() + sizes.first - 4);
        std::memcpy(strike.data() + sizes.first, font.constData() + record, SizeRecordLength);
        strike[sizes.first + PpemXAt] = static_cast<char>(em);
        strike[sizes.first + PpemYAt] = static_cast<char>(em);
        strikes.append({em, strike});
    }
    return strikes;
}

}  // namespace korvelin
