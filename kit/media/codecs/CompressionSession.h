// An encoding session: the stand-in for the platform's compression session,
// over libavcodec (libx265 for 'hvc1', libx264 for 'avc1'; for 'hvc1' FFmpeg's
// VAAPI encoder first where the hardware factory offers one). It takes pixel
// buffers with their presentation times and hands each encoded frame to the
// output handler given with it, as a sample buffer whose format description
// holds the session's parameter sets (HEVC: VPS, SPS, PPS; H.264: SPS, PPS)
// and whose `notSync` attachment is set on every frame but key frames.
//
// The sample's data is the frame's NAL units in Annex-B form, FFmpeg's own
// packet shared rather than copied: the form the stream travels in, so no
// step turns it into length prefixes and back. (The format description's
// prefix size describes nothing here.)
//
// Hardware and fallback: each time the encoder opens, a session that has not
// seen its hardware encoder fail asks the factory for one; where it gives
// none, libx265 or libx264 opens with the same properties. The choice is
// logged once per process. When the hardware encoder fails while pictures are
// inside it, the session opens the software encoder and hands it every
// picture that has not come out yet, in order, so no picture is lost; the
// session stays on software from then on.
//
// The settings give a stream a live decoder shows at once: no frame
// reordering, closed GOPs with a key frame exactly every
// `maxKeyFrameInterval` frames, Main profile, no encoder-information SEI,
// one frame in flight (real-time), and the input's levels marked full
// range. Properties are set before `prepareToEncodeFrames`; the bit rate
// and frame rate may also change later: the encoder is then reopened before
// the next frame, which therefore starts with a key frame.
//
// Threads: an FFmpeg codec context belongs to one thread, so the whole
// session is used from its owner's thread queue only. Output handlers run
// on that thread, inside `encodeFrame` or `completeFrames`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/media/MediaTime.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/SampleBuffer.h"
#include "kit/media/codecs/CodecStatus.h"
#include "kit/media/codecs/FrameEncoder.h"
#include "kit/platform/Result.h"

namespace sorven {

enum class ProfileLevel { hevcMainAutoLevel, h264MainAutoLevel };

class CompressionSession {
public:
    // status, information flags (always 0 here), the encoded frame (none on failure).
    using OutputHandler = std::function<void(CodecStatusCode, std::uint32_t, std::optional<SampleBuffer>)>;

    // A session for pictures of the given size; the codec is opened by
    // `prepareToEncodeFrames` (or the first frame). The error's value is a
    // CodecStatus or FFmpeg code.
    static Result<std::unique_ptr<CompressionSession>> create(std::int32_t width, std::int32_t height,
                                                              std::uint32_t codecType,
                                                              HardwareEncoderFactory hardware = nullptr);
    ~CompressionSession();
    CompressionSession(const CompressionSession&) = delete;
    CompressionSession& operator=(const CompressionSession&) = delete;

    CodecStatusCode setRealTime(bool realTime);
    CodecStatusCode setAllowFrameReordering(bool allow);
    CodecStatusCode setProfileLevel(ProfileLevel profileLevel);
    CodecStatusCode setAverageBitRate(std::int64_t bitsPerSecond);
    CodecStatusCode setMaxKeyFrameInterval(std::int32_t frames);
    CodecStatusCode setExpectedFrameRate(std::int32_t framesPerSecond);

    std::int64_t averageBitRate() const { return settings_.averageBitRate; }
    std::int32_t expectedFrameRate() const { return settings_.expectedFrameRate; }
    // Whether the encoder opened last runs in hardware (false before one opened).
    bool isHardware() const { return openedHardware_; }
    // The parameter sets of the open encoder; nothing before it opened.
    const std::optional<FormatDescription>& formatDescription() const { return formatDescription_; }

    // Opens the encoder with the properties set so far.
    CodecStatusCode prepareToEncodeFrames();
    // Submits one picture of the session's size. The handler is called once
    // for the frame, when it leaves the encoder (at once in real-time mode).
    // `keyFrame` makes the picture an IDR frame, which a decoder can start on.
    CodecStatusCode encodeFrame(const PixelBuffer& pixelBuffer, MediaTime presentationTime, OutputHandler handler,
                                bool keyFrame = false);
    // Drains every frame still inside the encoder through its handler. The
    // next frame reopens the encoder.
    CodecStatusCode completeFrames();
    // Ends the session: pending frames are dropped without their handlers
    // being called, and later frames are refused with invalidSession.
    void invalidate();

private:
    struct Settings {
        bool realTime = false;
        bool allowFrameReordering = true;
        ProfileLevel profileLevel = ProfileLevel::hevcMainAutoLevel;
        std::int64_t averageBitRate = 0;
        std::int32_t maxKeyFrameInterval = 0;
        std::int32_t expectedFrameRate = 30;
    };
    struct Pending {
        std::int64_t number;
        MediaTime presentationTime;
        OutputHandler handler;
        bool keyFrame;
        // Kept until the frame comes out, for a software encoder to take
        // over should the hardware one fail.
        PixelBuffer picture;
    };

    CompressionSession(std::int32_t width, std::int32_t height, std::uint32_t codecType,
                       HardwareEncoderFactory hardware);
    EncoderConfiguration configuration() const;
    CodecStatusCode open();
    void close();
    CodecStatusCode drain(bool flush);
    // The hardware encoder failed with `status`: software takes over the
    // pictures still pending, and the drain goes on (with a flush if asked).
    CodecStatusCode fallBack(CodecStatusCode status, bool flush);
    void deliver(EncodedPacket packet);

    const std::int32_t width_;
    const std::int32_t height_;
    const std::uint32_t codecType_;
    Settings settings_;
    HardwareEncoderFactory hardware_;
    bool hardwareFailed_ = false;
    bool openedHardware_ = false;
    std::unique_ptr<FrameEncoder> encoder_;
    std::optional<FormatDescription> formatDescription_;
    std::vector<Pending> pending_;
    std::int64_t nextNumber_ = 0;
    bool reopenBeforeNextFrame_ = false;
    bool invalidated_ = false;
};

}  // namespace sorven
