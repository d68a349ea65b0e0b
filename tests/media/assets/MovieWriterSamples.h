// Samples to feed movie writers in tests, and ffprobe's view of the movies
// they write.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kit/media/AudioStreamDescription.h"
#include "kit/media/FormatDescription.h"
#include "kit/media/SampleBuffer.h"

namespace sorven::test {

// A '420f' picture of one luma level and neutral chroma; `noisy` scatters
// the levels so that every picture costs the encoder many bytes.
inline SampleBuffer picture(int width, int height, std::uint8_t luma, MediaTime time, bool noisy = false) {
    auto buffer = PixelBuffer::create(PixelFormat::nv12FullRange, width, height);
    EXPECT_TRUE(buffer);
    {
        auto lock = buffer->lock(false);
        std::uint32_t state = luma * 2654435761u + 1;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = buffer->mutableBaseAddress(0) + y * buffer->bytesPerRow(0);
            std::memset(row, luma, width);
            for (int x = 0; noisy && x < width; ++x)
                row[x] = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
        }
        for (int y = 0; y < height / 2; ++y)
            std::memset(buffer->mutableBaseAddress(1) + y * buffer->bytesPerRow(1), 128, width);
    }
    SampleTimingInfo timing;
    timing.presentationTimeStamp = time;
    timing.duration = MediaTime::make(1, 30);
    return *SampleBuffer::make(*buffer, timing);
}

// `frames` mono float samples of a 440 Hz tone at `rate`, the first at `time`.
inline SampleBuffer tone(double rate, int frames, MediaTime time, std::int64_t firstFrame = 0) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        const float value = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * (firstFrame + i) / rate));
        std::memcpy(bytes.data() + i * 4, &value, 4);
    }
    auto format = FormatDescription::makeAudio(AudioStreamDescription::float32(rate, 1, true));
    EXPECT_TRUE(format);
    SampleTimingInfo timing;
    timing.presentationTimeStamp = time;
    timing.duration = MediaTime::make(1, static_cast<std::int32_t>(rate));
    return *SampleBuffer::make(BlockBuffer(ByteBuffer(std::move(bytes))), *format, frames, {timing}, {4});
}

// While it lives, no file of this process may grow past `bytes`: writes
// beyond fail with EFBIG, the way a full disk makes a movie fail midway.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// ffprobe's format and streams of the movie; null when it cannot read it.
inline nlohmann::json probe(const std::filesystem::path& movie, const std::string& extra = "") {
    const std::string command =
        "ffprobe -v error -show_format -show_streams " + extra + " -of json '" + movie.string() + "' 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
        if (pclose(pipe) != 0) return nullptr;
    }
    return nlohmann::json::parse(output, nullptr, false);
}

// The first stream of that kind ("video", "audio"); null when none.
inline nlohmann::json stream(const nlohmann::json& probed, const std::string& kind) {
    if (!probed.is_object()) return nullptr;
    for (const auto& s : probed.value("streams", nlohmann::json::array()))
        if (s.value("codec_type", "") == kind) return s;
    return nullptr;
}

inline double number(const nlohmann::json& value, const char* key) {
    return value.is_object() && value.contains(key) ? std::stod(value[key].get<std::string>()) : NAN;
}

}  // namespace sorven::test
