// The video settings of an RTMP stream: size, H.264 profile (the level is
// the encoder's choice), bit rate and key-frame spacing. Plain value.
#pragma once

#include <cstdint>
#include <string>

namespace sorven {

struct RtmpVideoSettings {
    int width = 1920;
    int height = 1080;
    std::string profile = "main";
    std::int64_t bitRate = 4'500'000;
    int keyFrameIntervalSeconds = 2;
    int expectedFrameRate = 30;
    // libx264's speed preset: live 1080p30 must keep up on a desktop's CPU.
    std::string preset = "veryfast";
    // Each picture leaves as soon as it is encoded (no look-ahead, no
    // reordered frames), so the server sees a closed connection quickly too.
    std::string tune = "zerolatency";
};

}  // namespace sorven
