// The about window: the author, the version, an animated picture and the author's address
// as a link that opens the user's mail program. Made once, hidden; closing only hides it.
#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TAboutForm;
}

namespace korvelin {

class TAboutForm : public QWidget {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* parent = nullptr);
    ~TAboutForm() override;

    // The address the link shows and mails to.
    static QString emailAddress();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyFonts(qreal scale);
    void showLinkColour();

    // Handlers, one per user action.
    void Button1Click();
    void FormDeactivate();
    void RxLabel3MouseMove();
    void FormMouseMove();
    void RxLabel3Click();

    void setLinkUnderlined(bool underlined);

    std::unique_ptr<Ui::TAboutForm> ui_;
    bool linkUnderlined_ = false;
    bool activeSinceShown_ = false;
};

}  // namespace korvelin
