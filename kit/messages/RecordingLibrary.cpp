/*
 * Builds the URL of a media file, reads the extension back from that URL, and carries the file
 * through the keyed coders. The public constructor derives filePathURL from path, while decode
 * fills the fields directly, so the extension of a decoded file follows the URL it was sent with,
 * not its path. The hash covers the same fields as the equality, so equal files hash alike.
 */
#include "kit/messages/RecordingLibrary.h"

#include <cstdio>

namespace sorven {

RecordingLibrary::File::File(std::string path, std::uint64_t size, std::chrono::system_clock::time_point creationDate)
    : path(std::move(path)), size(size), creationDate(creationDate) {
    // `this->` is needed: the parameter of the same name has been moved from.
    filePathURL = fileURL(this->path);
}

std::string RecordingLibrary::File::fileURL(std::string_view path) {
    std::string url = "file://";
    // Works byte by byte, so a multi-byte character gives several escapes: in UTF-8, "é" becomes
    // %C3%A9, and a space becomes %20.
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        const bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                                u == '-' || u == '.' || u == '_' || u == '~' || u == '/';
        if (unreserved) {
            url.push_back(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", u);
            url += escaped;
        }
    }
    return url;
}

std::string RecordingLibrary::File::pathExtension() const {
    std::string_view rest = filePathURL;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
        // Skip the authority: the path starts at the next slash.
        const auto slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // fileURL escapes "?" and "#" in a path, so a bare one here starts a query or fragment. It is
    // cut first, since a dot or slash inside it would be mistaken for part of the name. For
    // /a/take.1.mp4?v=2.0 the result is mp4.
    if (const auto end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    const auto slash = rest.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

void RecordingLibrary::File::encode(KeyedEncoder& encoder) const {
    encoder.encode("path", path);
    encoder.encode("filePathURL", filePathURL);
    encoder.encode("size", size);
    encoder.encode("creationDate", creationDate);
}

RecordingLibrary::File RecordingLibrary::File::decode(const KeyedDecoder& decoder) {
    File file;
    file.path = decoder.decode<std::string>("path");
    file.filePathURL = decoder.decode<std::string>("filePathURL");
    file.size = decoder.decode<std::uint64_t>("size");
    file.creationDate = decoder.decode<std::chrono::system_clock::time_point>("creationDate");
    return file;
}

}  // namespace sorven

std::size_t std::hash<sorven::RecordingLibrary::File>::operator()(
    const sorven::RecordingLibrary::File& file) const noexcept {
    std::size_t seed = 0;
    // Mixing the shifted seed into each step makes the order of the fields count, so exchanging
    // path and URL generally changes the hash.
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string>{}(file.path));
    mix(std::hash<std::string>{}(file.filePathURL));
    mix(std::hash<std::uint64_t>{}(file.size));
    mix(std::hash<std::int64_t>{}(file.creationDate.time_since_epoch().count()));
    return seed;
}
