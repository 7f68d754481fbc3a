#include "about.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMovie>
#include <QUrl>
#include <QWindow>
#include <array>
#include <vector>

#include "ui/look/form_look.h"
#include "ui/look/interface_fonts.h"
#include "ui/look/readable_colour.h"
#include "ui/platform/keyboard.h"
#include "ui/platform/screen_scale.h"
#include "ui/platform/window_states.h"
#include "ui/widgets/shadow_label.h"
#include "ui_about.h"

namespace korvelin {

namespace {

constexpr QSize ClientSize(292, 156);
constexpr QPoint InitialPosition(245, 257);
const QColor LinkColour(0, 0, 255);

// The window as screen readers take it: a dialog, named by its title.
QAccessibleInterface* dialogPresentation(const QString& className, QObject* object) {
    if (className == QLatin1StringView("korvelin::TAboutForm")) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dialog);
    }
    return nullptr;
}

// Passes the parent through, with the presentation installed before the window is made: Qt 6.8
// makes and keeps the window's presentation while the window sets itself up, and a factory
// installed after that is never asked. Shown on Qt 6.8 by
// AboutWindow.IsADialogWhoseLinkTheKeyboardAndScreenReadersCanFollow.
QWidget* presentedAsDialog(QWidget* parent) {
    QAccessible::installFactory(dialogPresentation);
    return parent;
}

}  // namespace

// Owned by the main window, so that it has no task-bar entry of its own and goes where the
// main window goes (on Wayland it stands alone before the compositor: see showEvent).
TAboutForm::TAboutForm(QWidget* parent)
    : QWidget(presentedAsDialog(parent), Qt::Dialog | Qt::CustomizeWindowHint |
                                             Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                             Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TAboutForm>()) {
    ui_->setupUi(this);
    // Only the main window's closing ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Given with its size, the picture is read when the window is first shown.
    QIcon icon;
    icon.addFile(QStringLiteral(":/korvelin/about-32.png"), QSize(32, 32));
    setWindowIcon(icon);
    SetFormLook(*this);
    ui_->RxLabel3->setText(emailAddress());
    ui_->RxLabel4->setText(QStringLiteral("Версия V" KORVELIN_VERSION));
    showLinkColour();

    // The link reacts to the pointer over the address and over "E-Mail:".
    for (QWidget* label :
         {static_cast<QWidget*>(ui_->RxLabel3), static_cast<QWidget*>(ui_->RxLabel5)}) {
        label->setMouseTracking(true);
        label->installEventFilter(this);
    }
    setMouseTracking(true);
    // The button keeps the arrow when the window takes the hand pointer.
    ui_->Button1->setCursor(Qt::ArrowCursor);
    // The picture stores its frames' delays and loops for ever; it is read when it starts.
    // Kept decoded, so that each round of the loop does not read it again.
    auto* animation = new QMovie(QStringLiteral(":/korvelin/animation.gif"), "gif", this);
    animation->setCacheMode(QMovie::CacheAll);
    ui_->RxGIFAnimator1->setMovie(animation);
    connect(ui_->Button1, &QPushButton::clicked, this, &TAboutForm::Button1Click);
    connect(ui_->RxLabel3, &TLinkLabel::followed, this, &TAboutForm::RxLabel3Click);
    PressOnEnter(*ui_->Button1);
    // The window opens on «Ok»; Tab goes on to the address.
    ui_->Button1->setFocus();

    setFixedSize(ClientSize);
    RefuseMaximising(*this);
    move(InitialPosition);
    FollowScreenScale(*this, [this](qreal scale) { applyFonts(scale); });

    // Another window of the program becoming active closes this one, also when the user
    // comes back to the program from another one by clicking the main window: this window
    // is then no longer active and sees no deactivation of its own. Only once it has been
    // active, so that an activation of the main window still under way when this window is
    // shown (by the click on "О программе") does not close it.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* active) {
        if (active != nullptr && active == windowHandle()) {
            activeSinceShown_ = true;
        } else if (active != nullptr && isVisible() && activeSinceShown_) {
            FormDeactivate();
        }
    });
}

void TAboutForm::applyFonts(qreal scale) {
    setFont(LaidOutFont(TFace::MsSansSerif, FormFontSize, scale,
                        std::array{CaptionRoom(*ui_->Button1)}));
    // The author's name and address are not the laid-out ones; their labels take their width.
    std::vector<TTextRoom> rooms;
    for (const TShadowLabel* label : {ui_->RxLabel1, ui_->RxLabel4, ui_->RxLabel5}) {
        rooms.push_back(label->textRoom());
    }
    const QFont labelFont = LaidOutFont(TFace::Tahoma, LabelFontSize, scale, rooms);
    for (TShadowLabel* label : findChildren<TShadowLabel*>()) {
        label->setFont(labelFont);
    }
    setLinkUnderlined(linkUnderlined_);
}

// The address is blue on the button face as laid out, unless the face is too dark for blue
// to be read on it; then it takes the palette's colour for links, made lighter or darker as
// far as it needs to be read there.
void TAboutForm::showLinkColour() {
    const QColor face = palette().color(QPalette::Button);
    const QColor colour = ContrastRatio(LinkColour, face) >= ReadableContrast
                              ? LinkColour
                              : ReadableColour(palette().color(QPalette::Link), face);
    QPalette link = ui_->RxLabel3->palette();
    if (link.color(QPalette::WindowText) != colour) {
        link.setColor(QPalette::WindowText, colour);
        ui_->RxLabel3->setPalette(link);
    }
}

TAboutForm::~TAboutForm() = default;

QString TAboutForm::emailAddress() {
    return QStringLiteral(KORVELIN_AUTHOR_EMAIL);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    // Coming back to the main window closes this one, also where the system keeps this one
    // active when the main window is clicked (Wayland compositors may).
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == parentWidget()) {
        FormDeactivate();
        parentWidget()->activateWindow();
        return false;
    }
    if (watched == ui_->RxLabel3 || watched == ui_->RxLabel5) {
        if (event->type() == QEvent::MouseMove) {
            RxLabel3MouseMove();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* release = static_cast<QMouseEvent*>(event);
            const auto* label = static_cast<QWidget*>(watched);
            if (release->button() == Qt::LeftButton &&
                label->rect().contains(release->position().toPoint())) {
                RxLabel3Click();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TAboutForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The animation starts from its first frame at the first showing and never stops: a later
    // showing goes on from where it has got to.
    if (QMovie* animation = ui_->RxGIFAnimator1->movie();
        animation->state() == QMovie::NotRunning) {
        animation->start();
    }
    // On Wayland the window stands on its own before the compositor: weston passes the
    // activation of a clicked window on to the last window it holds as that window's child,
    // so a click on the main window's title bar, which Qt draws there and keeps to itself,
    // would leave this window active and open. Standing alone, the main window becomes
    // active and this one closes. Needed with weston on Qt 6.4 and 6.8; shown by
    // OnWestonWithPointer.AboutWindowClosesOnAClickOnTheMainWindowsTitleBar.
    if (windowHandle() != nullptr &&
        QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        windowHandle()->setTransientParent(nullptr);
    }
    activeSinceShown_ =
        windowHandle() != nullptr && QGuiApplication::focusWindow() == windowHandle();
    if (parentWidget() != nullptr) {
        qApp->installEventFilter(this);
    }
}

void TAboutForm::hideEvent(QHideEvent* event) {
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

void TAboutForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TAboutForm::mouseMoveEvent(QMouseEvent* event) {
    // Moves over the other controls come here too; only the background itself counts.
    if (childAt(event->position().toPoint()) == nullptr) {
        FormMouseMove();
    }
    QWidget::mouseMoveEvent(event);
}

void TAboutForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && ui_->RxLabel3 != nullptr) {
        showLinkColour();
    }
}

void TAboutForm::Button1Click() {
    close();
}

void TAboutForm::FormDeactivate() {
    close();
}

void TAboutForm::RxLabel3MouseMove() {
    setLinkUnderlined(true);
    setCursor(Qt::PointingHandCursor);
}

// The hand pointer stays: only the underline goes.
void TAboutForm::FormMouseMove() {
    setLinkUnderlined(false);
}

void TAboutForm::setLinkUnderlined(bool underlined) {
    linkUnderlined_ = underlined;
    QFont font = ui_->RxLabel3->font();
    if (font.underline() != underlined) {
        font.setUnderline(underlined);
        ui_->RxLabel3->setFont(font);
    }
}

void TAboutForm::RxLabel3Click() {
    // Whether a mail program took the link is not ours to report.
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + emailAddress()));
}

}  // namespace korvelin
