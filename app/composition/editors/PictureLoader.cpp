#include "app/composition/editors/PictureLoader.h"

#include <libheif/heif.h>

#include <QFile>
#include <QImageReader>
#include <QPdfDocument>
#include <memory>

#include "app/composition/editors/model/EditorGeometry.h"
#include "app/composition/editors/model/ImageLayerRules.h"

namespace sorven::editors {

namespace {

// HEIF pictures are decoded whole before scaling; beyond this they are refused.
constexpr qint64 maxHeifPixels = qint64(8192) * 8192;

QSize cappedSize(QSize nominal) {
    const auto capped = cappedNaturalSize(nominal.width(), nominal.height());
    return {int(capped.width), int(capped.height)};
}

bool isTooLarge(QSize size) { return ImageLayerRules::isTooLarge(size.width(), size.height()); }

LoadedPicture failed(QSize nominal, const QString& error) {
    LoadedPicture result;
    result.nominalSize = nominal;
    result.error = error;
    return result;
}

LoadedPicture finish(QImage image, QSize nominal) {
    LoadedPicture result;
    result.nominalSize = nominal;
    const QSize target = cappedSize(nominal);
    if (image.isNull()) return failed(nominal, "The picture could not be decoded");
    if (image.size() != target) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    result.image = std::move(image);
    return result;
}

bool hasSuffix(const std::filesystem::path& file, std::initializer_list<const char*> suffixes) {
    const QString extension = QString::fromStdString(file.extension().string()).toLower();
    for (const char* suffix : suffixes)
        if (extension == suffix) return true;
    return false;
}

LoadedPicture loadPdf(const std::filesystem::path& file) {
    QPdfDocument document;
    if (document.load(QString::fromStdString(file.string())) != QPdfDocument::Error::None || document.pageCount() < 1)
        return failed({}, "The PDF could not be read");
    const QSizeF points = document.pagePointSize(0);
    const QSize nominal(int(points.width()), int(points.height()));
    if (nominal.isEmpty()) return failed(nominal, "The PDF's first page is empty");
    if (isTooLarge(nominal)) {
        LoadedPicture result = failed(nominal, "The picture is too large");
        result.tooLarge = true;
        return result;
    }
    return finish(document.render(0, cappedSize(nominal)), nominal);
}

LoadedPicture loadHeif(const std::filesystem::path& file) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    if (!context || heif_context_read_from_file(context.get(), file.c_str(), nullptr).code != heif_error_Ok)
        return failed({}, "The HEIF file could not be read");
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return failed({}, "The HEIF file holds no picture");
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                    heif_image_handle_release);
    const QSize nominal(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    if (isTooLarge(nominal)) {
        LoadedPicture result = failed(nominal, "The picture is too large");
        result.tooLarge = true;
        return result;
    }
    if (nominal.isEmpty() || qint64(nominal.width()) * nominal.height() > maxHeifPixels)
        return failed(nominal, "The HEIF picture is too large to decode");
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok)
        return failed(nominal, "The HEIF picture could not be decoded");
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    int stride = 0;
    const uint8_t* data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!data || width <= 0 || height <= 0) return failed(nominal, "The HEIF picture could not be decoded");
    // Copied out of libheif's buffer, which goes with `image`.
    return finish(QImage(data, width, height, stride, QImage::Format_RGBA8888).copy(), nominal);
}

}  // namespace

LoadedPicture PictureLoader::load(const std::filesystem::path& file) {
    if (hasSuffix(file, {".pdf"})) return loadPdf(file);
    if (hasSuffix(file, {".heic", ".heif"})) return loadHeif(file);

    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    const QSize nominal = reader.size();
    if (!nominal.isValid()) return failed(nominal, reader.errorString());
    if (isTooLarge(nominal)) {
        LoadedPicture result = failed(nominal, "The picture is too large");
        result.tooLarge = true;
        return result;
    }
    // Decoded straight at the capped size where the reader can, never over the limit.
    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(ImageLayerRules::decodeAllocationLimitMB);
    reader.setScaledSize(cappedSize(nominal));
    QImage image = reader.read();
    QImageReader::setAllocationLimit(previousLimit);
    if (image.isNull()) return failed(nominal, reader.errorString());
    return finish(std::move(image), nominal);
}

}  // namespace sorven::editors
