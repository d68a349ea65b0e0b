// What a movie writer makes: the container and the settings of its video
// and sound inputs. Plain values.
#pragma once

#include <cstdint>

namespace sorven {

// QuickTime ("qt  " brand) or MPEG-4 ("isom"); both hold HEVC, H.264 and AAC.
enum class MovieFileType { quickTimeMovie, mpeg4 };

enum class MovieVideoCodec { hevc, h264 };

struct MovieVideoSettings {
    MovieVideoCodec codec = MovieVideoCodec::hevc;
    // Every picture is fitted inside this size with its aspect kept; the
    // rest is black. Both sides even.
    int width = 1920;
    int height = 1080;
    std::int64_t averageBitRate = 26'214'400;
    // What rate control plans for, and the frames pictures are put on: each
    // takes the frame nearest its time (MovieWriter::retimedPictures).
    int expectedFrameRate = 30;
};

struct MovieAudioSettings {
    // AAC is the one sound codec written.
    int numberOfChannels = 2;
    int sampleRate = 44100;
    std::int64_t bitRate = 128'000;
};

}  // namespace sorven
