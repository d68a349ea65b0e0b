// The image editor's picture input: any bytes as the editor reads a PNG or
// JPEG in its own process, and the same bytes as the reply of its renderer
// process. A picture comes out at its nominal size capped to the stream's,
// within the limits of every outside picture, or is refused with a reason;
// a reply is refused or names exactly how many pixel bytes follow it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "FuzzCheck.h"
#include "app/composition/editors/pictures/EditorPictureDecoding.h"
#include "app/composition/editors/pictures/PictureRenderProtocol.h"

using namespace sorven;
using namespace sorven::editors::pictures;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = decodeEditorPicture(std::span<const std::uint8_t>(data, size));
    FUZZ_CHECK(decoded.image.has_value() == decoded.error.empty());
    FUZZ_CHECK(!(decoded.image && decoded.tooLarge));
    if (decoded.image) {
        FUZZ_CHECK(decoded.image->width() == cappedWidth(decoded.nominalWidth));
        FUZZ_CHECK(decoded.image->height() == cappedHeight(decoded.nominalHeight));
        FUZZ_CHECK(static_cast<std::uint64_t>(decoded.nominalWidth) *
                       static_cast<std::uint64_t>(decoded.nominalHeight) <=
                   ImageFileReader::Limits{}.maxPixels);
    }

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return 0;
    const auto reply = decodeReply(text.substr(0, end));
    if (!reply) return 0;
    if (const auto bytes = pixelBytes(*reply)) {
        FUZZ_CHECK(*bytes <= std::size_t{maxWidth} * maxHeight * 4);
        FUZZ_CHECK((*bytes == 0) == (reply->kind != Reply::Kind::picture));
    }
    // What the renderer writes of a reply reads back as that reply.
    const std::string line = encodeReply(*reply);
    FUZZ_CHECK(line.size() <= maxLineBytes && line.back() == '\n');
    const auto again = decodeReply(std::string_view(line).substr(0, line.size() - 1));
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->kind == reply->kind && again->nominalWidth == reply->nominalWidth &&
               again->nominalHeight == reply->nominalHeight && again->width == reply->width &&
               again->height == reply->height);
    if (reply->reason.find('\r') == std::string::npos) FUZZ_CHECK(again->reason == reply->reason);
    return 0;
}
