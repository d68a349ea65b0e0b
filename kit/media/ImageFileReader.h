// Picture files (PNG, JPEG) decoded into premultiplied images, bounded: the
// file's size and the picture's size, read from its header, are checked
// against the caller's limits before anything is decoded, since pictures
// come from scene packs, the network and the user's folders. A refusal or a
// damaged file gives nothing and says why; the reader logs nothing, so each
// caller decides what a refusal is worth. Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "kit/media/Image.h"

namespace sorven {

class ImageFileReader {
public:
    // Sides beyond Image::maxDimension are refused whatever the limits.
    struct Limits {
        std::size_t maxFileBytes = std::size_t{64} << 20;
        std::size_t maxPixels = std::size_t{7680} * 4320;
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
    // unknownFormat.
    static Result decode(std::span<const std::uint8_t> bytes, const Limits& limits,
                         std::optional<Format> only = std::nullopt);
    static Result read(const std::filesystem::path& file, const Limits& limits,
                       std::optional<Format> only = std::nullopt);
    static Result read(const std::filesystem::path& file) { return read(file, Limits{}); }
};

}  // namespace sorven
