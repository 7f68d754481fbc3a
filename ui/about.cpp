#include "about.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

#include "ui/look.h"
#include "ui/shadow_label.h"
#include "ui_about.h"

namespace korvelin {

namespace {

constexpr QSize ClientSize(292, 156);
constexpr QPoint InitialPosition(245, 257);
constexpr int LabelFontSize = 15;
const QColor LinkColour(0, 0, 255);

}  // namespace

TAboutForm::TAboutForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TAboutForm>()) {
    ui_->setupUi(this);
    // Only the main window's closing ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowIcon(QIcon(QStringLiteral(":/korvelin/about-32.png")));
    SetFormLook(*this);

    const QFont labelFont = TahomaFont(LabelFontSize);
    for (TShadowLabel* label : findChildren<TShadowLabel*>()) {
        label->setFont(labelFont);
    }
    ui_->RxLabel3->setText(emailAddress());
    ui_->RxLabel4->setText(QStringLiteral("Версия V" KORVELIN_VERSION));
    QPalette link = ui_->RxLabel3->palette();
    link.setColor(QPalette::WindowText, LinkColour);
    ui_->RxLabel3->setPalette(link);

    // The link reacts to the pointer over the address and over "E-Mail:".
    for (QWidget* label :
         {static_cast<QWidget*>(ui_->RxLabel3), static_cast<QWidget*>(ui_->RxLabel5)}) {
        label->setMouseTracking(true);
        label->installEventFilter(this);
    }
    setMouseTracking(true);
    // The button keeps the arrow when the window takes the hand pointer.
    ui_->Button1->setCursor(Qt::ArrowCursor);
    ui_->RxGIFAnimator1->setFileName(QStringLiteral(":/korvelin/animation.gif"));
    connect(ui_->Button1, &QPushButton::clicked, this, &TAboutForm::Button1Click);

    setFixedSize(ClientSize);
    move(InitialPosition);
}

TAboutForm::~TAboutForm() = default;

QString TAboutForm::emailAddress() {
    return QStringLiteral(KORVELIN_AUTHOR_EMAIL);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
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

void TAboutForm::mouseMoveEvent(QMouseEvent* event) {
    // Moves over the other controls come here too; only the background itself counts.
    if (childAt(event->position().toPoint()) == nullptr) {
        FormMouseMove();
    }
    QWidget::mouseMoveEvent(event);
}

void TAboutForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        FormDeactivate();
    }
}

void TAboutForm::Button1Click() {
    close();
}

void TAboutForm::FormDeactivate() {
    // Another window of the program took over; switching to another application does not
    // count, and then no window of ours is active.
    if (QApplication::activeWindow() != nullptr) {
        close();
    }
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
