#include "readable_colour.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

namespace korvelin {

namespace {

qreal relativeLuminance(const QColor& colour) {
    const auto linear = [](qreal channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

}  // namespace

qreal ContrastRatio(const QColor& text, const QColor& background) {
    const qreal a = relativeLuminance(text) + 0.05;
    const qreal b = relativeLuminance(background) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

QColor ReadableColour(const QColor& colour, const QColor& background) {
    if (ContrastRatio(colour, background) >= ReadableContrast) {
        return colour;
    }
    // Black or white, whichever stands out more, reaches the contrast on any background
    // (at least the square root of 21, 4.58); the least mix with it that does is taken.
    const QColor extreme =
        ContrastRatio(Qt::white, background) >= ContrastRatio(Qt::black, background) ? Qt::white
                                                                                     : Qt::black;
    // In whole steps of 8 bits, as it is drawn.
    const auto mixed = [&](qreal share) {
        const auto channel = [share](int from, int to) {
            return from + qRound((to - from) * share);
        };
        return QColor(channel(colour.red(), extreme.red()),
                      channel(colour.green(), extreme.green()),
                      channel(colour.blue(), extreme.blue()));
    };
    qreal low = 0;
    qreal high = 1;
    for (int step = 0; step < 16; ++step) {
        const qreal middle = (low + high) / 2;
        (ContrastRatio(mixed(middle), background) >= ReadableContrast ? high : low) = middle;
    }
    return mixed(high);
}

}  // namespace korvelin
