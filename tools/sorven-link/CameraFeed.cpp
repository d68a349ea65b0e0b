/*
 * Reads an HEVC file into memory as access units and broadcasts them one at a time from a
 * repeating main-loop timer, wrapping round at the end. load comes first, its result goes to the
 * constructor, and nothing is sent until start.
 */
#include "CameraFeed.h"

#include <fstream>
#include <iterator>

#include "kit/media/codecs/HEVCAccessUnits.h"
#include "kit/platform/MainLoop.h"

namespace sorven::tools {

namespace {

// A test feed, not a film: a few seconds of 1080p fit well inside this.
constexpr std::uintmax_t kMaxFileBytes = 256u << 20;

}  // namespace

std::optional<std::vector<ByteBuffer>> CameraFeed::load(const std::filesystem::path& file, std::string& error) {
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(file, sizeError);
    if (sizeError || size > kMaxFileBytes) {
        error = sizeError ? sizeError.message() : "larger than 256 MiB";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        error = "cannot read the file";
        return std::nullopt;
    }
    // An empty result is refused below, which start relies on: it indexes the list and takes a
    // remainder by its size.
    auto units = hevcAccessUnits(bytes);
    if (units.empty()) {
        error = "no HEVC picture in the file";
        return std::nullopt;
    }
    return units;
}

CameraFeed::CameraFeed(NetworkServerManager& manager, std::vector<ByteBuffer> accessUnits)
    : manager_(manager), accessUnits_(std::move(accessUnits)) {}

void CameraFeed::start() {
    // The interval is 33,333,333 ns after integer division. The callback uses this object and the
    // manager by reference, so both must outlive the timer. With three units the order is 0, 1, 2,
    // 0.
    timer_ = Timer::repeating(MainLoop::shared(), std::chrono::nanoseconds(1'000'000'000 / 30), [this] {
        manager_.broadcast(RawHEVCData(accessUnits_[next_]));
        next_ = (next_ + 1) % accessUnits_.size();
    });
}

}  // namespace sorven::tools
