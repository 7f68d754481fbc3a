#include "screen_scale.h"

#include <QEvent>
#include <QWidget>

namespace korvelin {

namespace {

// The event that tells a window, before it is repainted on another screen, that the screen's
// scale is another, so that no text is drawn there in a font for the other scale. Qt 6.6 and
// later send the public DevicePixelRatioChange. Qt 6.4 has no public event for it: only
// ScreenChangeInternal comes in time, as QWindow::screenChanged reaches a slot of the
// program only after that repaint, which Qt's own slot, connected first, makes. Shown by
// DrawnText.FollowsItsWindowToAScreenOfAnotherScale on Qt 6.4 and 6.8.
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
constexpr QEvent::Type ScaleChange = QEvent::DevicePixelRatioChange;
#else
constexpr QEvent::Type ScaleChange = QEvent::ScreenChangeInternal;
#endif

// Follows a window to screens of other scales.
class TScaleFollower : public QObject {
public:
    TScaleFollower(QWidget& window, std::function<void(qreal)> applyFonts)
        : QObject(&window), window_(window), applyFonts_(std::move(applyFonts)) {
        window.installEventFilter(this);
        update();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window's screen is known once it has a native window. Another style leaves
        // the captions other room.
        if (watched == &window_) {
            if (event->type() == QEvent::WinIdChange || event->type() == ScaleChange) {
                update();
            } else if (event->type() == QEvent::StyleChange) {
                applyFonts_(appliedScale_);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void update() {
        const qreal scale = window_.devicePixelRatioF();
        if (scale != appliedScale_) {
            appliedScale_ = scale;
            applyFonts_(scale);
        }
    }

    QWidget& window_;
    std::function<void(qreal)> applyFonts_;
    qreal appliedScale_ = 0;
};

}  // namespace

void FollowScreenScale(QWidget& window, std::function<void(qreal)> applyFonts) {
    new TScaleFollower(window, std::move(applyFonts));
}

}  // namespace korvelin
