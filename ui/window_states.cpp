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

    void refuse(QWindow& handle) {
        const Qt::WindowStates states = handle.windowStates() & ~Qt::WindowMaximized;
        if (!onWayland()) {
            window_.setWindowState(window_.windowState() & ~Qt::WindowMaximized);
            handle.setWindowStates(states);
            return;
        }
        // A Wayland compositor that has sent the maximised state expects the next frame at
        // the maximised size, and ends a program whose window keeps its own; one that has
        // been asked to maximise answers so. Qt takes the state in before telling the
        // window, too late for a request to stay normal, so the window's surface is given
        // up before it draws again and the window is shown anew at its size, with all its
        // controls as they were.
        window_.hide();
        window_.setWindowState(window_.windowState() & ~Qt::WindowMaximized);
        // Qt 6.8 has already taken the maximised size, past the window's fixed one.
        window_.resize(window_.minimumSize());
        handle.setWindowStates(states);
        // Shown from the event loop: Qt's own title bar may be the one asking, and is still
        // at work.
        QTimer::singleShot(0, &window_, [this] { window_.show(); });
    }

    QWidget& window_;
    QWindow* watched_ = nullptr;
};

}  // namespace

void RefuseMaximising(QWidget& window) {
    new TMaximisingRefusal(window);
}

}  // namespace korvelin
