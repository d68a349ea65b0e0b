#include "kit/live/broadcast/ProgramPictureHandOff.h"

namespace sorven {

void appendProgramPicture(const std::optional<SampleBuffer>& picture, Broadcaster& broadcaster) {
    if (!picture) return;
    if (!broadcaster.isBroadcasting.get()) return;
    // Read again: broadcasting may have ended while the picture was on its
    // way, and the check costs nothing next to an append.
    if (broadcaster.isBroadcasting.get()) broadcaster.rtmpStream().append(*picture, MediaType::video);
}

}  // namespace sorven
