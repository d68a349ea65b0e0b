/*
 * Builds the paced chain on the decoder's own publisher, converting the standard frame time from
 * floating-point seconds to the executor's Duration.
 */
#include "kit/media/codecs/DecoderProtocol.h"

#include <chrono>

#include "kit/core/FPS.h"
#include "kit/media/codecs/Paced.h"

namespace sorven {

AnyPublisher<PixelBuffer> DecoderProtocol::pacedPixelBuffer(Executor& mainQueue) const {
    const auto frame =
        std::chrono::duration_cast<Duration>(std::chrono::duration<double>(frameDuration(FPS::standard)));
    return paced(pixelBuffer(), 2, frame, mainQueue);
}

}  // namespace sorven
