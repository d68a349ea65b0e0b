// A generated camera picture encoded live as HEVC by the kit's HEVCEncoder:
// moving colour bars with a bright square that crosses the frame, so every
// picture differs and a viewer can see motion and dropped frames. Key frames
// come once a second and carry the parameter sets; no B-frames, so each
// access unit can be shown as soon as it arrives.
// Used from one thread (the simulator's video tick or the file writer);
// the encoder's own queues deliver the blocks, which `next` waits for.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "AccessUnitSource.h"
#include "kit/media/PixelBuffer.h"
#include "kit/platform/Cancellable.h"

namespace sorven {
class HEVCEncoder;
}

namespace sorven::tools {

class TestPatternSource final : public AccessUnitSource {
public:
    // Nothing, with `error` set, for a size the encoder cannot take.
    static std::unique_ptr<TestPatternSource> make(int width, int height, int framesPerSecond, std::string& error);
    ~TestPatternSource() override;

    // The next picture's access unit; nothing when the encoder gave none in time.
    std::optional<ByteBuffer> next() override;
    std::optional<std::uint32_t> lastPictureNumber() const override { return lastNumber_; }

    // Draws each picture's number (FrameNumberCode) over the pattern.
    void drawNumbers() { drawNumbers_ = true; }

private:
    TestPatternSource(int width, int height, int framesPerSecond);
    void paint(PixelBuffer& picture) const;

    const int width_;
    const int height_;
    std::unique_ptr<HEVCEncoder> encoder_;
    std::mutex mutex_;
    std::condition_variable blockArrived_;
    std::deque<ByteBuffer> blocks_;
    Cancellable subscription_;
    long frameIndex_ = 0;
    bool drawNumbers_ = false;
    // The numbers of the pictures given to the encoder whose units have not
    // come out yet: one unit comes out per picture, in order.
    std::deque<std::uint32_t> numbersInFlight_;
    std::optional<std::uint32_t> lastNumber_;
};

}  // namespace sorven::tools
