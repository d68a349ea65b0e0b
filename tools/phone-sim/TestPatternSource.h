// A generated camera picture encoded live as HEVC (x265 through libavcodec):
// moving colour bars with a bright square that crosses the frame, so every
// picture differs and a viewer can see motion and dropped frames. Key frames
// come once a second and carry the parameter sets; no B-frames, so each
// access unit can be shown as soon as it arrives.
#pragma once

#include <memory>
#include <string>

#include "AccessUnitSource.h"

namespace sorven::tools {

class TestPatternSource final : public AccessUnitSource {
public:
    // Nothing, with `error` set, when the encoder cannot be opened.
    static std::unique_ptr<TestPatternSource> make(int width, int height, int framesPerSecond, std::string& error);
    ~TestPatternSource() override;

    std::optional<ByteBuffer> next() override;

private:
    struct Encoder;
    explicit TestPatternSource(std::unique_ptr<Encoder> encoder);
    void paint();

    std::unique_ptr<Encoder> encoder_;
    long frameIndex_ = 0;
};

}  // namespace sorven::tools
