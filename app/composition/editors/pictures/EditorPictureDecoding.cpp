/*
 * Turns the bytes of a picture into an image in two steps: the header gives the nominal size, then
 * the shared reader decodes within its limits and the size cap. Failures come back as a message in
 * the result, with `image` left empty.
 */
#include "app/composition/editors/pictures/EditorPictureDecoding.h"

#include <algorithm>

#include "app/composition/editors/pictures/PictureRenderProtocol.h"

namespace sorven::editors::pictures {

// A negative length becomes 0.
int cappedWidth(int width) { return std::clamp(width, 0, maxWidth); }
int cappedHeight(int height) { return std::clamp(height, 0, maxHeight); }

DecodedPicture decodeEditorPicture(std::span<const std::uint8_t> bytes) {
    DecodedPicture decoded;
    const auto header = ImageFileReader::readHeader(bytes);
    if (!header) {
        decoded.error = "The picture is damaged: its header cannot be read";
        return decoded;
    }
    // Stored before decoding, so a refusal further down still carries the nominal size.
    decoded.nominalWidth = header->width;
    decoded.nominalHeight = header->height;
    // Each side is capped by itself, so proportions can change: 4000x500 comes out as 1920x500.
    const Size<double> cap{double(maxWidth), double(maxHeight)};
    auto result = ImageFileReader::decode(bytes, ImageFileReader::Limits{}, std::nullopt, cap);
    if (!result.image) {
        // Separates a picture over the limits from one that cannot be read; the message differs
        // accordingly.
        decoded.tooLarge = result.failure == ImageFileReader::Failure::tooLarge;
        decoded.error =
            (decoded.tooLarge ? "The picture is too large: " : "The picture could not be read: ") + result.message;
        return decoded;
    }
    decoded.png = header->format == ImageFileReader::Format::png;
    decoded.image = std::move(result.image);
    return decoded;
}

}  // namespace sorven::editors::pictures
