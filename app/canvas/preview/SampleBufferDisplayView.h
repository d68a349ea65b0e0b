// Shows a live stream of pictures as they arrive (the program picture on the
// canvas, the live tiles of the drawers), aspect-fit with black bars, with
// no timing of its own: every picture is shown as soon as it is converted.
//
// Pictures go through a latest-frame mailbox: `enqueue` only swaps the
// picture into a one-slot box and never waits, and a picture still waiting
// there when a newer one arrives is dropped, so the preview skips ahead
// instead of falling behind. The conversion to RGB (libyuv for NV12, straight
// from the buffer's planes into the image that is painted, scaled to the
// view's size in device pixels) runs on a serial queue of the worker pool,
// never on the GUI thread, and the next picture is converted only once the
// last one was painted: at the display's rate when the source is faster. A conversion that fails drops its picture and
// the converter is built afresh for the next one. While the view is not on
// screen (hidden, in a minimised window, or a window the display reports
// unexposed) nothing is converted: the newest picture waits in the mailbox,
// and only it is converted once the view shows again.
//
// Threads: `enqueue` and the callable `sink()` returns may be called from
// any thread. Everything else is GUI thread only.
#pragma once

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "kit/media/PixelBuffer.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/Executor.h"

namespace sorven {

class SampleBufferDisplayView : public QWidget {
    Q_OBJECT
public:
    // `conversionQueue`: a serial executor for the conversions; nothing
    // makes a queue of the worker pool of the view's own.
    explicit SampleBufferDisplayView(QWidget* parent = nullptr, std::shared_ptr<WorkQueue> conversionQueue = nullptr);
    ~SampleBufferDisplayView() override;

    // Any thread; never blocks. A sample without a picture is ignored.
    void enqueue(const SampleBuffer& sample);
    void enqueue(PixelBuffer picture);
    // A callable for a publisher's subscription that stays safe to call
    // after the view is gone (it then drops what it gets), so a subscription
    // cancelled a little late cannot reach a dead view. Any thread.
    std::function<void(const SampleBuffer&)> sink() const;

    // Requested horizontal mirroring; it takes effect with the next picture.
    void setMirrored(bool mirrored);
    bool mirrored() const;
    // The mirroring of the picture on screen.
    bool isMirrored() const { return shownMirrored_; }

    // Shown, aspect-fit, while no picture is: the one other programs get
    // from the virtual camera while nothing comes. None by default (black).
    void setPlaceholder(QImage placeholder);
    bool showsPlaceholder() const { return shown_.isNull() && !placeholder_.isNull(); }

    // The picture on screen (null before the first one), as converted.
    QImage currentImage() const { return shown_; }
    // Pictures shown since the view was made; for tests and diagnostics.
    std::uint64_t shownCount() const { return shownCount_; }

public slots:
    // The window moved to another screen: the picture on screen is cleared
    // and the converter rebuilt for the new screen's pixel ratio; the view
    // shows the next picture it gets.
    void screenChanged();

signals:
    // A converted picture is on screen (after its repaint was asked for).
    void pictureShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shared;
    void updateTargetSize();
    void watchScreen();
    void updateShowing();
    void takeConverted();
    // A paint drew the picture taken last: the next one may be converted.
    void painted();

    std::shared_ptr<Shared> shared_;
    QImage shown_;
    QImage placeholder_;
    QSize shownSource_;
    bool shownMirrored_ = false;
    std::uint64_t shownCount_ = 0;
    bool awaitingPaint_ = false;
    QMetaObject::Connection screenConnection_;
    // The top-level widget whose state is followed and its native window,
    // for exposure; either may go before the view (a view moved to another
    // window leaves its own native window behind).
    QPointer<QObject> watchedWindow_;
    QPointer<QObject> watchedHandle_;
};

}  // namespace sorven
