/*
 * Writes and parses the one-line reply that passes between the renderer and the editor, and works
 * out how many pixel bytes follow it. `encodeReply` and `decodeReply` share `kindName`, so the
 * words on both sides cannot drift apart. A reader parses the line first and then asks
 * `pixelBytes`, which also checks the announced size against the cap.
 */
#include "app/composition/editors/pictures/PictureRenderProtocol.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace sorven::editors::pictures {

namespace {

// The return after the switch covers a value outside the enumeration.
constexpr std::string_view kindName(Reply::Kind kind) {
    switch (kind) {
        case Reply::Kind::picture: return "picture";
        case Reply::Kind::tooLarge: return "too-large";
        case Reply::Kind::failed: return "failed";
    }
    return "failed";
}

// The next space-separated word of `rest`, taken from it.
std::string_view word(std::string_view& rest) {
    // Without a space the whole rest is the word and `rest` becomes empty. Two spaces in a row
    // yield an empty word, which `number` refuses.
    const auto end = rest.find(' ');
    const auto taken = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return taken;
}

std::optional<int> number(std::string_view text) {
    int value = 0;
    // Nine digits at most, so the largest value, 999999999, fits an `int`.
    if (text.empty() || text.size() > 9) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole word has to be a number: "12a" stops early and is refused, and so is "-5".
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

// A 4000x500 picture gives "picture 4000 500 1920 500" and a newline. The reason is written for
// `failed` alone.
std::string encodeReply(const Reply& reply) {
    std::string line(kindName(reply.kind));
    line += ' ' + std::to_string(reply.nominalWidth) + ' ' + std::to_string(reply.nominalHeight);
    if (reply.kind == Reply::Kind::picture)
        line += ' ' + std::to_string(reply.width) + ' ' + std::to_string(reply.height);
    if (reply.kind == Reply::Kind::failed) {
        line += ' ';
        for (const char c : reply.reason) {
            // Keeps one byte for the newline: the text stops at 511 bytes, the longest line
            // `decodeReply` accepts.
            if (line.size() + 1 >= maxLineBytes) break;
            // A line break inside the reason would end the reply early for the reader.
            line += c == '\n' || c == '\r' ? ' ' : c;
        }
    }
    return line + '\n';
}

std::optional<Reply> decodeReply(std::string_view line) {
    if (line.size() >= maxLineBytes) return std::nullopt;
    Reply reply;
    const auto kind = word(line);
    if (kind == kindName(Reply::Kind::picture))
        reply.kind = Reply::Kind::picture;
    else if (kind == kindName(Reply::Kind::tooLarge))
        reply.kind = Reply::Kind::tooLarge;
    else if (kind == kindName(Reply::Kind::failed))
        reply.kind = Reply::Kind::failed;
    else
        return std::nullopt;
    // The two declarators are evaluated left to right, and each `word` call consumes its part of
    // the line, so their order is the order of the fields.
    const auto nominalWidth = number(word(line)), nominalHeight = number(word(line));
    if (!nominalWidth || !nominalHeight) return std::nullopt;
    reply.nominalWidth = *nominalWidth;
    reply.nominalHeight = *nominalHeight;
    switch (reply.kind) {
        case Reply::Kind::picture: {
            const auto width = number(word(line)), height = number(word(line));
            // Text left over after the last field makes the reply malformed.
            if (!width || !height || !line.empty()) return std::nullopt;
            reply.width = *width;
            reply.height = *height;
            break;
        }
        case Reply::Kind::tooLarge:
            if (!line.empty()) return std::nullopt;
            break;
        // The reason is the whole remainder, spaces included, and may be empty.
        case Reply::Kind::failed: reply.reason = std::string(line); break;
    }
    return reply;
}

// Zero and nothing differ: zero means a valid reply without pixels, nothing means a picture reply
// to reject. A nominal 4000x500 must announce 1920x500, which gives 3840000 bytes.
std::optional<std::size_t> pixelBytes(const Reply& reply) {
    if (reply.kind != Reply::Kind::picture) return std::size_t{0};
    if (reply.nominalWidth <= 0 || reply.nominalHeight <= 0) return std::nullopt;
    if (reply.width != std::min(reply.nominalWidth, maxWidth) ||
        reply.height != std::min(reply.nominalHeight, maxHeight))
        return std::nullopt;
    // Widened before multiplying; the check above bounds the result to 1920 x 1080 x 4 = 8294400
    // bytes.
    return std::size_t(reply.width) * std::size_t(reply.height) * 4;
}

}  // namespace sorven::editors::pictures
