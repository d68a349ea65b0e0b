// One opened encoder that a compression session drives: pictures in, each
// with the number the session gave it, and Annex-B packets out in the order
// the encoder finishes them. Two kinds exist: FFmpeg's software encoders
// (libx265, libx264) and FFmpeg's VAAPI HEVC encoder on a render node. The
// session tries the hardware one through a HardwareEncoderFactory and falls
// back to software with the same configuration, so the factory is also the
// place where a test makes the hardware attempt fail.
//
// Threads: an encoder belongs to its session and is used on the session's
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kit/media/ByteBuffer.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/codecs/CodecStatus.h"
#include "kit/platform/Result.h"

namespace sorven {

// What an encoder is opened with; the session's properties at the time.
struct EncoderConfiguration {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t codecType = 0;
    bool realTime = false;
    bool allowFrameReordering = true;
    std::int64_t averageBitRate = 0;
    std::int32_t maxKeyFrameInterval = 0;
    std::int32_t expectedFrameRate = 30;
};

// One finished frame: its NAL units behind start codes as the encoder wrote
// them (FFmpeg's own buffer, shared rather than copied).
struct EncodedPacket {
    ByteBuffer data;
    std::int64_t number = 0;
    bool keyFrame = false;
};

class FrameEncoder {
public:
    virtual ~FrameEncoder() = default;

    // Names the encoder in log lines ("libx265", "hevc_vaapi on /dev/dri/renderD128").
    virtual std::string description() const = 0;
    virtual bool isHardware() const = 0;
    // The parameter sets in Annex-B form (HEVC VPS, SPS, PPS; H.264 SPS, PPS).
    virtual std::span<const std::uint8_t> parameterSets() const = 0;

    // Hands one picture of the configured size to the encoder; `keyFrame`
    // makes it an IDR picture, whatever the key-frame interval says.
    virtual CodecStatusCode send(const PixelBuffer& picture, std::int64_t number, bool keyFrame) = 0;
    // Tells the encoder no more pictures come, so `receive` gives all it holds.
    virtual CodecStatusCode sendEnd() = 0;
    // The next finished frame; nothing when the encoder needs more pictures
    // first (or, after `sendEnd`, has given everything).
    virtual Result<std::optional<EncodedPacket>> receive() = 0;
};

// Opens a hardware encoder for the configuration, or says why it cannot.
using HardwareEncoderFactory =
    std::function<Result<std::unique_ptr<FrameEncoder>>(const EncoderConfiguration& configuration)>;

// FFmpeg's VAAPI HEVC encoder on the first render node (/dev/dri/renderD*),
// or on `renderNode` when one is given. Fails with codecNotFound where there
// is no render node, no VAAPI encoder in FFmpeg or the codec is not HEVC,
// and with FFmpeg's status where the device or the encoder cannot open.
HardwareEncoderFactory vaapiEncoderFactory(std::optional<std::string> renderNode = std::nullopt);

// The software encoder for the configuration: libx265 for HEVC, libx264 for
// H.264.
Result<std::unique_ptr<FrameEncoder>> openSoftwareEncoder(const EncoderConfiguration& configuration);

}  // namespace sorven
