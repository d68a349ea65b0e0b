// The program picture's road to the RTMP stream: the video router calls this
// with every value of its program picture, on the thread that assigns it
// (the GPU completion context, or the compositing queue for a repeated
// picture). While the broadcaster is broadcasting the picture is appended
// as video; empty values are dropped before the broadcaster is touched.
#pragma once

#include <optional>

#include "kit/live/broadcast/Broadcaster.h"
#include "kit/media/SampleBuffer.h"

namespace sorven {

void appendProgramPicture(const std::optional<SampleBuffer>& picture, Broadcaster& broadcaster);

}  // namespace sorven
