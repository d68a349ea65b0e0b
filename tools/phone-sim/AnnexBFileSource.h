// Access units read from an HEVC Annex-B file (as x265 or ffmpeg write it),
// played in a loop.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AccessUnitSource.h"

namespace sorven::tools {

class AnnexBFileSource final : public AccessUnitSource {
public:
    // The largest file read; a camera stream of a few minutes fits easily.
    static constexpr std::uintmax_t maximumFileSize = 512u << 20;

    // Nothing, with `error` set, when the file cannot be read or holds no
    // picture.
    static std::unique_ptr<AnnexBFileSource> open(const std::filesystem::path& path, std::string& error);

    std::optional<ByteBuffer> next() override;
    // The index in the file of the unit `next` last returned: the number a
    // file written with --numbered drew into that picture.
    std::optional<std::uint32_t> lastPictureNumber() const override { return lastIndex_; }
    std::size_t accessUnitCount() const { return units_.size(); }

private:
    explicit AnnexBFileSource(std::vector<ByteBuffer> units) : units_(std::move(units)) {}
    std::vector<ByteBuffer> units_;
    std::size_t position_ = 0;
    std::optional<std::uint32_t> lastIndex_;
};

}  // namespace sorven::tools
