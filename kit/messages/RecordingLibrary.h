// A listing of media-library files. File is also the row type of the media
// library on disk and of the library screen, which use its kind tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/messages/KeyedDecoder.h"
#include "kit/messages/KeyedEncoder.h"
#include "kit/messages/SorvenMessageType.h"

namespace sorven {

struct RecordingLibrary {
    static constexpr SorvenMessageType sorvenMessageType = SorvenMessageType::recordingLibrary;

    struct File {
        std::string path;
        // The "file://" URL of `path`, percent-encoded; kept and sent as is,
        // never rebuilt from `path` when read.
        std::string filePathURL;
        std::uint64_t size = 0;
        std::chrono::system_clock::time_point creationDate;

        File(std::string path, std::uint64_t size, std::chrono::system_clock::time_point creationDate);

        // The URL of a local path: "file://" + the path with every byte but
        // unreserved characters and "/" percent-encoded.
        static std::string fileURL(std::string_view path);

        // Case-sensitive tests of the URL's path extension; they never touch
        // the file system.
        bool isTimeline() const { return pathExtension() == "sorven"; }
        bool isClip() const { return pathExtension() == "mp4"; }
        bool isImage() const { return pathExtension() == "png"; }
        std::string pathExtension() const;

        void encode(KeyedEncoder& encoder) const;
        static File decode(const KeyedDecoder& decoder);

        friend bool operator==(const File&, const File&) = default;

    private:
        File() = default;
    };

    std::vector<File> files;

    explicit RecordingLibrary(std::vector<File> files) : files(std::move(files)) {}

    void encode(KeyedEncoder& encoder) const { encoder.encode("files", files); }
    static RecordingLibrary decode(const KeyedDecoder& decoder) {
        return RecordingLibrary(decoder.decode<std::vector<File>>("files"));
    }

    friend bool operator==(const RecordingLibrary&, const RecordingLibrary&) = default;
};

}  // namespace sorven

template <>
struct std::hash<sorven::RecordingLibrary::File> {
    std::size_t operator()(const sorven::RecordingLibrary::File& file) const noexcept;
};
