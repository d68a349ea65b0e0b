// A picture's number drawn into its luma as a row of black and white
// blocks, and read back from a picture that went through codecs and
// scaling: the end-to-end benchmark tells each picture that reaches a camera
// client by it. 24 bits of number and 8 check bits, each bit two blocks
// (white then black for 1, black then white for 0), so a bit reads only
// where its two blocks clearly differ; the band sits at a fixed share of the
// picture, so a picture scaled to another size still reads.
// Plain functions on caller-owned planes; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sorven::tools {

class FrameNumberCode {
public:
    static constexpr int numberBits = 24, checkBits = 8, bits = numberBits + checkBits;
    static constexpr std::uint32_t numberMask = (1u << numberBits) - 1;

    // Draws `number` (its low 24 bits) into 8-bit luma and, when given,
    // neutral chroma (interleaved 4:2:0, half the luma's size) under it.
    static void draw(std::uint32_t number, std::uint8_t* luma, std::ptrdiff_t lumaStride, std::uint8_t* chroma,
                     std::ptrdiff_t chromaStride, int width, int height) {
        const std::uint32_t word = (number & numberMask) | (check(number & numberMask) << numberBits);
        const Band band = Band::of(width, height);
        for (int y = band.top; y < band.bottom; ++y) {
            std::uint8_t* row = luma + y * lumaStride;
            for (int cell = 0; cell < 2 * bits; ++cell) {
                const bool one = (word >> (bits - 1 - cell / 2)) & 1u;
                // The first block of a bit is white for 1, the second for 0.
                const bool white = (cell % 2 == 0) == one;
                for (int x = band.cellLeft(cell); x < band.cellLeft(cell + 1); ++x) row[x] = white ? 235 : 16;
            }
        }
        if (!chroma) return;
        for (int y = band.top / 2; y < (band.bottom + 1) / 2; ++y) {
            std::uint8_t* row = chroma + y * chromaStride;
            for (int x = band.cellLeft(0) / 2 * 2; x < band.cellLeft(2 * bits); ++x) row[x] = 128;
        }
    }

    // The number drawn in the picture; nothing when some bit does not read
    // clearly or the check bits disagree (a picture without a code, or one
    // damaged beyond reading).
    static std::optional<std::uint32_t> read(const std::uint8_t* luma, std::ptrdiff_t lumaStride, int width,
                                             int height) {
        const Band band = Band::of(width, height);
        std::uint32_t word = 0;
        for (int bit = 0; bit < bits; ++bit) {
            const int first = band.meanOfCell(luma, lumaStride, 2 * bit);
            const int second = band.meanOfCell(luma, lumaStride, 2 * bit + 1);
            if (first - second > minimumContrast)
                word = word << 1 | 1u;
            else if (second - first > minimumContrast)
                word <<= 1;
            else
                return std::nullopt;
        }
        const std::uint32_t number = word & numberMask;
        if (word >> numberBits != check(number)) return std::nullopt;
        return number;
    }

private:
    // About half the distance between the two levels drawn.
    static constexpr int minimumContrast = 100;

    static std::uint32_t check(std::uint32_t number) {
        return ((number ^ (number >> 8) ^ (number >> 16)) & 0xffu) ^ 0xa5u;
    }

    // The band: 5 % to 95 % of the width, 70 % to 78 % of the height (clear
    // of the corners, where layers and the watermark usually sit).
    struct Band {
        int left, right, top, bottom;

        static Band of(int width, int height) {
            return {width * 5 / 100, width * 95 / 100, height * 70 / 100, height * 78 / 100};
        }
        int cellLeft(int cell) const { return left + (right - left) * cell / (2 * bits); }
        // The mean over the middle half of the cell, away from the edges a
        // codec blurs.
        int meanOfCell(const std::uint8_t* luma, std::ptrdiff_t stride, int cell) const {
            const int x0 = cellLeft(cell), x1 = cellLeft(cell + 1);
            const int qx = (x1 - x0) / 4, qy = (bottom - top) / 4;
            long sum = 0, count = 0;
            for (int y = top + qy; y < bottom - qy; ++y)
                for (int x = x0 + qx; x < x1 - qx; ++x, ++count) sum += luma[y * stride + x];
            return count ? static_cast<int>(sum / count) : 0;
        }
    };
};

}  // namespace sorven::tools
