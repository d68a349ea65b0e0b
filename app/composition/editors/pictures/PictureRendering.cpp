/*
 * Decodes one picture file into straight RGBA at its capped nominal size, choosing the decoder by
 * the file's extension. The loaders follow one pattern: open the file, learn the nominal size,
 * refuse an empty or oversized picture, decode, and pass the result to `finish`. That order
 * matters, because the size check has to come before the costly decoding. Refusals travel as a
 * `RenderedPicture` with a null image and a message. Raw files have two routes, the embedded
 * preview first and full development when that yields nothing.
 */
#include "app/composition/editors/pictures/PictureRendering.h"

#include <libheif/heif.h>
#include <libraw/libraw.h>

#include <QBuffer>
#include <QImageReader>
#include <QPdfDocument>
#include <QTransform>
#include <algorithm>
#include <memory>

#include "app/composition/editors/pictures/PictureRenderProtocol.h"
#include "kit/media/ImageFileReader.h"

namespace sorven::editors::pictures {

namespace {

const ImageFileReader::Limits limits{};

// Qt's readers count only the picture they make against this; the
// address-space limit of the process covers the rest.
constexpr int allocationLimitMB = 256;

// Has to agree with the size `pixelBytes` expects, or the reply is rejected on the other side.
QSize cappedSize(QSize nominal) {
    return {std::clamp(nominal.width(), 0, maxWidth), std::clamp(nominal.height(), 0, maxHeight)};
}

// The product is taken in 64 bits, since 60000 x 60000 would overflow an `int`. A picture of
// exactly `maxPixels` passes.
bool isTooLarge(QSize size) { return qint64(size.width()) * qint64(size.height()) > qint64(limits.maxPixels); }

// The image stays null, which is how `main` recognises a refusal. A default `QSize` is -1 by -1,
// and `main` raises that to zero.
RenderedPicture failed(QSize nominal, const QString& error) {
    RenderedPicture result;
    result.nominalSize = nominal;
    result.error = error;
    return result;
}

RenderedPicture tooLargePicture(QSize nominal) {
    RenderedPicture result = failed(nominal, "The picture is too large");
    result.tooLarge = true;
    return result;
}

// The last step of each loader. It makes up for decoders that return another size than asked for,
// such as a larger preview or a half-size development.
RenderedPicture finish(QImage image, QSize nominal) {
    if (image.isNull()) return failed(nominal, "The picture could not be decoded");
    const QSize target = cappedSize(nominal);
    // The aspect ratio is ignored because each side is capped on its own and the size must match
    // exactly.
    if (image.size() != target) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    RenderedPicture result;
    result.nominalSize = nominal;
    // Four bytes a pixel with straight alpha, the layout `main` writes out row by row.
    result.image = image.convertToFormat(QImage::Format_RGBA8888);
    return result;
}

// Suffixes are given in lower case with their dot, as `extension()` keeps the dot; ".HEIC" in a
// file name matches ".heic".
bool hasSuffix(const std::filesystem::path& file, std::initializer_list<const char*> suffixes) {
    const QString extension = QString::fromStdString(file.extension().string()).toLower();
    for (const char* suffix : suffixes)
        if (extension == suffix) return true;
    return false;
}

RenderedPicture loadPdf(const std::filesystem::path& file) {
    QPdfDocument document;
    if (document.load(QString::fromStdString(file.string())) != QPdfDocument::Error::None || document.pageCount() < 1)
        return failed({}, "The PDF could not be read");
    const QSizeF points = document.pagePointSize(0);
    // One point becomes one pixel, fractions dropped: a page of 595.28 x 841.89 points is 595x841.
    // A side shorter than one point becomes 0 and is refused below.
    const QSize nominal(int(points.width()), int(points.height()));
    if (nominal.isEmpty()) return failed(nominal, "The PDF's first page is empty");
    if (isTooLarge(nominal)) return tooLargePicture(nominal);
    return finish(document.render(0, cappedSize(nominal)), nominal);
}

RenderedPicture loadHeif(const std::filesystem::path& file) {
    // The owners are declared in the order context, handle, image, so they are released in
    // reverse, and the early returns free whatever exists by then.
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    if (!context || heif_context_read_from_file(context.get(), file.c_str(), nullptr).code != heif_error_Ok)
        return failed({}, "The HEIF file could not be read");
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return failed({}, "The HEIF file holds no picture");
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                    heif_image_handle_release);
    const QSize nominal(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    if (nominal.isEmpty()) return failed(nominal, "The HEIF picture is empty");
    if (isTooLarge(nominal)) return tooLargePicture(nominal);
    heif_image* rawImage = nullptr;
    // Interleaved 8-bit RGBA is asked for so that the plane can be read directly as
    // `Format_RGBA8888`.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok)
        return failed(nominal, "The HEIF picture could not be decoded");
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    // Rows may be padded, so the stride comes from libheif and is not derived from the width.
    int stride = 0;
    const uint8_t* data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!data || width <= 0 || height <= 0) return failed(nominal, "The HEIF picture could not be decoded");
    // Copied out of libheif's buffer, which goes with `image`.
    return finish(QImage(data, width, height, stride, QImage::Format_RGBA8888).copy(), nominal);
}

// The camera's orientation, as the raw file's flip code gives it.
QImage oriented(QImage image, int flip) {
    // Flip 3 is a half turn, 5 a quarter turn anticlockwise (270 degrees clockwise) and 6 a
    // quarter turn clockwise. Other codes leave the picture as it is.
    switch (flip) {
        case 3: return image.transformed(QTransform().rotate(180));
        case 5: return image.transformed(QTransform().rotate(270));
        case 6: return image.transformed(QTransform().rotate(90));
        default: return image;
    }
}

// An 8-bit RGB picture of LibRaw's, copied out of its buffer.
QImage rgbImage(const libraw_processed_image_t& processed) {
    // Other layouts give a null image, which callers treat as a failed decode.
    if (processed.type != LIBRAW_IMAGE_BITMAP || processed.colors != 3 || processed.bits != 8) return {};
    // LibRaw packs its rows at three bytes a pixel. The stride is passed on because QImage would
    // otherwise assume rows aligned to four bytes.
    const int stride = processed.width * 3;
    // The buffer must hold all the rows before QImage reads them.
    if (qint64(stride) * processed.height > qint64(processed.data_size)) return {};
    return QImage(processed.data, processed.width, processed.height, stride, QImage::Format_RGB888).copy();
}

// The camera's own preview, when it covers the capped size: far cheaper
// than developing the raw data.
QImage embeddedPreview(LibRaw& raw, QSize target) {
    // A null image here is no error: it sends `loadRaw` on to `developed`. The format and size are
    // checked before the preview is unpacked.
    const auto& thumbnail = raw.imgdata.thumbnail;
    if (thumbnail.tformat != LIBRAW_THUMBNAIL_JPEG && thumbnail.tformat != LIBRAW_THUMBNAIL_BITMAP) return {};
    const int flip = raw.imgdata.sizes.flip;
    QSize size(thumbnail.twidth, thumbnail.theight);
    // Bit 4 is set in flips 5 and 6, the quarter turns, so the sides are swapped to compare the
    // upright size. A 1620x1080 preview with flip 6 counts as 1080x1620 and is too narrow for a
    // 1920x1080 target.
    if (flip & 4) size.transpose();
    if (size.width() < target.width() || size.height() < target.height()) return {};
    if (raw.unpack_thumb() != LIBRAW_SUCCESS) return {};
    int error = 0;
    std::unique_ptr<libraw_processed_image_t, decltype(&LibRaw::dcraw_clear_mem)> processed(
        raw.dcraw_make_mem_thumb(&error), LibRaw::dcraw_clear_mem);
    if (!processed || error != LIBRAW_SUCCESS) return {};
    QImage image;
    if (processed->type == LIBRAW_IMAGE_JPEG) {
        // The preview is a JPEG like any other: the shared reader, whole.
        const auto decoded =
            ImageFileReader::decode({static_cast<const std::uint8_t*>(processed->data), processed->data_size}, limits,
                                    ImageFileReader::Format::jpeg);
        if (!decoded.image) return {};
        // Opaque, so its premultiplied pixels are its straight ones.
        const Image& preview = *decoded.image;
        image = QImage(preview.pixels(), preview.width(), preview.height(), qsizetype(preview.bytesPerRow()),
                       QImage::Format_RGBA8888)
                    .copy();
    } else {
        image = rgbImage(*processed);
    }
    // The preview is stored unturned, so it is turned here, unlike the output of `developed`.
    return image.isNull() ? image : oriented(std::move(image), flip);
}

// The raw data developed with the camera's white balance, at half size when
// that still covers the capped size.
QImage developed(LibRaw& raw, QSize target) {
    // The parameters are set before `unpack` and `dcraw_process`, which work by them.
    auto& params = raw.imgdata.params;
    params.use_camera_wb = 1;
    // `rgbImage` accepts 8-bit samples only.
    params.output_bps = 8;
    // Both halves must reach the target: 6000x4000 halves to 3000x2000, which covers 1920x1080,
    // while 3000x2000 halves to 1500x1000 and is developed in full.
    params.half_size = raw.imgdata.sizes.width / 2 >= target.width() && raw.imgdata.sizes.height / 2 >= target.height();
    if (raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS) return {};
    int error = 0;
    std::unique_ptr<libraw_processed_image_t, decltype(&LibRaw::dcraw_clear_mem)> processed(
        raw.dcraw_make_mem_image(&error), LibRaw::dcraw_clear_mem);
    if (!processed || error != LIBRAW_SUCCESS) return {};
    // LibRaw has already turned the picture upright.
    return rgbImage(*processed);
}

RenderedPicture loadRaw(const std::filesystem::path& file) {
    auto raw = std::make_unique<LibRaw>();
    raw->imgdata.params.max_raw_memory_mb = allocationLimitMB;
    // Only the file's header and tables are read here, no picture data.
    if (raw->open_file(file.c_str()) != LIBRAW_SUCCESS) return failed({}, "The raw picture could not be read");
    const auto& sizes = raw->imgdata.sizes;
    QSize nominal(sizes.width, sizes.height);
    // The sizes are those before turning, so a quarter turn swaps them: 6000x4000 with flip 6 is
    // nominally 4000x6000.
    if (sizes.flip & 4) nominal.transpose();
    if (nominal.isEmpty()) return failed(nominal, "The raw picture is empty");
    // The sensor's sites are what is decoded, whatever the picture's size.
    if (isTooLarge(nominal) || isTooLarge(QSize(sizes.raw_width, sizes.raw_height))) return tooLargePicture(nominal);
    const QSize target = cappedSize(nominal);
    // Tried in order of cost; the raw data is unpacked only when there is no usable preview.
    QImage image = embeddedPreview(*raw, target);
    if (image.isNull()) image = developed(*raw, target);
    if (image.isNull()) return failed(nominal, "The raw picture could not be decoded");
    return finish(std::move(image), nominal);
}

RenderedPicture loadWithQt(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    const QSize nominal = reader.size();
    // A reader that cannot tell the size in advance is refused too, as the pixel limit could not
    // be checked before decoding.
    if (!nominal.isValid()) return failed(nominal, "The file is not a picture this program reads");
    if (isTooLarge(nominal)) return tooLargePicture(nominal);
    // Decoded straight at the capped size where the reader can.
    QImageReader::setAllocationLimit(allocationLimitMB);
    // Must be set before `read`, so that a reader able to scale while decoding need not build the
    // full picture.
    reader.setScaledSize(cappedSize(nominal));
    QImage image = reader.read();
    if (image.isNull()) return failed(nominal, "The picture could not be decoded: " + reader.errorString());
    return finish(std::move(image), nominal);
}

}  // namespace

RenderedPicture renderPicture(const std::filesystem::path& file) {
    // The overloads taking an error code report a missing or unreadable file through it instead of
    // throwing.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return failed({}, "The file could not be read");
    const auto bytes = std::filesystem::file_size(file, error);
    if (error) return failed({}, "The file could not be read");
    // Checked before a decoder opens the file. A file of exactly the limit passes, and the shift
    // by 20 turns bytes into MiB for the message.
    if (bytes > limits.maxFileBytes)
        return failed({}, "The file is larger than the " + QString::number(limits.maxFileBytes >> 20) +
                              " MiB a picture may have");
    // Only the extension decides here, not the content; an unlisted or absent extension goes to
    // Qt's readers.
    if (hasSuffix(file, {".pdf"})) return loadPdf(file);
    if (hasSuffix(file, {".heic", ".heif"})) return loadHeif(file);
    if (hasSuffix(file, {".dng", ".cr2", ".cr3", ".nef", ".arw", ".orf", ".rw2", ".raf"})) return loadRaw(file);
    return loadWithQt(file);
}

}  // namespace sorven::editors::pictures
