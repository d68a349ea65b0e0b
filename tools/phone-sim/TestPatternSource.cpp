#include "TestPatternSource.h"

#include <chrono>

#include "FrameNumberCode.h"
#include "kit/media/codecs/HEVCEncoder.h"

namespace sorven::tools {

std::unique_ptr<TestPatternSource> TestPatternSource::make(int width, int height, int framesPerSecond,
                                                           std::string& error) {
    if (width < 64 || height < 64 || width > 3840 || height > 2160 || width % 2 || height % 2) {
        error = "picture size must be even, from 64x64 to 3840x2160";
        return nullptr;
    }
    return std::unique_ptr<TestPatternSource>(new TestPatternSource(width, height, framesPerSecond));
}

TestPatternSource::TestPatternSource(int width, int height, int framesPerSecond)
    : width_(width),
      height_(height),
      encoder_(std::make_unique<HEVCEncoder>(Size<std::int64_t>{width, height}, 2'000'000, framesPerSecond,
                                             framesPerSecond)) {
    subscription_ = encoder_->elementaryStream().sink([this](const ByteBuffer& block) {
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back(block);
        }
        blockArrived_.notify_one();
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

std::optional<ByteBuffer> TestPatternSource::next() {
    // A fresh picture each time: the encoder may still hold the last one.
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, width_, height_);
    if (!picture) return std::nullopt;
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
    std::unique_lock lock(mutex_);
    if (!blockArrived_.wait_for(lock, std::chrono::seconds(5), [this] { return !blocks_.empty(); }))
        return std::nullopt;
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
