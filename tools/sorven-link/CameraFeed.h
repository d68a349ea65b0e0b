// sorven-link --camera-feed FILE: plays an Annex-B HEVC file to the camera
// clients in a loop, one access unit as one RawHEVCData message every 1/30 s,
// as the application's program output would. Runs on the main loop.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/link/server/NetworkServerManager.h"
#include "kit/media/ByteBuffer.h"
#include "kit/platform/Timer.h"

namespace sorven::tools {

class CameraFeed {
public:
    // The access units of `file`, or nothing with the reason in `error`
    // (unreadable, larger than the limit, or holding no picture).
    static std::optional<std::vector<ByteBuffer>> load(const std::filesystem::path& file, std::string& error);

    CameraFeed(NetworkServerManager& manager, std::vector<ByteBuffer> accessUnits);
    void start();

private:
    NetworkServerManager& manager_;
    std::vector<ByteBuffer> accessUnits_;
    std::size_t next_ = 0;
    Timer timer_;
};

}  // namespace sorven::tools
