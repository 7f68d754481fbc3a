#include "window_states.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace korvelin {

namespace {

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

class TMaximisingRefusal : public QObject {
public:
    explicit TMaximisingRefusal(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
        watch();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::WinIdChange) {
            watch();
        }
        if (watched == &window_ && event->type() == QEvent::Paint && normalAfterFrame_) {
            // The frame at the maximised size reaches the compositor once this paint is over.
            normalAfterFrame_ = false;
            QTimer::singleShot(0, &window_, [this] { restoreNormal(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The native window, once there is one.
    void watch() {
        QWindow* handle = window_.windowHandle();
        if (handle == nullptr || handle == watched_) {
            return;
        }
        watched_ = handle;
        connect(handle, &QWindow::windowStateChanged, this, [this, handle](Qt::WindowState) {
            if (handle->windowStates().testFlag(Qt::WindowMaximized)) {
                refuse(*handle);
            }
        });
    }

    void restoreNormal() {
        window_.setWindowState(window_.windowState() & ~Qt::WindowMaximized);
        if (QWindow* handle = window_.windowHandle()) {
            handle->setWindowStates(handle->windowStates() & ~Qt::WindowMaximized);
        }
    }

    void refuse(QWindow& handle) {
        if (!onWayland()) {
            restoreNormal();
            return;
        }
        // A Wayland compositor that has sent the maximised state expects the next frame at
        // the maximised size, and ends a program whose window keeps its own; one that has
        // been asked to maximise answers so.
        if (handle.width() > window_.maximumWidth() || handle.height() > window_.maximumHeight()) {
            // Qt has taken the compositor's size (Qt 6.8 does; Qt 6.11 for weston's key): the
            // window draws one frame at it, then asks to be normal again, and the compositor
            // gives it back its own size where it stood. Asked before that frame, the
            // compositor would not yet count the window as maximised and would ignore the
            // request.
            normalAfterFrame_ = true;
            window_.update();
            return;
        }
        // Qt has kept the window's fixed size (Qt 6.4 does; Qt 6.11 for the program's own
        // request), and takes the state in before telling the window, too late for a request
        // to stay normal: the window's surface is given up before it draws again and the
        // window is shown anew at its size, with all its controls as they were, where the
        // compositor places it.
        window_.hide();
        window_.setWindowState(window_.windowState() & ~Qt::WindowMaximized);
        handle.setWindowStates(handle.windowStates() & ~Qt::WindowMaximized);
        // Shown from the event loop: Qt's own title bar may be the one asking, and is still
        // at work.
        QTimer::singleShot(0, &window_, [this] { window_.show(); });
    }

    QWidget& window_;
    QWindow* watched_ = nullptr;
    bool normalAfterFrame_ = false;
};

}  // namespace

void RefuseMaximising(QWidget& window) {
    new TMaximisingRefusal(window);
}

}  // namespace korvelin
