// The movies the asset tests read (make_movie_fixtures.sh describes them),
// and reading back the frame number each picture carries in its top row.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/media/PixelBuffer.h"

namespace sorven::test {

// The movie's path; made by the ctest fixture, or here when a test binary
// runs on its own.
inline std::filesystem::path movie(const std::string& name) {
    const std::filesystem::path folder = SORVEN_ASSET_MOVIES;
    const auto path = folder / name;
    if (!std::filesystem::exists(path)) {
        const std::string command = std::string("sh '") + SORVEN_ASSET_MOVIE_SCRIPT + "' '" + folder.string() + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not make the test movies";
    }
    return path;
}

inline constexpr int movieFrames = 90;

// The number spelled by the eight blocks of a '420f' picture of a test
// movie: the mean luma of each block's middle, bright for a 1.
inline int frameNumber(const PixelBuffer& picture) {
    auto lock = picture.lock(true);
    const std::uint8_t* luma = picture.baseAddress(0);
    const std::size_t stride = picture.bytesPerRow(0);
    int number = 0;
    for (int bit = 0; bit < 8; ++bit) {
        int sum = 0;
        for (int y = 12; y < 28; ++y)
            for (int x = bit * 40 + 12; x < bit * 40 + 28; ++x) sum += luma[y * stride + x];
        if (sum / 256 > 128) number |= 1 << bit;
    }
    return number;
}

}  // namespace sorven::test
