// A label drawn with a one-pixel shadow in the highlight colour, up and to the left of the
// text, and as large as its text from the moment it is shown: also after its text or font
// changes, however the text is set.
#pragma once

#include <QLabel>

#include "ui/look/interface_fonts.h"

namespace korvelin {

class TShadowLabel : public QLabel {
    Q_OBJECT

public:
    explicit TShadowLabel(QWidget* parent = nullptr);

    // The text and the width the form laid the label out at, before it took its text's size,
    // less the shadow's offset.
    TTextRoom textRoom() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitText();

    int laidOutWidth_ = -1;
    bool measured_ = false;
};

// A shadowed label that is a link: Tab reaches it, its focus is marked, Enter or Space follows
// it, and screen readers are told it is a link that can be pressed. The pointer is the
// window's to handle.
class TLinkLabel : public TShadowLabel {
    Q_OBJECT

public:
    explicit TLinkLabel(QWidget* parent = nullptr);

    // Follows the link, as the keyboard does.
    void follow() { emit followed(); }

signals:
    void followed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace korvelin
