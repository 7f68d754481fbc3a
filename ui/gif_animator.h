// Shows an animated picture, frame by frame, looping for ever. Each frame is held for its own
// delay clamped to 50..10,000 ms. The frames start from the first when the widget is first
// shown and keep advancing while it is hidden, so a later showing goes on from where the
// animation has got to.
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QVector>
#include <QWidget>

namespace korvelin {

class TGifAnimator : public QWidget {
    Q_OBJECT

public:
    static constexpr int MinimumDelay = 50;
    static constexpr int MaximumDelay = 10000;

    explicit TGifAnimator(QWidget* parent = nullptr);

    // Shows this picture, read and decoded at once; a picture that cannot be read shows
    // nothing.
    void setFileName(const QString& fileName);

    int frameCount() const { return int(frames_.size()); }
    int currentFrame() const { return current_; }
    bool isRunning() const { return timer_.isActive(); }
    // How long the current frame is held, in milliseconds.
    int currentInterval() const { return timer_.interval(); }

    // Moves to the next frame, after the last to the first; the timer calls it.
    void advance();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct TFrame {
        QPixmap picture;
        int delay;
    };

    void showFrame(int index);

    QVector<TFrame> frames_;
    int current_ = 0;
    QTimer timer_;
};

}  // namespace korvelin
