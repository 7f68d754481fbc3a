// A label drawn with a one-pixel shadow in the highlight colour, up and to the left of the
// text, and as large as its text from the moment it is shown.
#pragma once

#include <QLabel>

namespace korvelin {

class TShadowLabel : public QLabel {
    Q_OBJECT

public:
    explicit TShadowLabel(QWidget* parent = nullptr);

    // Sets the text and takes its size.
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fitText();

    bool measured_ = false;
};

}  // namespace korvelin
