#include "TestPatternSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "FrameNumberCode.h"
#include "kit/media/codecs/HEVCEncoder.h"
#include "kit/platform/Mutex.h"

namespace sorven::tools {

std::int64_t TestPatternSource::bitRate(Look look, int width, int height) {
    if (look == Look::bars) return 2'000'000;
    // 6 Mbit/s over a 1080p picture, in proportion to the area elsewhere.
    return std::max<std::int64_t>(500'000, std::int64_t{6'000'000} * width * height / (1920 * 1080));
}

std::unique_ptr<TestPatternSource> TestPatternSource::make(int width, int height, int framesPerSecond,
                                                           std::string& error, Look look) {
    if (width < 64 || height < 64 || width > 3840 || height > 2160 || width % 2 || height % 2) {
        error = "picture size must be even, from 64x64 to 3840x2160";
        return nullptr;
    }
    return std::unique_ptr<TestPatternSource>(new TestPatternSource(width, height, framesPerSecond, look));
}

TestPatternSource::TestPatternSource(int width, int height, int framesPerSecond, Look look)
    : width_(width),
      height_(height),
      look_(look),
      encoder_(std::make_unique<HEVCEncoder>(Size<std::int64_t>{width, height}, bitRate(look, width, height),
                                             framesPerSecond, framesPerSecond)) {
    if (look_ == Look::texture) {
        // Detail at several scales, as a scene has: a sum of three value
        // noises (coarse blobs, middle shapes, fine grain), fixed seed.
        const int w = 2 * width_, h = 2 * height_;
        texture_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        std::uint32_t seed = 12345;
        auto random = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int>(seed >> 24);
        };
        std::vector<int> coarse((w / 64 + 2) * (h / 64 + 2)), middle((w / 8 + 2) * (h / 8 + 2));
        for (auto& v : coarse) v = random();
        for (auto& v : middle) v = random();
        auto smooth = [](const std::vector<int>& grid, int columns, int cell, int x, int y) {
            const int gx = x / cell, gy = y / cell, fx = x % cell, fy = y % cell;
            const int a = grid[gy * columns + gx], b = grid[gy * columns + gx + 1];
            const int c = grid[(gy + 1) * columns + gx], d = grid[(gy + 1) * columns + gx + 1];
            const int top = a * (cell - fx) + b * fx, bottom = c * (cell - fx) + d * fx;
            return (top * (cell - fy) + bottom * fy) / (cell * cell);
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int value = 16 + smooth(coarse, w / 64 + 2, 64, x, y) * 90 / 255 +
                                  smooth(middle, w / 8 + 2, 8, x, y) * 80 / 255 + random() * 50 / 255;
                texture_[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(std::min(value, 235));
            }
    }
    subscription_ = encoder_->elementaryStream().sink([this](const ByteBuffer& block) {
        {
            MutexLock lock(mutex_);
            blocks_.push_back(block);
        }
        blockArrived_.notifyOne();
    });
}

TestPatternSource::~TestPatternSource() {
    // The encoder goes first: its end waits for a block being delivered,
    // which still finds the queue it is put in.
    encoder_.reset();
}

void TestPatternSource::paint(PixelBuffer& picture) const {
    // Eight bars (white, yellow, cyan, green, magenta, red, blue, black)
    // scrolling one pixel pair per frame.
    static constexpr std::uint8_t bars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                                {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
    const int shift = static_cast<int>(frameIndex_ * 2 % width_);
    const int square = height_ / 4;
    const int squareX = static_cast<int>(frameIndex_ * 4 % (width_ - square));
    const int squareY = (height_ - square) / 2;
    const auto lock = picture.lock(false);
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* luma = picture.mutableBaseAddress(0) + static_cast<std::ptrdiff_t>(y) * picture.bytesPerRow(0);
        for (int x = 0; x < width_; ++x) {
            const bool inSquare = x >= squareX && x < squareX + square && y >= squareY && y < squareY + square;
            luma[x] = inSquare ? 250 : bars[((x + shift) % width_) * 8 / width_][0];
        }
    }
    for (int y = 0; y < height_ / 2; ++y) {
        std::uint8_t* chroma = picture.mutableBaseAddress(1) + static_cast<std::ptrdiff_t>(y) * picture.bytesPerRow(1);
        for (int x = 0; x < width_ / 2; ++x) {
            const auto& bar = bars[((2 * x + shift) % width_) * 8 / width_];
            chroma[2 * x] = bar[1];
            chroma[2 * x + 1] = bar[2];
        }
    }
}

void TestPatternSource::paintTexture(PixelBuffer& picture) {
    // The view pans along an ellipse over the texture, as a hand-held camera
    // sways, and every picture gets grain of its own, which no motion search
    // can predict: what makes a camera's stream cost its bits.
    const double angle = static_cast<double>(frameIndex_) * 0.05;
    const int offsetX = static_cast<int>((1.0 + std::cos(angle)) * width_ / 2.0 * 0.9);
    const int offsetY = static_cast<int>((1.0 + std::sin(angle * 1.3)) * height_ / 2.0 * 0.9);
    const int textureWidth = 2 * width_;
    const auto lock = picture.lock(false);
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* luma = picture.mutableBaseAddress(0) + static_cast<std::ptrdiff_t>(y) * picture.bytesPerRow(0);
        const std::uint8_t* source =
            texture_.data() + static_cast<std::ptrdiff_t>(y + offsetY) * textureWidth + offsetX;
        for (int x = 0; x < width_; x += 8) {
            // xorshift64: eight grain values a step, each -8..7.
            grain_ ^= grain_ << 13;
            grain_ ^= grain_ >> 7;
            grain_ ^= grain_ << 17;
            std::uint64_t bits = grain_;
            for (int i = 0; i < 8 && x + i < width_; ++i, bits >>= 8) {
                const int value = source[x + i] + static_cast<int>(bits & 15) - 8;
                luma[x + i] = static_cast<std::uint8_t>(std::clamp(value, 16, 235));
            }
        }
    }
    // Colour: a slow wash over the texture, blue-green to warm.
    const int hue = static_cast<int>(frameIndex_ % 240);
    for (int y = 0; y < height_ / 2; ++y) {
        std::uint8_t* chroma = picture.mutableBaseAddress(1) + static_cast<std::ptrdiff_t>(y) * picture.bytesPerRow(1);
        const std::uint8_t* source =
            texture_.data() + static_cast<std::ptrdiff_t>(2 * y + offsetY) * textureWidth + offsetX;
        for (int x = 0; x < width_ / 2; ++x) {
            const int detail = (source[2 * x] - 128) / 6;
            chroma[2 * x] = static_cast<std::uint8_t>(std::clamp(128 + (x + hue) % 96 - 48 + detail, 16, 240));
            chroma[2 * x + 1] = static_cast<std::uint8_t>(std::clamp(128 + (y + hue) % 80 - 40 - detail, 16, 240));
        }
    }
}

std::optional<ByteBuffer> TestPatternSource::next() {
    // A fresh picture each time: the encoder may still hold the last one.
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, width_, height_);
    if (!picture) return std::nullopt;
    if (look_ == Look::texture)
        paintTexture(*picture);
    else
        paint(*picture);
    if (drawNumbers_) {
        const auto lock = picture->lock(false);
        FrameNumberCode::draw(static_cast<std::uint32_t>(frameIndex_), picture->mutableBaseAddress(0),
                              static_cast<std::ptrdiff_t>(picture->bytesPerRow(0)), picture->mutableBaseAddress(1),
                              static_cast<std::ptrdiff_t>(picture->bytesPerRow(1)), width_, height_);
    }
    numbersInFlight_.push_back(static_cast<std::uint32_t>(frameIndex_));
    ++frameIndex_;
    encoder_->encode(*picture);
    // The encoder runs one frame in flight, so the block follows promptly;
    // the wait only bounds a stalled encoder.
    MutexLock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (blocks_.empty())
        if (!blockArrived_.waitUntil(mutex_, deadline)) break;
    if (blocks_.empty()) return std::nullopt;
    auto block = std::move(blocks_.front());
    blocks_.pop_front();
    lastNumber_.reset();
    if (!numbersInFlight_.empty()) {
        lastNumber_ = numbersInFlight_.front();
        numbersInFlight_.pop_front();
    }
    return block;
}

}  // namespace sorven::tools
