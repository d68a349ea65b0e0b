// Whether composing a picture through a compositor would give the picture
// back unchanged, so an export can hand it to the encoder as it is and
// spare the GPU pass and its read-back.
//
// That holds when the compositor draws the picture alone (no image, text or
// watermark overlay, no theme filter, no framing crop) and the picture
// already fills the output: a full-range BT.709 '420f' picture of exactly the
// output size. Drawn that way, the compositor's fit is 1:1 and its
// YCbCr -> RGB -> YCbCr round trip is the identity up to rounding; the
// movie writer then converts either picture the same way. Anything else
// (another size, which the GPU would scale, video range, BT.601, a picture
// the scene's analysis feeds) is composed.
//
// A plain value, made on the exporter's queue once the scene is applied.
#pragma once

#include <cstdint>

#include "kit/core/Size.h"
#include "kit/media/PixelBuffer.h"

namespace sorven {

class ServerVideoPipeline;

class IdentityComposition {
public:
    // What `pipeline` draws once the scenes given to it so far are applied:
    // waits for the compositing queue. `analysesPictures`: faces or a person
    // mask are fed to it, which may crop or cut the picture.
    static IdentityComposition of(ServerVideoPipeline& pipeline, bool analysesPictures);

    // Whether the compositor would draw nothing but its input.
    bool drawsInputAlone() const { return drawsInputAlone_; }
    // Whether composing `picture` would give it back unchanged.
    bool keeps(const PixelBuffer& picture) const;

private:
    bool drawsInputAlone_ = false;
    Size<std::int64_t> outputSize_{0, 0};
};

}  // namespace sorven
