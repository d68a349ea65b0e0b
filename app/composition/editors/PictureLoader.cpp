#include "app/composition/editors/PictureLoader.h"

#include <libheif/heif.h>
#include <libraw/libraw.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPdfDocument>
#include <QTransform>
#include <memory>

#include "app/composition/editors/model/EditorGeometry.h"
#include "app/composition/editors/model/ImageLayerRules.h"

namespace sorven::editors {

namespace {

// HEIF and raw pictures are decoded whole before scaling; beyond this they are refused.
constexpr qint64 maxHeifPixels = qint64(8192) * 8192;
constexpr qint64 maxRawPixels = maxHeifPixels;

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

LoadedPicture tooLargePicture(QSize nominal) {
    LoadedPicture result = failed(nominal, "The picture is too large");
    result.tooLarge = true;
    return result;
}

// The camera's orientation, as the raw file's flip code gives it.
QImage oriented(QImage image, int flip) {
    switch (flip) {
        case 3: return image.transformed(QTransform().rotate(180));
        case 5: return image.transformed(QTransform().rotate(270));
        case 6: return image.transformed(QTransform().rotate(90));
        default: return image;
    }
}

// An 8-bit RGB picture of LibRaw's, copied out of its buffer.
QImage rgbImage(const libraw_processed_image_t& processed) {
    if (processed.type != LIBRAW_IMAGE_BITMAP || processed.colors != 3 || processed.bits != 8) return {};
    const int stride = processed.width * 3;
    if (qint64(stride) * processed.height > qint64(processed.data_size)) return {};
    return QImage(processed.data, processed.width, processed.height, stride, QImage::Format_RGB888).copy();
}

// The camera's own preview, when it covers the capped size: far cheaper
// than developing the raw data.
QImage embeddedPreview(LibRaw& raw, QSize target) {
    const auto& thumbnail = raw.imgdata.thumbnail;
    if (thumbnail.tformat != LIBRAW_THUMBNAIL_JPEG && thumbnail.tformat != LIBRAW_THUMBNAIL_BITMAP) return {};
    const int flip = raw.imgdata.sizes.flip;
    QSize size(thumbnail.twidth, thumbnail.theight);
    if (flip & 4) size.transpose();
    if (size.width() < target.width() || size.height() < target.height()) return {};
    if (raw.unpack_thumb() != LIBRAW_SUCCESS) return {};
    int error = 0;
    std::unique_ptr<libraw_processed_image_t, decltype(&LibRaw::dcraw_clear_mem)> processed(
        raw.dcraw_make_mem_thumb(&error), LibRaw::dcraw_clear_mem);
    if (!processed || error != LIBRAW_SUCCESS) return {};
    QImage image;
    if (processed->type == LIBRAW_IMAGE_JPEG) {
        QByteArray bytes =
            QByteArray::fromRawData(reinterpret_cast<const char*>(processed->data), qsizetype(processed->data_size));
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "jpeg");
        const int previousLimit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(ImageLayerRules::decodeAllocationLimitMB);
        image = reader.read();
        QImageReader::setAllocationLimit(previousLimit);
    } else {
        image = rgbImage(*processed);
    }
    return image.isNull() ? image : oriented(std::move(image), flip);
}

// The raw data developed with the camera's white balance, at half size when
// that still covers the capped size.
QImage developed(LibRaw& raw, QSize target) {
    auto& params = raw.imgdata.params;
    params.use_camera_wb = 1;
    params.output_bps = 8;
    params.half_size = raw.imgdata.sizes.width / 2 >= target.width() && raw.imgdata.sizes.height / 2 >= target.height();
    if (raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS) return {};
    int error = 0;
    std::unique_ptr<libraw_processed_image_t, decltype(&LibRaw::dcraw_clear_mem)> processed(
        raw.dcraw_make_mem_image(&error), LibRaw::dcraw_clear_mem);
    if (!processed || error != LIBRAW_SUCCESS) return {};
    // LibRaw has already turned the picture upright.
    return rgbImage(*processed);
}

LoadedPicture loadRaw(const std::filesystem::path& file) {
    auto raw = std::make_unique<LibRaw>();
    raw->imgdata.params.max_raw_memory_mb = ImageLayerRules::decodeAllocationLimitMB;
    // Only the file's header and tables are read here, no picture data.
    if (raw->open_file(file.c_str()) != LIBRAW_SUCCESS) return failed({}, "The raw picture could not be read");
    const auto& sizes = raw->imgdata.sizes;
    QSize nominal(sizes.width, sizes.height);
    if (sizes.flip & 4) nominal.transpose();
    if (isTooLarge(nominal)) return tooLargePicture(nominal);
    if (nominal.isEmpty() || qint64(sizes.raw_width) * sizes.raw_height > maxRawPixels)
        return failed(nominal, "The raw picture is too large to decode");
    const QSize target = cappedSize(nominal);
    QImage image = embeddedPreview(*raw, target);
    if (image.isNull()) image = developed(*raw, target);
    if (image.isNull()) return failed(nominal, "The raw picture could not be decoded");
    return finish(std::move(image), nominal);
}

}  // namespace

LoadedPicture PictureLoader::load(const std::filesystem::path& file) {
    if (hasSuffix(file, {".pdf"})) return loadPdf(file);
    if (hasSuffix(file, {".heic", ".heif"})) return loadHeif(file);
    if (hasSuffix(file, {".dng", ".cr2", ".cr3", ".nef", ".arw", ".orf", ".rw2", ".raf"})) return loadRaw(file);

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
