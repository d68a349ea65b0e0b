/*
 * Loads pictures for library items and hands them to callbacks. request answers from the cache or
 * starts a decode on one of two pool threads, whose result returns to the loader's thread as a
 * queued call, and is cached and delivered there. The cache is therefore used on one thread and
 * needs no lock. decode takes a movie frame when the source has a time and reads a PNG file
 * otherwise, then scales to twice the asked size.
 */
#include "app/library/view/ThumbnailLoader.h"

#include <unistd.h>
#include <QMetaObject>
#include <QRunnable>
#include <array>
#include <cstring>
#include <span>

#include "kit/media/ImageFileReader.h"
#include "kit/media/MediaTime.h"
#include "kit/media/PixelFormat.h"
#include "kit/media/assets/AssetReader.h"
#include "kit/platform/RegularFile.h"

namespace sorven::library {

namespace {

// Returns the first frame the reader gives from a half-second span: 2.5 asks for 2.5 to 3.0, and a
// negative time starts at 0. Any failure gives a null image.
QImage movieFrame(const std::string& path, double seconds) {
    const auto start = MediaTime::fromSeconds(std::max(0.0, seconds), 600);
    const auto end = MediaTime::fromSeconds(std::max(0.0, seconds) + 0.5, 600);
    auto reader = AssetReader::make(path, static_cast<std::uint32_t>(PixelFormat::bgra), start, end, true, false);
    if (!reader.ok()) return {};
    auto sample = reader.value()->copyNextVideoSampleBuffer();
    if (!sample || !sample->imageBuffer()) return {};
    const auto& buffer = *sample->imageBuffer();
    // Held until the function returns, so it covers the whole copy below.
    const auto lock = buffer.lock(true);
    const std::uint8_t* bytes = buffer.baseAddress(0);
    if (!bytes) return {};
    // On a little-endian machine this format lies in memory as blue, green, red, alpha, which
    // matches the bgra frames asked for above.
    QImage frame(buffer.width(), buffer.height(), QImage::Format_ARGB32_Premultiplied);
    const auto rowBytes = static_cast<std::size_t>(buffer.width()) * 4;
    // Copied row by row because the buffer's rows may be padded: at a width of 100, 400 bytes are
    // copied however far apart the rows start. The copy also lets the image outlive the buffer.
    for (int y = 0; y < buffer.height(); ++y)
        std::memcpy(frame.scanLine(y), bytes + static_cast<std::size_t>(y) * buffer.bytesPerRow(0), rowBytes);
    return frame;
}

// The library's pictures are PNG files anyone may put in its folder: they
// are read like every picture from outside, within the shared limits and
// refused when damaged, decoded straight to about the shown size.
QImage pictureFile(const std::string& path, QSize size) {
    RegularFileFailure failure;
    const auto descriptor = openRegularFile(path, failure);
    if (!descriptor) return {};
    std::array<std::uint8_t, 64> head{};
    const ssize_t got = ::pread(descriptor->get(), head.data(), head.size(), 0);
    // A failed read or an empty file gives no header, and so a null picture. A file shorter than
    // 64 bytes is judged by the bytes it has.
    const auto header = got > 0 ? ImageFileReader::readHeader(std::span(head.data(), std::size_t(got))) : std::nullopt;
    if (!header || header->format != ImageFileReader::Format::png) return {};
    const QSize full(header->width, header->height);
    std::optional<Size<double>> maxSize;
    if (!size.isEmpty()) {
        // For a 200x100 item, a 4000x3000 file is decoded at 400x300, the smallest size of its
        // shape that covers 400x200. A 300x225 file is already smaller than that, so it gets no
        // maxSize.
        const QSize scaled = full.scaled(size * 2, Qt::KeepAspectRatioByExpanding);
        if (scaled.width() < full.width()) maxSize = Size<double>{double(scaled.width()), double(scaled.height())};
    }
    auto read = ImageFileReader::read(path, ImageFileReader::Limits{}, ImageFileReader::Format::png, maxSize);
    if (!read.image) return {};
    // The QImage keeps the decoded pixels alive rather than copying them.
    auto* kept = new Image(std::move(*read.image));
    // Qt calls the cleanup function when the last QImage sharing these pixels is gone, so kept
    // must not be deleted anywhere else.
    return QImage(
        kept->pixels(), kept->width(), kept->height(), static_cast<qsizetype>(kept->bytesPerRow()),
        QImage::Format_RGBA8888_Premultiplied, [](void* image) { delete static_cast<Image*>(image); }, kept);
}

}  // namespace

// Each picture is inserted at cost 1, so the cache holds up to 64 pictures whatever their size in
// bytes.
ThumbnailLoader::ThumbnailLoader(QObject* parent) : QObject(parent), cache_(64) { pool_.setMaxThreadCount(2); }

ThumbnailLoader::~ThumbnailLoader() {
    // Drops the decodes not yet started, so the wait is only for those running. The callbacks of
    // dropped requests are never called.
    pool_.clear();
    pool_.waitForDone();
}

// The size is part of the key because the cached picture is already scaled. A frame gives
// "a.mov|2.5|200x100" and an image file "a.png||200x100".
QString ThumbnailLoader::key(const ThumbnailSource& source, QSize size) {
    return QString::fromStdString(source.path) + '|' +
           (source.atSeconds ? QString::number(*source.atSeconds) : QString()) + '|' + QString::number(size.width()) +
           'x' + QString::number(size.height());
}

// Uses no member of the loader, which is why pool threads can run it beside the GUI thread.
QImage ThumbnailLoader::decode(const ThumbnailSource& source, QSize size) {
    QImage picture;
    if (source.atSeconds) {
        picture = movieFrame(source.path, *source.atSeconds);
    } else {
        picture = pictureFile(source.path, size);
    }
    // An empty size means no scaling: the picture is returned at the size it was read.
    if (picture.isNull() || size.isEmpty()) return picture;
    // Covers the doubled size and may exceed it on one side: a 1920x1080 frame for 200x100 becomes
    // 400x225, so the user of the picture must crop or fit it.
    return picture.scaled(size * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

void ThumbnailLoader::request(const ThumbnailSource& source, QSize size, QObject* receiver,
                              std::function<void(const QImage&)> done) {
    const QString cacheKey = key(source, size);
    // On a hit, done runs before request returns; callers must be ready for both an immediate and
    // a later answer.
    if (const QImage* cached = cache_.object(cacheKey)) return done(*cached);
    QPointer<QObject> target(receiver);
    // The destructor waits for the pool, so the loader outlives every decode;
    // a reply queued to a loader deleted since is dropped by Qt.
    pool_.start([this, target, source, size, cacheKey, done = std::move(done)] {
        QImage picture = decode(source, size);
        QMetaObject::invokeMethod(this, [this, target, cacheKey, picture, done] {
            // Failures are not cached, so the next request for the same source tries again.
            if (!picture.isNull()) cache_.insert(cacheKey, new QImage(picture), 1);
            // Tested here, on the loader's thread, and not in the worker: the receiver may be
            // destroyed while the decode runs.
            if (target) done(picture);
        });
    });
}

}  // namespace sorven::library
