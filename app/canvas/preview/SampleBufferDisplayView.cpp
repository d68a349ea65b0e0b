#include "app/canvas/preview/SampleBufferDisplayView.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>
#include <array>
#include <cmath>

#include "app/canvas/preview/PictureConverter.h"
#include "app/model/uikit/AspectRect.h"
#include "kit/core/Log.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"

namespace sorven {

// What the view shares with its conversion queue and with its sink. The
// mutex guards the two one-slot boxes (the picture waiting for conversion,
// the converted image waiting for the GUI thread) and every change of an
// image's reference count between the two threads, which orders the GUI's
// last read of an image before the queue writes into it again.
struct SampleBufferDisplayView::Shared {
    Mutex mutex;
    // Guarded by `mutex`.
    std::optional<PixelBuffer> waiting SORVEN_GUARDED_BY(mutex);
    bool conversionScheduled SORVEN_GUARDED_BY(mutex) = false;
    QSize target SORVEN_GUARDED_BY(mutex);  // device pixels
    qreal devicePixelRatio SORVEN_GUARDED_BY(mutex) = 1;
    bool showing SORVEN_GUARDED_BY(mutex) = false;  // on screen: pictures are worth converting
    bool mirrored SORVEN_GUARDED_BY(mutex) = false;
    bool resetConverter SORVEN_GUARDED_BY(mutex) = false;
    QImage converted SORVEN_GUARDED_BY(mutex);
    QSize convertedSource SORVEN_GUARDED_BY(mutex);
    bool convertedMirrored SORVEN_GUARDED_BY(mutex) = false;
    bool deliveryPending SORVEN_GUARDED_BY(mutex) = false;

    // The images the queue writes into, reused once nobody else holds them:
    // one on screen, one on its way there, one being written.
    std::array<QImage, 3> images;  // queue-owned; their counts change under `mutex`
    PictureConverter converter;    // queue-owned

    SampleBufferDisplayView* view = nullptr;  // read only inside `safety`
    std::shared_ptr<TaskSafetyFlag> safety = std::make_shared<TaskSafetyFlag>();
    std::shared_ptr<WorkQueue> queue;

    void enqueue(PixelBuffer picture, const std::shared_ptr<Shared>& self);
    // Under `mutex`: whether a conversion of the waiting picture is to be posted now.
    bool startConversion() SORVEN_REQUIRES(mutex);
    void convertWaiting(const std::shared_ptr<Shared>& self);
    QImage* writableImage(QSize size);
};

void SampleBufferDisplayView::Shared::enqueue(PixelBuffer picture, const std::shared_ptr<Shared>& self) {
    if (!safety->isAlive()) return;
    std::optional<PixelBuffer> dropped;
    bool schedule = false;
    {
        MutexLock lock(mutex);
        dropped = std::exchange(waiting, std::move(picture));
        schedule = startConversion();
    }
    // `dropped` goes back to its pool here, outside the lock.
    if (schedule) queue->post([self] { self->convertWaiting(self); });
}

bool SampleBufferDisplayView::Shared::startConversion() {
    // While a converted picture waits for the GUI thread, a newer one would
    // only replace it unseen: it waits in the mailbox until that one is painted.
    if (!waiting || !showing || deliveryPending || conversionScheduled) return false;
    conversionScheduled = true;
    return true;
}

QImage* SampleBufferDisplayView::Shared::writableImage(QSize size) {
    QImage* spare = nullptr;
    for (QImage& image : images) {
        if (!image.isNull() && !image.isDetached()) continue;
        if (image.size() == size) return &image;
        if (!spare) spare = &image;
    }
    if (!spare) return nullptr;
    *spare = QImage(size, QImage::Format_RGB32);
    return spare->isNull() ? nullptr : spare;
}

void SampleBufferDisplayView::Shared::convertWaiting(const std::shared_ptr<Shared>& self) {
    std::optional<PixelBuffer> picture;
    QSize size;
    qreal ratio = 1;
    bool mirror = false;
    bool reset = false;
    QImage* image = nullptr;
    {
        MutexLock lock(mutex);
        picture = std::exchange(waiting, std::nullopt);
        if (!picture) {
            conversionScheduled = false;
            return;
        }
        ratio = devicePixelRatio;
        mirror = mirrored;
        reset = std::exchange(resetConverter, false);
        const Rect fit = aspectFitRect({static_cast<double>(picture->width()), static_cast<double>(picture->height())},
                                       Rect::make(0, 0, target.width(), target.height()));
        size = QSize(static_cast<int>(std::lround(fit.width())), static_cast<int>(std::lround(fit.height())));
        if (!size.isEmpty()) image = writableImage(size);
    }
    if (reset) converter.reset();
    const QSize source(picture->width(), picture->height());
    bool converted = false;
    if (image) {
        if (!PictureConverter::canConvert(picture->pixelFormat()))
            Log::warning("Preview cannot show pictures of format " + picture->pixelFormatName(), /*once=*/true);
        converted =
            image->bits() && converter.convert(*picture, image->bits(), static_cast<std::size_t>(image->bytesPerLine()),
                                               size.width(), size.height());
    }
    // Back to its pool before the GUI thread gets to paint.
    picture.reset();

    bool deliver = false;
    bool again = false;
    {
        MutexLock lock(mutex);
        if (converted) {
            image->setDevicePixelRatio(ratio);
            this->converted = *image;
            convertedSource = source;
            convertedMirrored = mirror;
            deliver = !std::exchange(deliveryPending, true);
        }
        conversionScheduled = false;
        again = startConversion();
    }
    if (deliver) {
        safety->runIfAlive(
            [this] { QMetaObject::invokeMethod(view, &SampleBufferDisplayView::takeConverted, Qt::QueuedConnection); });
    }
    // One picture a task, so the pool's other work gets its turn.
    if (again) queue->post([self] { self->convertWaiting(self); });
}

SampleBufferDisplayView::SampleBufferDisplayView(QWidget* parent, std::shared_ptr<WorkQueue> conversionQueue)
    : QWidget(parent), shared_(std::make_shared<Shared>()) {
    shared_->view = this;
    shared_->queue =
        conversionQueue
            ? std::move(conversionQueue)
            : std::make_shared<DispatchQueue>(DispatchQueue::uniqueLabel("co.sorven.SampleBufferDisplayView.convert"));
    // Every pixel is painted (picture and bars), so nothing is filled first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

SampleBufferDisplayView::~SampleBufferDisplayView() {
    // Waits for a delivery being posted right now; later ones are dropped,
    // and Qt discards what was posted to this object but not yet run.
    shared_->safety->kill();
}

void SampleBufferDisplayView::enqueue(const SampleBuffer& sample) {
    if (const auto& picture = sample.imageBuffer()) shared_->enqueue(*picture, shared_);
}

void SampleBufferDisplayView::enqueue(PixelBuffer picture) { shared_->enqueue(std::move(picture), shared_); }

std::function<void(const SampleBuffer&)> SampleBufferDisplayView::sink() const {
    return [weak = std::weak_ptr<Shared>(shared_)](const SampleBuffer& sample) {
        auto shared = weak.lock();
        if (shared && sample.imageBuffer()) shared->enqueue(*sample.imageBuffer(), shared);
    };
}

void SampleBufferDisplayView::setMirrored(bool mirrored) {
    MutexLock lock(shared_->mutex);
    shared_->mirrored = mirrored;
}

bool SampleBufferDisplayView::mirrored() const {
    MutexLock lock(shared_->mutex);
    return shared_->mirrored;
}

void SampleBufferDisplayView::takeConverted() {
    bool convertNext = false;
    bool taken = false;
    {
        MutexLock lock(shared_->mutex);
        if (!shared_->converted.isNull()) {
            // Replaced under the lock: the previous image may be written
            // again as soon as this reference goes.
            shown_ = std::exchange(shared_->converted, QImage());
            shownSource_ = shared_->convertedSource;
            shownMirrored_ = shared_->convertedMirrored;
            taken = true;
        } else {
            // Cleared by a screen change: nothing waits for a paint.
            shared_->deliveryPending = false;
            convertNext = shared_->startConversion();
        }
    }
    if (convertNext) shared_->queue->post([self = shared_] { self->convertWaiting(self); });
    if (!taken) return;
    ++shownCount_;
    // The next picture is converted once this one is painted, so pictures
    // are converted at the display's rate, not the source's, and none is
    // converted only to be replaced before a paint shows it.
    awaitingPaint_ = true;
    update();
    emit pictureShown();
}

void SampleBufferDisplayView::painted() {
    if (!std::exchange(awaitingPaint_, false)) return;
    bool convertNext = false;
    {
        MutexLock lock(shared_->mutex);
        shared_->deliveryPending = false;
        convertNext = shared_->startConversion();
    }
    if (convertNext) shared_->queue->post([self = shared_] { self->convertWaiting(self); });
}

void SampleBufferDisplayView::screenChanged() {
    {
        MutexLock lock(shared_->mutex);
        shown_ = QImage();
        shared_->converted = QImage();
        shared_->resetConverter = true;
    }
    updateTargetSize();
    update();
}

void SampleBufferDisplayView::updateTargetSize() {
    const qreal ratio = devicePixelRatioF();
    MutexLock lock(shared_->mutex);
    shared_->devicePixelRatio = ratio;
    shared_->target =
        QSize(static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio)));
}

void SampleBufferDisplayView::watchScreen() {
    // The window's state (minimised) and its native window's exposure decide
    // whether pictures are shown; both are followed for the window the view
    // is in now.
    QWidget* top = this->window();
    QWindow* window = top->windowHandle();
    if (watchedWindow_ != top) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        if (top != this) top->installEventFilter(this);
    }
    if (watchedHandle_ != window) {
        if (watchedHandle_) watchedHandle_->removeEventFilter(this);
        watchedHandle_ = window;
        if (window) window->installEventFilter(this);
    }
    updateShowing();
    if (!window) return;
    disconnect(screenConnection_);
    screenConnection_ = connect(window, &QWindow::screenChanged, this, &SampleBufferDisplayView::screenChanged);
}

void SampleBufferDisplayView::updateShowing() {
    const QWidget* top = window();
    const QWindow* handle = top->windowHandle();
    const bool showing = isVisible() && !(top->windowState() & Qt::WindowMinimized) && (!handle || handle->isExposed());
    bool convertNow = false;
    {
        MutexLock lock(shared_->mutex);
        shared_->showing = showing;
        convertNow = shared_->startConversion();
    }
    if (convertNow) shared_->queue->post([self = shared_] { self->convertWaiting(self); });
}

void SampleBufferDisplayView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateTargetSize();
}

void SampleBufferDisplayView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTargetSize();
    watchScreen();
}

void SampleBufferDisplayView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateShowing();
}

bool SampleBufferDisplayView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == watchedWindow_ && event->type() == QEvent::WindowStateChange) ||
        (watched == watchedHandle_ && event->type() == QEvent::Expose))
        updateShowing();
    return QWidget::eventFilter(watched, event);
}

bool SampleBufferDisplayView::event(QEvent* event) {
    // Moved into another window: follow that window's screen instead.
    if (event->type() == QEvent::ParentChange && isVisible()) watchScreen();
    if (event->type() == QEvent::WindowStateChange) updateShowing();
    return QWidget::event(event);
}

void SampleBufferDisplayView::setPlaceholder(QImage placeholder) {
    placeholder_ = std::move(placeholder);
    if (shown_.isNull()) update();
}

void SampleBufferDisplayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (shown_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        if (!placeholder_.isNull()) {
            const Rect fit = aspectFitRect({double(placeholder_.width()), double(placeholder_.height())},
                                           Rect::make(0, 0, width(), height()));
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(fit.minX(), fit.minY(), fit.width(), fit.height()), placeholder_);
        }
        painted();
        return;
    }
    const Rect fit =
        aspectFitRect({static_cast<double>(shownSource_.width()), static_cast<double>(shownSource_.height())},
                      Rect::make(0, 0, width(), height()));
    QRectF target(fit.minX(), fit.minY(), fit.width(), fit.height());
    // Only the bars are filled: the picture covers the rest. The fit is
    // centred, so mirroring leaves the bars where they are.
    for (const QRect& bar : QRegion(rect()).subtracted(QRegion(target.toAlignedRect().adjusted(1, 1, -1, -1))))
        painter.fillRect(bar, Qt::black);
    if (shownMirrored_) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
        target.moveLeft(width() - target.right());
    }
    // Converted at the view's size, the image is blitted unscaled; only
    // between a resize and the next picture is it scaled.
    if (shown_.deviceIndependentSize().toSize() == target.size().toSize()) {
        painter.drawImage(target.topLeft(), shown_);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, shown_);
    }
    painted();
}

}  // namespace sorven
