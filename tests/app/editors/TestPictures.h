// Picture files made at test time: a solid PNG of any size written row by
// row (so a 20000x20000 picture takes a few megabytes and no memory to
// make), grey or RGB; and a small camera raw picture.
#pragma once

#include <cstdint>
#include <filesystem>

namespace sorven::editors::test {

// A grey (1 bit per pixel, all black) PNG when `rgb` is unset; else 8-bit RGB of that colour.
void writePng(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height,
              const std::uint32_t* rgb = nullptr);

// A minimal uncompressed DNG: a 16-bit RGGB colour filter array of that
// size where every site of a colour holds the same level, with identity
// colour matrices. Without `withData` only the header is written: it claims
// a size the file does not hold.
void writeDng(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height, std::uint16_t red,
              std::uint16_t green, std::uint16_t blue, bool withData = true);

}  // namespace sorven::editors::test
