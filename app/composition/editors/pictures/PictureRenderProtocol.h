// What the picture renderer (a process of its own, under an address-space
// limit and a deadline) hands back to the image editor on its standard
// output: one text line, then for a picture its pixels. The line says
//   picture <nominal width> <height> <width> <height>
//   too-large <nominal width> <height>
//   failed <nominal width> <height> <reason>
// and a picture's pixels follow as rows of straight RGBA bytes, no padding.
// The reader trusts nothing of it: the line is bounded, and the picture's
// size must be the one the editor asks for (the nominal size capped to the
// stream's), so the bytes to read are known before any is read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorven::editors::pictures {

inline constexpr const char* helperName = "sorven-picture-render";
// A picture is rendered at its nominal size capped to the stream's, each
// side on its own.
inline constexpr int maxWidth = 1920;
inline constexpr int maxHeight = 1080;
// The line with its newline; a longer one is not a reply.
inline constexpr std::size_t maxLineBytes = 512;

struct Reply {
    enum class Kind { picture, tooLarge, failed };
    Kind kind = Kind::failed;
    int nominalWidth = 0;
    int nominalHeight = 0;
    // A picture's own size; zero otherwise.
    int width = 0;
    int height = 0;
    std::string reason;
};

// The line, newline included; a reason is cut to fit and kept on one line.
std::string encodeReply(const Reply& reply);
// A line without its newline; nothing when it is not a well-formed reply.
std::optional<Reply> decodeReply(std::string_view line);
// The bytes of pixels that follow a reply: for a picture of exactly the
// capped nominal size, its rows; nothing for a picture of any other size;
// zero for a refusal.
std::optional<std::size_t> pixelBytes(const Reply& reply);

}  // namespace sorven::editors::pictures
