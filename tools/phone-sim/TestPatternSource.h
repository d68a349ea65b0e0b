// A generated camera picture encoded live as HEVC by the kit's HEVCEncoder.
// Two looks: `bars`, moving colour bars with a bright square that crosses
// the frame, so every picture differs and a viewer can see motion and
// dropped frames (cheap to encode, about 1.4 Mbit/s at 1080p30); and
// `texture`, closer to what a phone's camera sends: a detailed texture that
// pans and sways, with fresh sensor-like grain in every picture, encoded at
// 6 Mbit/s at 1080p30 (in proportion to the area at other sizes), which it
// fills. Key frames come once a second and carry the parameter sets; no
// B-frames, so each access unit can be shown as soon as it arrives.
// Used from one thread (the simulator's video tick or the file writer);
// the encoder's own queues deliver the blocks, which `next` waits for.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "AccessUnitSource.h"
#include "kit/media/PixelBuffer.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/ConditionVariable.h"

namespace sorven {
class HEVCEncoder;
}

namespace sorven::tools {

class TestPatternSource final : public AccessUnitSource {
public:
    enum class Look { bars, texture };

    // Nothing, with `error` set, for a size the encoder cannot take.
    static std::unique_ptr<TestPatternSource> make(int width, int height, int framesPerSecond, std::string& error,
                                                   Look look = Look::bars);
    // The encoder's average bit rate for the look at that size.
    static std::int64_t bitRate(Look look, int width, int height);
    ~TestPatternSource() override;

    // The next picture's access unit; nothing when the encoder gave none in time.
    std::optional<ByteBuffer> next() override;
    std::optional<std::uint32_t> lastPictureNumber() const override { return lastNumber_; }

    // Draws each picture's number (FrameNumberCode) over the pattern.
    void drawNumbers() { drawNumbers_ = true; }

private:
    TestPatternSource(int width, int height, int framesPerSecond, Look look);
    void paint(PixelBuffer& picture) const;
    void paintTexture(PixelBuffer& picture);

    const int width_;
    const int height_;
    const Look look_;
    // The texture look's detail, twice the picture's size each way so a pan
    // never runs out of it, and its grain generator's state.
    std::vector<std::uint8_t> texture_;
    std::uint64_t grain_ = 0x9E3779B97F4A7C15ull;
    std::unique_ptr<HEVCEncoder> encoder_;
    Mutex mutex_;
    ConditionVariable blockArrived_;
    std::deque<ByteBuffer> blocks_ SORVEN_GUARDED_BY(mutex_);
    Cancellable subscription_;
    long frameIndex_ = 0;
    bool drawNumbers_ = false;
    // The numbers of the pictures given to the encoder whose units have not
    // come out yet: one unit comes out per picture, in order.
    std::deque<std::uint32_t> numbersInFlight_;
    std::optional<std::uint32_t> lastNumber_;
};

}  // namespace sorven::tools
