// Colours a text can be read in, by the contrast measure of the Web's accessibility guidelines
// (WCAG).
#pragma once

#include <QColor>

namespace korvelin {

// The contrast a text needs to be read easily (WCAG, level AA).
inline constexpr qreal ReadableContrast = 4.5;

// The contrast ratio of two colours (WCAG): 1 for the same colour, 21 for black on white.
qreal ContrastRatio(const QColor& text, const QColor& background);

// The colour, or the least lighter or darker one, that can be read on the background: one
// with a contrast of at least 4.5 (WCAG, level AA).
QColor ReadableColour(const QColor& colour, const QColor& background);

}  // namespace korvelin
