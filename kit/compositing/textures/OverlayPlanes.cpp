#include "kit/compositing/textures/OverlayPlanes.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kit/media/PixelBuffer.h"
#include "kit/media/YCbCrMatrix.h"

namespace sorven {
namespace {

using RGBA = std::array<float, 4>;

// Where one output row or column samples the picture: the two texels of the
// bilinear sample (clamped to the edge) and the weight of the second.
struct Tap {
    int first = 0;
    int second = 0;
    float weight = 0;
};

// `coordinate` is the normalised texture coordinate at the pixel's centre.
Tap tap(double coordinate, int texels) {
    const double texel = coordinate * texels - 0.5;
    const double floor = std::floor(texel);
    const int index = static_cast<int>(floor);
    return {std::clamp(index, 0, texels - 1), std::clamp(index + 1, 0, texels - 1), static_cast<float>(texel - floor)};
}

// Output pixels [first, last) whose centres lie in [low, high).
struct Span {
    int first = 0;
    int last = 0;
};

Span covered(double low, double high, int limit) {
    const auto first = static_cast<int>(std::clamp(std::ceil(low - 0.5), 0.0, static_cast<double>(limit)));
    const auto last = static_cast<int>(std::clamp(std::ceil(high - 0.5), 0.0, static_cast<double>(limit)));
    return {first, std::max(first, last)};
}

class Placement {
public:
    Placement(const Image& picture, const Rect& bounds, int outputWidth, int outputHeight)
        : picture_(picture), outputWidth_(outputWidth), outputHeight_(outputHeight) {
        columns_ = covered(bounds.minX(), bounds.maxX(), outputWidth);
        // Bounds are y up; rows are counted from the top.
        const Span up = covered(bounds.minY(), bounds.maxY(), outputHeight);
        rows_ = {outputHeight - up.last, outputHeight - up.first};
        for (int x = columns_.first; x < columns_.last; ++x)
            columnTaps_.push_back(tap((x + 0.5 - bounds.minX()) / bounds.width(), picture.width()));
        for (int row = rows_.first; row < rows_.last; ++row) {
            const double centre = outputHeight - row - 0.5;
            // The picture's top row is at the top of the bounds.
            rowTaps_.push_back(tap((bounds.maxY() - centre) / bounds.height(), picture.height()));
        }
    }

    const Span& columns() const { return columns_; }
    const Span& rows() const { return rows_; }
    int outputWidth() const { return outputWidth_; }
    int outputHeight() const { return outputHeight_; }

    bool covers(int x, int row) const {
        return x >= columns_.first && x < columns_.last && row >= rows_.first && row < rows_.last;
    }

    // The premultiplied colour (0...255) at an output pixel; zero outside.
    RGBA sample(int x, int row) const {
        RGBA result{};
        for (std::size_t c = 0; c < 4; ++c) result[c] = channel(x, row, c);
        return result;
    }

    float alpha(int x, int row) const { return channel(x, row, 3); }

private:
    float channel(int x, int row, std::size_t c) const {
        if (!covers(x, row)) return 0;
        const Tap& across = columnTaps_[static_cast<std::size_t>(x - columns_.first)];
        const Tap& down = rowTaps_[static_cast<std::size_t>(row - rows_.first)];
        const auto at = [&](int texelRow, int texel) {
            return static_cast<float>(picture_.pixels()[static_cast<std::size_t>(texelRow) * picture_.bytesPerRow() +
                                                        static_cast<std::size_t>(texel) * Image::bytesPerPixel + c]);
        };
        const auto lerp = [](float a, float b, float weight) { return a + (b - a) * weight; };
        const float upper = lerp(at(down.first, across.first), at(down.first, across.second), across.weight);
        const float lower = lerp(at(down.second, across.first), at(down.second, across.second), across.weight);
        // The GPU hands its sample to the blend as an 8-bit value.
        return std::round(lerp(upper, lower, down.weight));
    }

    const Image& picture_;
    int outputWidth_;
    int outputHeight_;
    Span columns_;
    Span rows_;
    std::vector<Tap> columnTaps_;
    std::vector<Tap> rowTaps_;
};

std::uint8_t byte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// A level with eight bits below the point, so a blend rounds only once;
// premultiplied, it is never above its alpha (0...255), which keeps the
// blend's sums within 16 bits.
std::uint16_t fixed(double value, double alpha) {
    return static_cast<std::uint16_t>(std::clamp(std::lround(value * 256), 0L, std::lround(alpha * 256)));
}

// The rectangle of pixels whose sample is not fully transparent, widened to
// even coordinates (within the output); empty when there is none.
struct Kept {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

Kept keptRectangle(const Placement& placement) {
    int x0 = placement.columns().last, x1 = placement.columns().first;
    int y0 = placement.rows().last, y1 = placement.rows().first;
    for (int row = placement.rows().first; row < placement.rows().last; ++row) {
        for (int x = placement.columns().first; x < placement.columns().last; ++x) {
            if (placement.alpha(x, row) <= 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x + 1);
            y0 = std::min(y0, row);
            y1 = std::max(y1, row + 1);
        }
    }
    if (x0 >= x1 || y0 >= y1) return {};
    return {x0 & ~1, y0 & ~1, std::min(x1 + (x1 & 1), placement.outputWidth()),
            std::min(y1 + (y1 & 1), placement.outputHeight())};
}

}  // namespace

std::optional<OverlayPlanes> OverlayPlanes::make(const Image& picture, const Rect& bounds,
                                                 Size<std::int64_t> outputSize, ColorRange range) {
    if (outputSize.width <= 0 || outputSize.height <= 0 || outputSize.width > PixelBuffer::maxDimension ||
        outputSize.height > PixelBuffer::maxDimension || picture.width() <= 0 || picture.height() <= 0)
        return std::nullopt;
    const int outputWidth = static_cast<int>(outputSize.width);
    const int outputHeight = static_cast<int>(outputSize.height);

    OverlayPlanes planes;
    planes.range = range;
    if (bounds.width() <= 0 || bounds.height() <= 0) return planes;
    const Placement placement(picture, bounds, outputWidth, outputHeight);
    const Kept kept = keptRectangle(placement);
    planes.x = kept.x0;
    planes.y = kept.y0;
    planes.width = kept.x1 - kept.x0;
    planes.height = kept.y1 - kept.y0;
    if (planes.empty()) return planes;

    const auto& c = bt709Coefficients;
    const bool video = range == ColorRange::video;
    const YCbCrRange scaling = rangeScaling(range);
    // Premultiplied levels: the range's offset counts in proportion to alpha.
    const auto lumaOf = [&](const RGBA& p) {
        const double y = c.yR() * p[0] + c.yG() * p[1] + c.yB() * p[2];
        return video ? fixed(scaling.lumaOffset * p[3] / 255.0 + y / scaling.lumaScale, p[3]) : fixed(y, p[3]);
    };
    const auto chromaOf = [&](double value, double alpha) {
        return fixed(128.0 * alpha / 255.0 + (video ? value / scaling.chromaScale : value), alpha);
    };

    const auto width = static_cast<std::size_t>(planes.width);
    planes.luma.resize(width * static_cast<std::size_t>(planes.height));
    planes.lumaAlpha.resize(planes.luma.size());
    const auto chromaRow = static_cast<std::size_t>(planes.chromaRowBytes());
    planes.chroma.resize(chromaRow * static_cast<std::size_t>(planes.chromaHeight()));
    planes.chromaAlpha.resize(planes.chroma.size());

    for (int row = kept.y0; row < kept.y1; ++row) {
        const std::size_t line = static_cast<std::size_t>(row - kept.y0) * width;
        for (int x = kept.x0; x < kept.x1; ++x) {
            const RGBA p = placement.sample(x, row);
            planes.luma[line + static_cast<std::size_t>(x - kept.x0)] = lumaOf(p);
            planes.lumaAlpha[line + static_cast<std::size_t>(x - kept.x0)] = byte(p[3]);
        }
    }
    for (int row = kept.y0; row < kept.y1; row += 2) {
        // An odd last row or column of the output counts its edge pixel twice.
        const int nextRow = std::min(row + 1, outputHeight - 1);
        const std::size_t line = static_cast<std::size_t>((row - kept.y0) / 2) * chromaRow;
        for (int x = kept.x0; x < kept.x1; x += 2) {
            const int nextX = std::min(x + 1, outputWidth - 1);
            RGBA sum{};
            for (const auto& p : {placement.sample(x, row), placement.sample(nextX, row), placement.sample(x, nextRow),
                                  placement.sample(nextX, nextRow)})
                for (std::size_t i = 0; i < 4; ++i) sum[i] += p[i];
            const double r = sum[0] / 4.0, g = sum[1] / 4.0, b = sum[2] / 4.0, a = sum[3] / 4.0;
            const std::size_t at = line + static_cast<std::size_t>(x - kept.x0);
            planes.chroma[at] = chromaOf(c.cbR() * r + c.cbG() * g + c.cbB() * b, a);
            planes.chroma[at + 1] = chromaOf(c.crR() * r + c.crG() * g + c.crB() * b, a);
            planes.chromaAlpha[at] = planes.chromaAlpha[at + 1] = byte(a);
        }
    }
    return planes;
}

}  // namespace sorven
