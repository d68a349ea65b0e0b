#include "kit/media/ImageFileReader.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// After jpeglib.h, which it builds on.
#include <jerror.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kit/platform/RegularFile.h"

namespace sorven {
namespace {

using Failure = ImageFileReader::Failure;
using Result = ImageFileReader::Result;

constexpr std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool isPNG(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && std::equal(bytes.begin(), bytes.begin() + 8, pngSignature);
}
bool isJPEG(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

Result failed(Failure failure, std::string message) { return {std::nullopt, failure, std::move(message)}; }

Result tooLarge(std::uint64_t width, std::uint64_t height) {
    return failed(Failure::tooLarge,
                  "picture of " + std::to_string(width) + "x" + std::to_string(height) + " pixels is beyond the limit");
}

// The picture's cost is its number of pixels; its sides matter only when it
// is kept whole, in an Image. A picture asked for smaller is read row by
// row into the smaller one, so a long thin strip costs what its pixels do.
std::optional<Result> beyondLimits(std::uint64_t width, std::uint64_t height, const ImageFileReader::Limits& limits,
                                   bool whole) {
    const std::uint64_t side = Image::maxDimension;
    const bool sidesFit = !whole || (width <= side && height <= side);
    if (width != 0 && height != 0 && sidesFit && width * height <= limits.maxPixels) return std::nullopt;
    return tooLarge(width, height);
}

struct Extent {
    int width = 0;
    int height = 0;
    bool operator==(const Extent&) const = default;
};

bool fitsImage(Extent size) { return size.width <= Image::maxDimension && size.height <= Image::maxDimension; }

// The size pixelRepresentation(maxSize) gives a picture of `own` size.
Extent fitted(Extent own, const std::optional<Size<double>>& maxSize) {
    if (!maxSize) return own;
    const auto side = [](double maximum, int length) {
        if (std::isnan(maximum) || maximum < 1) return 1;
        return maximum >= length ? length : static_cast<int>(maximum);
    };
    return {side(maxSize->width, own.width), side(maxSize->height, own.height)};
}

void premultiply(std::uint8_t* row, int width) {
    for (int x = 0; x < width; ++x, row += 4) {
        const unsigned alpha = row[3];
        if (alpha == 255) continue;
        for (int c = 0; c < 3; ++c) row[c] = static_cast<std::uint8_t>((row[c] * alpha + 127) / 255);
    }
}

// The picture a decoder delivers row by row, top to bottom. Each row is
// either kept as it is or, with factors above 1, averaged into blocks of
// factorX by factorY pixels (blocks at the right and bottom edges average
// what they cover). Memory grows with the rows taken, so a picture that
// stops short never costs its announced size.
class PictureBuilder {
public:
    PictureBuilder(Extent source, int factorX, int factorY)
        : source_(source),
          factorX_(factorX),
          factorY_(factorY),
          size_{(source.width + factorX - 1) / factorX, (source.height + factorY - 1) / factorY},
          rowBytes_(static_cast<std::size_t>(size_.width) * Image::bytesPerPixel) {
        if (reducing()) {
            scratch_.resize(static_cast<std::size_t>(source.width) * Image::bytesPerPixel);
            sums_.assign(static_cast<std::size_t>(size_.width) * Image::bytesPerPixel, 0);
        }
    }

    // Where the next row goes: source width premultiplied RGBA pixels. Null
    // when there is no memory for it.
    std::uint8_t* nextRow() { return reducing() ? scratch_.data() : outputRow(taken_); }

    // Takes the row written at nextRow(); false when there is no memory.
    bool commitRow() {
        ++taken_;
        if (!reducing()) {
            made_ = taken_;
            return true;
        }
        accumulate();
        ++rowsInBlock_;
        if (rowsInBlock_ < factorY_ && taken_ < source_.height) return true;
        return flushBlockRow();
    }

    // The picture, once every row was taken.
    std::optional<Image> finish() {
        if (taken_ != source_.height || made_ != size_.height) return std::nullopt;
        const std::size_t bytes = rowBytes_ * static_cast<std::size_t>(size_.height);
        if (auto* shrunk = static_cast<std::uint8_t*>(std::realloc(pixels_, bytes))) pixels_ = shrunk;
        std::shared_ptr<std::uint8_t[]> owned(pixels_, [](std::uint8_t* p) { std::free(p); });
        pixels_ = nullptr;
        return Image::adopting(size_.width, size_.height, std::move(owned));
    }

    Extent size() const { return size_; }

    ~PictureBuilder() { std::free(pixels_); }
    PictureBuilder(const PictureBuilder&) = delete;
    PictureBuilder& operator=(const PictureBuilder&) = delete;

private:
    bool reducing() const { return factorX_ > 1 || factorY_ > 1; }

    std::uint8_t* outputRow(int y) {
        if (y >= capacityRows_) {
            // Doubling keeps the copies few; a large block is moved by the
            // kernel, not copied.
            const int floor = std::max(8, static_cast<int>((std::size_t{256} << 10) / rowBytes_));
            const int rows = std::min(size_.height, std::max({y + 1, capacityRows_ * 2, floor}));
            auto* grown = static_cast<std::uint8_t*>(std::realloc(pixels_, rowBytes_ * static_cast<std::size_t>(rows)));
            if (!grown) return nullptr;
            pixels_ = grown;
            capacityRows_ = rows;
        }
        return pixels_ + static_cast<std::size_t>(y) * rowBytes_;
    }

    void accumulate() {
        const std::uint8_t* p = scratch_.data();
        std::uint64_t* sum = sums_.data();
        for (int x = 0; x < source_.width; sum += 4) {
            const int end = std::min(source_.width, x + factorX_);
            for (; x < end; ++x, p += 4)
                for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
    }

    bool flushBlockRow() {
        std::uint8_t* out = outputRow(made_);
        if (!out) return false;
        for (int block = 0; block < size_.width; ++block) {
            const int columns = std::min(factorX_, source_.width - block * factorX_);
            const std::uint64_t count = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rowsInBlock_);
            for (int c = 0; c < 4; ++c) {
                auto& sum = sums_[static_cast<std::size_t>(block) * 4 + c];
                out[block * 4 + c] = static_cast<std::uint8_t>((sum + count / 2) / count);
                sum = 0;
            }
        }
        rowsInBlock_ = 0;
        ++made_;
        return true;
    }

    const Extent source_;
    const int factorX_;
    const int factorY_;
    const Extent size_;
    const std::size_t rowBytes_;
    std::uint8_t* pixels_ = nullptr;  // malloc'd: grown by realloc
    int capacityRows_ = 0;
    int taken_ = 0;  // source rows
    int made_ = 0;   // rows of the reduced picture
    int rowsInBlock_ = 0;
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint64_t> sums_;
};

// The whole factor that reduces `own` to no less than `target`.
int factorFor(int own, int target) { return std::max(1, own / std::max(1, target)); }

// The builder's picture brought to exactly `target`.
Result finished(PictureBuilder& builder, Extent target) {
    auto image = builder.finish();
    if (!image) return failed(Failure::damaged, "no memory for the picture");
    if (builder.size() == target) return {std::move(image), std::nullopt, {}};
    auto reduced =
        image->pixelRepresentation(Size<double>{static_cast<double>(target.width), static_cast<double>(target.height)});
    if (!reduced) return failed(Failure::damaged, "no memory for the picture");
    return {std::move(reduced), std::nullopt, {}};
}

// --- JPEG ---------------------------------------------------------------
//
// libjpeg reports errors by a long jump; nothing with a destructor lives
// between the jump buffer and the calls that may jump.
struct JpegJob {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool created = false;

    ~JpegJob() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

[[noreturn]] void jpegFailed(j_common_ptr info) {
    auto* job = static_cast<JpegJob*>(info->client_data);
    info->err->format_message(info, job->message);
    std::longjmp(job->jump, 1);
}

// libjpeg carries on past damage, making up what is missing (grey or
// repeated rows) and only warning. A warning that stands for lost picture
// data ends the decoding as an error would.
void jpegMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    switch (info->err->msg_code) {
        case JWRN_JPEG_EOF:           // the file ends early
        case JWRN_HIT_MARKER:         // the compressed data ends early
        case JWRN_HUFF_BAD_CODE:      // corrupt compressed data
        case JWRN_ARITH_BAD_CODE:     // corrupt compressed data
        case JWRN_MUST_RESYNC:        // a lost restart marker: rows skipped
        case JWRN_BOGUS_PROGRESSION:  // a scan refines data never sent
        case JWRN_NOT_SEQUENTIAL: jpegFailed(info);
        default: return;  // bytes between segments, a colour profile we do not use
    }
}

bool jpegBegin(JpegJob& job, const std::uint8_t* bytes, std::size_t size, std::size_t maxDecoderBytes) {
    job.info.err = jpeg_std_error(&job.errors);
    job.errors.error_exit = jpegFailed;
    job.errors.emit_message = jpegMessage;
    job.info.client_data = &job;
    if (setjmp(job.jump)) return false;
    jpeg_create_decompress(&job.info);
    job.created = true;
    // Past this the decoder asks for backing store, which this build has
    // not, and fails: the last guard should the estimate below miss a buffer.
    job.info.mem->max_memory_to_use = static_cast<long>(std::min<std::size_t>(maxDecoderBytes, LONG_MAX));
    jpeg_mem_src(&job.info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&job.info, TRUE);
    return true;
}

// The coefficients a decoder keeps for the whole picture: every block of
// every component at 2 bytes a coefficient, for a file in several scans
// (progressive, or components in scans of their own). A single-scan file
// needs a few rows of blocks only.
std::uint64_t jpegCoefficientBytes(const jpeg_decompress_struct& info) {
    const bool singleScan = !info.progressive_mode && info.comps_in_scan == info.num_components;
    if (singleScan) return 0;
    std::uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const auto& component = info.comp_info[c];
        bytes += std::uint64_t{component.width_in_blocks} * component.height_in_blocks * DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
}

// Picks the smallest of the decoder's scales (eighths) that still gives at
// least `target`, and starts; a progressive file is read whole here.
bool jpegStart(JpegJob& job, Extent target) {
    if (setjmp(job.jump)) return false;
    job.info.out_color_space = JCS_EXT_RGBA;  // opaque, so premultiplied as it is
    job.info.scale_denom = 8;
    for (job.info.scale_num = 1; job.info.scale_num < 8; ++job.info.scale_num) {
        jpeg_calc_output_dimensions(&job.info);
        if (job.info.output_width >= static_cast<JDIMENSION>(target.width) &&
            job.info.output_height >= static_cast<JDIMENSION>(target.height))
            break;
    }
    jpeg_start_decompress(&job.info);
    return true;
}

// False after an error or a lost-data warning (job.message says which);
// `outOfMemory` when the picture could not grow.
bool jpegRows(JpegJob& job, PictureBuilder& builder, bool& outOfMemory) {
    if (setjmp(job.jump)) return false;
    while (job.info.output_scanline < job.info.output_height) {
        JSAMPROW row = builder.nextRow();
        if (!row) {
            outOfMemory = true;
            return true;
        }
        if (jpeg_read_scanlines(&job.info, &row, 1) != 1) {
            std::snprintf(job.message, sizeof job.message, "the decoder delivered no row");
            return false;
        }
        if (!builder.commitRow()) {
            outOfMemory = true;
            return true;
        }
    }
    // Reads on to the end marker: a file cut after its last row is cut all the same.
    jpeg_finish_decompress(&job.info);
    return true;
}

Result decodeJPEG(std::span<const std::uint8_t> bytes, const ImageFileReader::Limits& limits,
                  const std::optional<Size<double>>& maxSize) {
    JpegJob job;
    if (!jpegBegin(job, bytes.data(), bytes.size(), limits.maxDecoderBytes))
        return failed(Failure::damaged, std::string("damaged JPEG: ") + job.message);
    if (auto refusal = beyondLimits(job.info.image_width, job.info.image_height, limits, !maxSize)) return *refusal;
    if (const auto coefficients = jpegCoefficientBytes(job.info); coefficients > limits.maxDecoderBytes)
        return failed(Failure::tooLarge, "JPEG of " + std::to_string(job.info.image_width) + "x" +
                                             std::to_string(job.info.image_height) + " pixels in " +
                                             std::to_string(coefficients >> 20) +
                                             " MiB of coefficients is beyond the limit");
    const Extent target =
        fitted({static_cast<int>(job.info.image_width), static_cast<int>(job.info.image_height)}, maxSize);
    if (!jpegStart(job, target)) return failed(Failure::damaged, std::string("damaged JPEG: ") + job.message);
    const Extent scaled{static_cast<int>(job.info.output_width), static_cast<int>(job.info.output_height)};
    PictureBuilder builder(scaled, factorFor(scaled.width, target.width), factorFor(scaled.height, target.height));
    if (!fitsImage(builder.size())) return tooLarge(job.info.image_width, job.info.image_height);
    bool outOfMemory = false;
    if (!jpegRows(job, builder, outOfMemory))
        return failed(Failure::damaged, std::string("damaged JPEG: ") + job.message);
    if (outOfMemory) return failed(Failure::damaged, "no memory for the picture");
    return finished(builder, target);
}

// --- PNG ----------------------------------------------------------------
//
// The same care as for JPEG: libpng jumps out of its calls on an error.
struct PngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
    char message[256] = {};

    explicit PngJob(std::span<const std::uint8_t> data) : bytes(data) {}
    ~PngJob() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

[[noreturn]] void pngFailed(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}
// Warnings concern ancillary chunks (text, colour profile) or data after
// the picture; lost picture data is an error.
void pngWarned(png_structp, png_const_charp) {}

void pngReadBytes(png_structp png, png_bytep out, std::size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (length > job->bytes.size() - job->offset) png_error(png, "the file ends early");
    std::memcpy(out, job->bytes.data() + job->offset, length);
    job->offset += length;
}

bool pngBegin(PngJob& job) {
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, pngFailed, pngWarned);
    if (!job.png) return false;
    job.info = png_create_info_struct(job.png);
    if (!job.info) return false;
    png_set_read_fn(job.png, &job, pngReadBytes);
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_read_info(job.png, job.info);
    return true;
}

// Straight RGBA at 8 bits whatever the file holds; the number of passes.
bool pngConvert(PngJob& job, int& passes) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    const int colorType = png_get_color_type(job.png, job.info);
    png_set_expand(job.png);  // palettes, grey below 8 bits, transparency chunks
    png_set_scale_16(job.png);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(job.png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(job.png, job.info, PNG_INFO_tRNS))
        png_set_add_alpha(job.png, 0xFF, PNG_FILLER_AFTER);
    if (double gamma = 0; png_get_gAMA(job.png, job.info, &gamma)) png_set_gamma(job.png, PNG_DEFAULT_sRGB, gamma);
    passes = png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    return true;
}

bool pngRows(PngJob& job, PictureBuilder& builder, int width, int height, bool& outOfMemory) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    for (int y = 0; y < height; ++y) {
        png_bytep row = builder.nextRow();
        if (!row) {
            outOfMemory = true;
            return true;
        }
        png_read_row(job.png, row, nullptr);
        premultiply(row, width);
        if (!builder.commitRow()) {
            outOfMemory = true;
            return true;
        }
    }
    // The rest of the compressed data and its checksum, up to the end chunk.
    png_read_end(job.png, nullptr);
    return true;
}

// An interlaced picture arrives in passes over the whole picture; one pass
// through a single scratch row checks all of it before any picture exists.
bool pngCheckAllPasses(PngJob& job, std::uint8_t* scratch, int height, int passes) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) png_read_row(job.png, scratch, nullptr);
    png_read_end(job.png, nullptr);
    return true;
}

bool pngWhole(PngJob& job, png_bytepp rows) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_read_image(job.png, rows);
    png_read_end(job.png, nullptr);
    return true;
}

Result pngDamaged(const PngJob& job) {
    return failed(Failure::damaged, std::string("damaged PNG: ") + (job.message[0] ? job.message : "no memory"));
}

Result decodeInterlacedPNG(std::span<const std::uint8_t> bytes, Extent own, Extent target) {
    // Held whole before it is reduced.
    if (!fitsImage(own)) return tooLarge(own.width, own.height);
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(own.width) * Image::bytesPerPixel);
    int passes = 0;
    {
        PngJob check(bytes);
        if (!pngBegin(check) || !pngConvert(check, passes) ||
            !pngCheckAllPasses(check, scratch.data(), own.height, passes))
            return pngDamaged(check);
    }
    PngJob job(bytes);
    if (!pngBegin(job) || !pngConvert(job, passes)) return pngDamaged(job);
    auto image = Image::create(own.width, own.height);
    if (!image) return failed(Failure::damaged, "no memory for the picture");
    std::vector<png_bytep> rows(static_cast<std::size_t>(own.height));
    for (int y = 0; y < own.height; ++y)
        rows[static_cast<std::size_t>(y)] = image->mutablePixels() + static_cast<std::size_t>(y) * image->bytesPerRow();
    if (!pngWhole(job, rows.data())) return pngDamaged(job);
    for (auto* row : rows) premultiply(row, own.width);
    if (own == target) return {std::move(image), std::nullopt, {}};
    auto reduced =
        image->pixelRepresentation(Size<double>{static_cast<double>(target.width), static_cast<double>(target.height)});
    if (!reduced) return failed(Failure::damaged, "no memory for the picture");
    return {std::move(reduced), std::nullopt, {}};
}

Result decodePNG(std::span<const std::uint8_t> bytes, const ImageFileReader::Limits& limits,
                 const std::optional<Size<double>>& maxSize) {
    PngJob job(bytes);
    if (!pngBegin(job)) return pngDamaged(job);
    const auto width = png_get_image_width(job.png, job.info), height = png_get_image_height(job.png, job.info);
    if (auto refusal = beyondLimits(width, height, limits, !maxSize)) return *refusal;
    const Extent own{static_cast<int>(width), static_cast<int>(height)};
    const Extent target = fitted(own, maxSize);
    int passes = 0;
    if (!pngConvert(job, passes)) return pngDamaged(job);
    if (png_get_rowbytes(job.png, job.info) != static_cast<std::size_t>(own.width) * Image::bytesPerPixel)
        return failed(Failure::damaged, "damaged PNG: unexpected row size");
    if (passes > 1) return decodeInterlacedPNG(bytes, own, target);
    PictureBuilder builder(own, factorFor(own.width, target.width), factorFor(own.height, target.height));
    if (!fitsImage(builder.size())) return tooLarge(width, height);
    bool outOfMemory = false;
    if (!pngRows(job, builder, own.width, own.height, outOfMemory)) return pngDamaged(job);
    if (outOfMemory) return failed(Failure::damaged, "no memory for the picture");
    return finished(builder, target);
}

}  // namespace

std::optional<ImageFileReader::Format> ImageFileReader::formatOf(std::span<const std::uint8_t> bytes) {
    if (isPNG(bytes)) return Format::png;
    if (isJPEG(bytes)) return Format::jpeg;
    return std::nullopt;
}

std::optional<ImageFileReader::Header> ImageFileReader::readHeader(std::span<const std::uint8_t> bytes) {
    if (isPNG(bytes)) {
        PngJob job(bytes);
        if (!pngBegin(job)) return std::nullopt;
        const auto width = png_get_image_width(job.png, job.info), height = png_get_image_height(job.png, job.info);
        return Header{Format::png, static_cast<int>(std::min<png_uint_32>(width, INT32_MAX)),
                      static_cast<int>(std::min<png_uint_32>(height, INT32_MAX))};
    }
    if (isJPEG(bytes)) {
        JpegJob job;
        if (!jpegBegin(job, bytes.data(), bytes.size(), Limits{}.maxDecoderBytes)) return std::nullopt;
        return Header{Format::jpeg, static_cast<int>(job.info.image_width), static_cast<int>(job.info.image_height)};
    }
    return std::nullopt;
}

ImageFileReader::Result ImageFileReader::decode(std::span<const std::uint8_t> bytes, const Limits& limits,
                                                std::optional<Format> only, std::optional<Size<double>> maxSize) {
    if (bytes.size() > limits.maxFileBytes) return failed(Failure::tooLarge, "file beyond the size limit");
    const auto format = formatOf(bytes);
    if (!format) return failed(Failure::unknownFormat, bytes.empty() ? "empty file" : "neither PNG nor JPEG");
    if (only && *only != *format)
        return failed(Failure::unknownFormat, *only == Format::png ? "not a PNG" : "not a JPEG");
    return *format == Format::png ? decodePNG(bytes, limits, maxSize) : decodeJPEG(bytes, limits, maxSize);
}

ImageFileReader::Result ImageFileReader::read(const std::filesystem::path& file, const Limits& limits,
                                              std::optional<Format> only, std::optional<Size<double>> maxSize) {
    RegularFileFailure failure;
    const auto bytes = readRegularFile(file, limits.maxFileBytes, failure);
    if (!bytes) {
        if (failure.code == EFBIG) return failed(Failure::tooLarge, file.string() + ": file beyond the size limit");
        return failed(Failure::unreadable, file.string() + ": " + failure.reason);
    }
    auto result = decode({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, limits, only, maxSize);
    if (!result.image) result.message = file.string() + ": " + result.message;
    return result;
}

}  // namespace sorven
