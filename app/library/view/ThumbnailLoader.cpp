#include "app/library/view/ThumbnailLoader.h"

#include <QImageReader>
#include <QMetaObject>
#include <QRunnable>
#include <cstring>

#include "kit/media/MediaTime.h"
#include "kit/media/PixelFormat.h"
#include "kit/media/assets/AssetReader.h"

namespace sorven::library {

namespace {

// Movies and pictures are outside input: nothing larger is decoded.
constexpr int maximumImageSide = 16384;

QImage movieFrame(const std::string& path, double seconds) {
    const auto start = MediaTime::fromSeconds(std::max(0.0, seconds), 600);
    const auto end = MediaTime::fromSeconds(std::max(0.0, seconds) + 0.5, 600);
    auto reader = AssetReader::make(path, static_cast<std::uint32_t>(PixelFormat::bgra), start, end, true, false);
    if (!reader.ok()) return {};
    auto sample = reader.value()->copyNextVideoSampleBuffer();
    if (!sample || !sample->imageBuffer()) return {};
    const auto& buffer = *sample->imageBuffer();
    const auto lock = buffer.lock(true);
    const std::uint8_t* bytes = buffer.baseAddress(0);
    if (!bytes) return {};
    QImage frame(buffer.width(), buffer.height(), QImage::Format_ARGB32_Premultiplied);
    const auto rowBytes = static_cast<std::size_t>(buffer.width()) * 4;
    for (int y = 0; y < buffer.height(); ++y)
        std::memcpy(frame.scanLine(y), bytes + static_cast<std::size_t>(y) * buffer.bytesPerRow(0), rowBytes);
    return frame;
}

}  // namespace

ThumbnailLoader::ThumbnailLoader(QObject* parent) : QObject(parent), cache_(64) { pool_.setMaxThreadCount(2); }

ThumbnailLoader::~ThumbnailLoader() {
    pool_.clear();
    pool_.waitForDone();
}

QString ThumbnailLoader::key(const ThumbnailSource& source, QSize size) {
    return QString::fromStdString(source.path) + '|' +
           (source.atSeconds ? QString::number(*source.atSeconds) : QString()) + '|' + QString::number(size.width()) +
           'x' + QString::number(size.height());
}

QImage ThumbnailLoader::decode(const ThumbnailSource& source, QSize size) {
    QImage picture;
    if (source.atSeconds) {
        picture = movieFrame(source.path, *source.atSeconds);
    } else {
        QImageReader reader(QString::fromStdString(source.path));
        const QSize full = reader.size();
        if (!full.isValid() || full.width() > maximumImageSide || full.height() > maximumImageSide) return {};
        // Decoding at about the shown size keeps large snapshots cheap.
        QSize scaled = full.scaled(size * 2, Qt::KeepAspectRatioByExpanding);
        if (scaled.width() < full.width()) reader.setScaledSize(scaled);
        picture = reader.read();
    }
    if (picture.isNull() || size.isEmpty()) return picture;
    return picture.scaled(size * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

void ThumbnailLoader::request(const ThumbnailSource& source, QSize size, QObject* receiver,
                              std::function<void(const QImage&)> done) {
    const QString cacheKey = key(source, size);
    if (const QImage* cached = cache_.object(cacheKey)) return done(*cached);
    QPointer<QObject> target(receiver);
    // The destructor waits for the pool, so the loader outlives every decode;
    // a reply queued to a loader deleted since is dropped by Qt.
    pool_.start([this, target, source, size, cacheKey, done = std::move(done)] {
        QImage picture = decode(source, size);
        QMetaObject::invokeMethod(this, [this, target, cacheKey, picture, done] {
            if (!picture.isNull()) cache_.insert(cacheKey, new QImage(picture), 1);
            if (target) done(picture);
        });
    });
}

}  // namespace sorven::library
