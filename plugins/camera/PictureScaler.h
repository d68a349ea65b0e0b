// Brings a picture of any size to the stream's own format (1920x1080
// '420f'): the host and its clients take that format only, so a phone
// sending 720p would otherwise show as black. The picture is scaled with
// libswscale, its aspect kept (the rest black), into a buffer of the
// scaler's pool; one of the stream's size passes as it is.
//
// Threads: one owner at a time (the stream's main queue); the scaling
// context is kept while the source size stays.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "kit/media/PixelBuffer.h"
#include "kit/media/PixelBufferPool.h"

struct SwsContext;

namespace sorven::camera {

class PictureScaler {
public:
    // `outstanding`: how many of its pictures may be out at once (those the
    // client's queue holds, and a few more).
    PictureScaler(int width, int height, std::size_t outstanding);

    // The picture in the stream's format; nothing when it cannot be brought
    // there (another pixel format, an odd size, no buffer left).
    std::optional<PixelBuffer> fit(const PixelBuffer& picture);
    // The same into a buffer of its own, for a picture kept for good.
    std::optional<PixelBuffer> fitUnpooled(const PixelBuffer& picture);

private:
    std::optional<PixelBuffer> fitInto(const PixelBuffer& picture, std::optional<PixelBuffer> destination);

    struct ContextDeleter {
        void operator()(SwsContext* context) const;
    };

    const int width_, height_;
    std::shared_ptr<PixelBufferPool> pool_;
    std::unique_ptr<SwsContext, ContextDeleter> context_;
    int sourceWidth_ = 0, sourceHeight_ = 0;
};

}  // namespace sorven::camera
