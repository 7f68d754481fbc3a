#include "window_states.h"

#include <qpa/qplatformnativeinterface.h>

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "xdg-shell-client-protocol.h"

namespace korvelin {

namespace {

// Qt sends the compositor the request to maximise when asked, before it tells the window;
// the request still waits in the connection's buffer then, and withdrawing it in the same
// buffer means the compositor answers neither. Qt offers no call for this, so it is sent on
// the window's own xdg_toplevel.
void withdrawFromCompositor(QWindow& window) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return;
    }
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* toplevel = native == nullptr ? nullptr
                                       : static_cast<xdg_toplevel*>(native->nativeResourceForWindow(
                                             QByteArrayLiteral("xdg_toplevel"), &window));
    if (toplevel != nullptr) {
        xdg_toplevel_unset_maximized(toplevel);
    }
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
            if (!handle->windowStates().testFlag(Qt::WindowMaximized)) {
                return;
            }
            withdrawFromCompositor(*handle);
            window_.setWindowState(window_.windowState() & ~Qt::WindowMaximized);
            handle->setWindowStates(handle->windowStates() & ~Qt::WindowMaximized);
        });
    }

    QWidget& window_;
    QWindow* watched_ = nullptr;
};

}  // namespace

void RefuseMaximising(QWidget& window) {
    new TMaximisingRefusal(window);
}

}  // namespace korvelin
