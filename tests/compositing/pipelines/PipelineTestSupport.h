// Services, pictures, scenes and waits for the compositor tests: what a
// compositor takes from the process, solid '420f' pictures and half-float
// masks, image overlays with a loaded picture, a composed frame awaited with
// a generous timeout, and the GPU drained so every earlier completion has
// run.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "kit/compositing/pipelines/CompositorServices.h"
#include "kit/compositing/textures/OverlayPlaneCache.h"
#include "kit/media/Image.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/SampleBuffer.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/scenes/OverlayImage.h"

namespace sorven::test {

// What a test's compositor takes: the test's clock for the face and mask
// entries, `planeCache`, and the process's GPU parts (the shared device's).
inline CompositorServices compositorServices(const Clock& clock, OverlayPlaneCache& planeCache) {
    return CompositorServices{.clock = clock, .planeCache = planeCache, .gpu = CompositorServices::standard().gpu};
}

using RGBA = std::array<std::uint8_t, 4>;

inline std::optional<Image> solidImage(int width, int height, RGBA colour) {
    auto image = Image::create(width, height);
    if (!image) return std::nullopt;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = image->mutablePixels() + static_cast<std::size_t>(y) * image->bytesPerRow();
        for (int x = 0; x < width; ++x, p += 4) {
            for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(colour[i] * colour[3] / 255);
            p[3] = colour[3];
        }
    }
    return image;
}

inline std::optional<PixelBuffer> solidPicture(int width, int height, RGBA colour) {
    auto image = solidImage(width, height, colour);
    return image ? image->render(PixelFormat::nv12FullRange) : std::nullopt;
}

// A one-channel half-float mask, every sample `value` (0 or 1).
inline std::optional<PixelBuffer> mask(int width, int height, bool value) {
    auto buffer = PixelBuffer::create(PixelFormat::oneComponent16Half, width, height, PixelBufferAttributes{true, 64});
    if (!buffer) return std::nullopt;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(buffer->mutableBaseAddress(0) +
                                                     static_cast<std::size_t>(y) * buffer->bytesPerRow(0));
        for (int x = 0; x < width; ++x) row[x] = value ? 0x3C00 : 0;
    }
    return buffer;
}

inline std::optional<SampleBuffer> sample(const PixelBuffer& picture, double seconds) {
    return SampleBuffer::wrap(picture, SampleTimingInfo{MediaTime::make(1, 30), MediaTime::fromSeconds(seconds, 600),
                                                        MediaTime::invalidTime()});
}

inline std::shared_ptr<OverlayImage> imageOverlay(Quad position, RGBA colour, bool masked) {
    OverlayImage::Content content;
    content.imageName = "solid.png";
    content.position = position;
    content.isMasked = masked;
    content.opacity = colour[3] / 255.0;  // part of the key: distinct colours never share a texture
    auto overlay = std::make_shared<OverlayImage>(makeUuidBytes(), content);
    if (auto image = solidImage(32, 32, colour)) overlay->setImage(std::make_shared<const Image>(std::move(*image)));
    return overlay;
}

// Waits for a completion, with a timeout far beyond a loaded CI machine's frame.
class FrameWait {
public:
    std::function<void(std::optional<SampleBuffer>)> completion() {
        return [promise = promise_](std::optional<SampleBuffer> result) { promise->set_value(std::move(result)); };
    }
    bool ready() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    std::optional<SampleBuffer> get() {
        if (future_.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "no completion within 60 s";
            return std::nullopt;
        }
        return future_.get();
    }

private:
    std::shared_ptr<std::promise<std::optional<SampleBuffer>>> promise_ =
        std::make_shared<std::promise<std::optional<SampleBuffer>>>();
    std::future<std::optional<SampleBuffer>> future_ = promise_->get_future();
};

// Once an empty command buffer committed now has completed, the completion
// handlers of everything committed before it have run (the GPU thread runs
// them in commit order).
inline void drainGpu() {
    auto buffer = SharedGpu::commandQueue()->makeCommandBuffer();
    buffer->commit();
    buffer->waitUntilCompleted();
}

// Red, green, blue of a composed picture at (x, y), y counted from the top.
inline RGBA pixelAt(const SampleBuffer& picture, int x, int y) {
    auto image = Image::from(*picture.imageBuffer());
    if (!image) return {0, 0, 0, 0};
    return image->pixel(x, y);
}

}  // namespace sorven::test
