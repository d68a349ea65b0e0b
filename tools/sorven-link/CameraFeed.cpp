#include "CameraFeed.h"

#include <fstream>
#include <iterator>

#include "kit/media/codecs/NalUnits.h"
#include "kit/platform/MainLoop.h"

namespace sorven::tools {

namespace {

// A test feed, not a film: a few seconds of 1080p fit well inside this.
constexpr std::uintmax_t kMaxFileBytes = 256u << 20;

// A unit that opens a new access unit: a parameter set, an access unit
// delimiter, or the first slice segment of a picture.
bool startsAccessUnit(std::span<const std::uint8_t> unit) {
    if (unit.size() < 2) return false;
    const int type = (unit[0] >> 1) & 0x3F;
    if (type >= 32 && type <= 35) return true;                   // VPS, SPS, PPS, AUD
    if (type <= 31) return unit.size() > 2 && (unit[2] & 0x80);  // first_slice_segment_in_pic_flag
    return false;
}

bool isSlice(std::span<const std::uint8_t> unit) { return !unit.empty() && ((unit[0] >> 1) & 0x3F) <= 31; }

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
    std::vector<ByteBuffer> units;
    std::vector<std::uint8_t> current;
    bool currentHasSlice = false;
    for (auto unit : annexBNalUnits(bytes)) {
        if (currentHasSlice && startsAccessUnit(unit)) {
            units.emplace_back(std::move(current));
            current.clear();
            currentHasSlice = false;
        }
        appendAnnexB(current, unit);
        currentHasSlice = currentHasSlice || isSlice(unit);
    }
    if (currentHasSlice) units.emplace_back(std::move(current));
    if (units.empty()) {
        error = "no HEVC picture in the file";
        return std::nullopt;
    }
    return units;
}

CameraFeed::CameraFeed(std::shared_ptr<NetworkServerManager> manager, std::vector<ByteBuffer> accessUnits)
    : manager_(std::move(manager)), accessUnits_(std::move(accessUnits)) {}

void CameraFeed::start() {
    timer_ = Timer::repeating(MainLoop::shared(), std::chrono::nanoseconds(1'000'000'000 / 30), [this] {
        manager_->broadcast(RawHEVCData(accessUnits_[next_]));
        next_ = (next_ + 1) % accessUnits_.size();
    });
}

}  // namespace sorven::tools
