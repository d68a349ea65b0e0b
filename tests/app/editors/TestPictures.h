// Picture files made at test time: a solid PNG of any size written row by
// row (so a 20000x20000 picture takes a few megabytes and no memory to
// make), grey or RGB.
#pragma once

#include <cstdint>
#include <filesystem>

namespace sorven::editors::test {

// A grey (1 bit per pixel, all black) PNG when `rgb` is unset; else 8-bit RGB of that colour.
void writePng(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height,
              const std::uint32_t* rgb = nullptr);

}  // namespace sorven::editors::test
