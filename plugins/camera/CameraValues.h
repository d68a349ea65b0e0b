// The reference-counted C objects the camera plug-in hands to its host:
// format descriptions, arrays, the stream clock, the buffer queue and the
// sample buffers in it. Each is made here with one reference, owned by the
// caller; retain and release are atomic, so any thread may hold them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kit/media/PixelBuffer.h"
#include "plugins/camera/interface/SorvenCameraPlugin.h"
#include "plugins/common/Ref.h"

namespace sorven::camera {

// A format of `pixelFormat` and the given size.
plugin::RefPtr makeFormatDescription(std::uint32_t pixelFormat, std::int32_t width, std::int32_t height);
// The format of a picture, as the buffer queue's client sees it.
plugin::RefPtr makeFormatDescription(const PixelBuffer& picture);

// An array holding one reference to each item.
plugin::RefPtr makeArray(const std::vector<plugin::RefPtr>& items);

// A clock named `name` with no event yet; `post` records one timing event.
plugin::RefPtr makeClock(std::string_view name);
void postTimingEvent(SorvenRef* clock, SorvenCameraTime eventTime, std::uint64_t hostTime);

// A queue of at most `capacity` sample buffers. `enqueue` takes over the
// caller's reference when it succeeds and refuses (returning false, the
// reference still the caller's) when the queue is full. `reset` releases
// every buffer it holds.
plugin::RefPtr makeBufferQueue(std::uint32_t capacity);
bool enqueue(SorvenRef* queue, SorvenRef* sampleBuffer);
void reset(SorvenRef* queue);

struct SampleTiming {
    SorvenCameraTime duration;
    SorvenCameraTime presentationTime;
    SorvenCameraTime decodeTime;
};

// A sample buffer over `picture` (sharing its pixels, kept mapped for the
// buffer's life) with the given format and timing; none when the picture
// has no CPU-addressable plane or more planes than a buffer describes.
std::optional<plugin::RefPtr> makeSampleBuffer(const PixelBuffer& picture, const plugin::RefPtr& formatDescription,
                                               const SampleTiming& timing, std::uint64_t sequenceNumber,
                                               std::uint32_t discontinuityFlags);

// The objects behind a reference, or null for any other kind.
const SorvenCameraFormatDescription* asFormatDescription(const SorvenRef* ref);
const SorvenCameraArray* asArray(const SorvenRef* ref);
SorvenCameraClock* asClock(SorvenRef* ref);
SorvenCameraBufferQueue* asBufferQueue(SorvenRef* ref);
SorvenCameraSampleBuffer* asSampleBuffer(SorvenRef* ref);

}  // namespace sorven::camera
