#include "gif_animator.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <algorithm>

namespace korvelin {

namespace {

// The delay of every frame of a GIF, in milliseconds, as the file stores it. Qt's reader
// reports a stored zero as 100 ms, so the delays are read from the file itself.
QList<int> gifFrameDelays(const QByteArray& gif) {
    QList<int> delays;
    const auto byteAt = [&](qsizetype at) {
        return at < gif.size() ? static_cast<unsigned char>(gif[at]) : 0;
    };
    // Skips a chain of data sub-blocks; returns the position after its terminator.
    const auto skipSubBlocks = [&](qsizetype at) {
        while (at < gif.size() && byteAt(at) != 0) {
            at += byteAt(at) + 1;
        }
        return at + 1;
    };
    constexpr qsizetype HeaderSize = 13;
    if (!gif.startsWith("GIF") || gif.size() < HeaderSize) {
        return delays;
    }
    const auto colourTableSize = [&](int flags) {
        return (flags & 0x80) != 0 ? qsizetype(3) << ((flags & 0x07) + 1) : qsizetype(0);
    };
    qsizetype at = HeaderSize + colourTableSize(byteAt(10));
    int pendingDelay = 0;
    while (at < gif.size()) {
        const int block = byteAt(at);
        if (block == 0x21) {  // extension
            if (byteAt(at + 1) == 0xF9 && byteAt(at + 2) >= 4) {
                pendingDelay = (byteAt(at + 4) | (byteAt(at + 5) << 8)) * 10;
            }
            at = skipSubBlocks(at + 2);
        } else if (block == 0x2C) {  // image: descriptor, local colour table, LZW data
            delays.append(pendingDelay);
            pendingDelay = 0;
            at = skipSubBlocks(at + 10 + colourTableSize(byteAt(at + 9)) + 1);
        } else {
            break;  // the trailer, or a damaged file
        }
    }
    return delays;
}

}  // namespace

TGifAnimator::TGifAnimator(QWidget* parent) : QWidget(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TGifAnimator::advance);
}

void TGifAnimator::setFileName(const QString& fileName) {
    timer_.stop();
    frames_.clear();
    current_ = 0;
    update();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray bytes = file.readAll();
    const QList<int> delays = gifFrameDelays(bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    QImage image;
    while (reader.read(&image)) {
        const qsizetype index = frames_.size();
        frames_.append({QPixmap::fromImage(image),
                        index < delays.size() ? delays[index] : reader.nextImageDelay()});
    }
}

void TGifAnimator::advance() {
    if (!frames_.isEmpty()) {
        showFrame((current_ + 1) % int(frames_.size()));
    }
}

void TGifAnimator::showFrame(int index) {
    current_ = index;
    timer_.start(std::clamp(frames_[index].delay, MinimumDelay, MaximumDelay));
    update();
}

void TGifAnimator::paintEvent(QPaintEvent*) {
    if (frames_.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, frames_[current_].picture);
}

void TGifAnimator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!timer_.isActive() && !frames_.isEmpty()) {
        showFrame(0);  // only the first showing starts it; it never stops afterwards
    }
}

}  // namespace korvelin
