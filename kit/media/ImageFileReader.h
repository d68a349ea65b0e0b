// Picture files (PNG, JPEG) decoded into premultiplied images, bounded: the
// file's size and the picture's size, read from its header, are checked
// against the caller's limits before anything is decoded, since pictures
// come from scene packs, the network and the user's folders. A refusal or a
// damaged file gives nothing and says why; the reader logs nothing, so each
// caller decides what a refusal is worth. Stateless; any thread.
//
// Damaged means any loss of picture data: a file cut short (also inside its
// last rows or before its end marker), a corrupt code in the compressed
// data, a PNG checksum that does not match. The decoders' own patching
// (grey or repeated rows) is never handed out. What costs no pixel is
// accepted: bytes between JPEG segments, a bad colour profile we do not use.
//
// The picture's memory grows with the rows actually decoded, so a small
// file that announces a large picture and stops short is refused having
// cost only what it delivered. A caller that shows the picture smaller
// asks for at most that size (`maxSize`) and the picture is decoded reduced:
// JPEG through the decoder's own scaling, PNG row by row into the smaller
// picture, never held in full (an interlaced PNG, which cannot be read in
// rows, is checked whole first and then decoded in full and reduced).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "kit/core/Size.h"
#include "kit/media/Image.h"

namespace sorven {

class ImageFileReader {
public:
    // A picture is bounded by its number of pixels, not by its sides: a
    // long thin strip asked for smaller is accepted, and sides beyond
    // Image::maxDimension are refused only where the picture would be held
    // at that size. The defaults are the bounds of every picture that comes from outside
    // the program (scene packs, projects, the library, the command line):
    // an 8K UHD frame, the largest output there is, in a file of 64 MiB.
    // The decoder's own working memory is bounded too: a progressive JPEG
    // holds every coefficient of the picture until its last scan, several
    // bytes a pixel whatever size it is asked for.
    struct Limits {
        std::size_t maxFileBytes = std::size_t{64} << 20;
        std::size_t maxPixels = std::size_t{7680} * 4320;
        std::size_t maxDecoderBytes = std::size_t{256} << 20;
    };

    enum class Failure { unreadable, tooLarge, unknownFormat, damaged };
    enum class Format { png, jpeg };

    struct Header {
        Format format = Format::png;
        int width = 0;
        int height = 0;
    };

    struct Result {
        std::optional<Image> image;
        std::optional<Failure> failure;
        std::string message;
    };

    // The format by its signature alone; nothing for neither.
    static std::optional<Format> formatOf(std::span<const std::uint8_t> bytes);
    // The format and size from the first bytes; nothing when neither
    // format's header can be read.
    static std::optional<Header> readHeader(std::span<const std::uint8_t> bytes);

    // `only` restricts the formats accepted to one; any other is refused as
    // unknownFormat. With `maxSize` the picture comes out as
    // Image::pixelRepresentation(maxSize) of the full picture would: each
    // side the smaller of the maximum (at least 1) and its own, scaled
    // independently. The limits apply to the picture the file announces.
    static Result decode(std::span<const std::uint8_t> bytes, const Limits& limits,
                         std::optional<Format> only = std::nullopt, std::optional<Size<double>> maxSize = std::nullopt);
    // Only a regular file is read: a pipe or device in its place is refused
    // as unreadable without blocking.
    static Result read(const std::filesystem::path& file, const Limits& limits,
                       std::optional<Format> only = std::nullopt, std::optional<Size<double>> maxSize = std::nullopt);
    static Result read(const std::filesystem::path& file) { return read(file, Limits{}); }
};

}  // namespace sorven
