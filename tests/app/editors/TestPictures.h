// Picture files made at test time: a solid PNG of any size written row by
// row (so a 20000x20000 picture takes a few megabytes and no memory to
// make), grey or RGB; a small camera raw picture; JPEGs, whole, cut short
// or announcing a size they do not hold; and PDFs whose page draws a form
// that draws the next one twice, down to a red fill.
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

// A JPEG of `width` x `height` in one colour, progressive when asked. With
// `declared`, its header then announces that size instead (each side at
// most 65535) and the file holds only the small picture's data. With
// `keep` below 1, only that share of the file is written.
struct JpegSpec {
    int width = 64;
    int height = 64;
    std::uint32_t rgb = 0x3366CC;
    bool progressive = false;
    int declaredWidth = 0;
    int declaredHeight = 0;
    double keep = 1.0;
};
void writeJpeg(const std::filesystem::path& file, const JpegSpec& spec);

// A one-page PDF of `width` x `height` points whose content draws form 0
// twice, form i draws form i + 1 twice, and the last of `depth` forms fills
// the page red: depth 1 is a plain red page, depth 32 draws it 2^32 times.
void writePdf(const std::filesystem::path& file, int width, int height, int depth);

}  // namespace sorven::editors::test
