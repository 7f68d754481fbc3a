// A window's fonts follow it to a screen of another scale before it is drawn there.
#pragma once

#include <QtGlobal>
#include <functional>

class QWidget;

namespace korvelin {

// Calls `applyFonts` with the window's scale now and again whenever the window reaches a
// screen of another scale or gets another style, which leaves its texts other room.
void FollowScreenScale(QWidget& window, std::function<void(qreal)> applyFonts);

}  // namespace korvelin
