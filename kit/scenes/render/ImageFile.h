// Picture files (PNG, JPEG) decoded into premultiplied images, bounded: the
// file's size and the picture's size, read from its header, are checked
// before anything is decoded, since scene packs bring pictures from the
// network. A refusal or a damaged file is logged and gives nothing.
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "kit/media/Image.h"

namespace sorven {

class ImageFile {
public:
    struct Limits {
        std::size_t maxFileBytes = std::size_t{64} << 20;
        std::size_t maxPixels = std::size_t{7680} * 4320;
    };

    enum class Failure { unreadable, tooLarge, unknownFormat, damaged };

    struct Header {
        enum class Format { png, jpeg } format;
        int width = 0;
        int height = 0;
    };

    struct Result {
        std::optional<Image> image;
        std::optional<Failure> failure;
        std::string message;
    };

    // The format and size from the first bytes; nothing when neither
    // format's header can be read.
    static std::optional<Header> readHeader(std::span<const std::uint8_t> bytes);

    static Result decode(std::span<const std::uint8_t> bytes, const Limits& limits);
    static Result read(const std::filesystem::path& file, const Limits& limits);
    static Result read(const std::filesystem::path& file) { return read(file, Limits{}); }
};

}  // namespace sorven
