/*
 * Loads a whole file, cuts it into access units once and then hands out copies by index, starting
 * over after the last. `open` refuses a file without pictures, which lets `next` index and wrap
 * without checking for an empty list.
 */
#include "AnnexBFileSource.h"

#include <fstream>
#include <iterator>

#include "AnnexB.h"

namespace sorven::tools {

std::unique_ptr<AnnexBFileSource> AnnexBFileSource::open(const std::filesystem::path& path, std::string& error) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = path.string() + ": " + ec.message();
        return nullptr;
    }
    if (size > maximumFileSize) {
        error = path.string() + ": larger than " + std::to_string(maximumFileSize) + " bytes";
        return nullptr;
    }
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A read that comes up short also fails, so a partly read file is never used.
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        error = path.string() + ": could not be read";
        return nullptr;
    }
    auto units = accessUnits(bytes);
    if (units.empty()) {
        error = path.string() + ": no HEVC picture found";
        return nullptr;
    }
    return std::unique_ptr<AnnexBFileSource>(new AnnexBFileSource(std::move(units)));
}

std::optional<ByteBuffer> AnnexBFileSource::next() {
    auto unit = units_[position_];
    // Recorded before the position moves on; with three units the numbers run 0, 1, 2, 0.
    lastIndex_ = static_cast<std::uint32_t>(position_);
    position_ = (position_ + 1) % units_.size();
    return unit;
}

}  // namespace sorven::tools
