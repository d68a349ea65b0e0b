// A decoding session: the stand-in for the platform's decompression
// session. It is made for one format description (codec and parameter
// sets), takes samples of NAL units in Annex B (each behind a start code,
// the form units travel in, so none is rewritten on the way) and hands each decoded
// picture to an output handler before `decodeFrame` returns: decoding is
// synchronous, so pictures leave in submission order.
//
// The decoders reach sessions through a factory, so a test can put a fake
// in place of the FFmpeg one (ffmpegDecompressionSessionFactory).
//
// Threads: a session is used from its owner's thread only; handlers run on
// that thread, inside `decodeFrame`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "kit/media/FormatDescription.h"
#include "kit/media/MediaTime.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/PixelFormat.h"
#include "kit/media/SampleBuffer.h"
#include "kit/media/codecs/CodecStatus.h"
#include "kit/platform/Result.h"

namespace sorven {

// Whether a session may, or must, run on a hardware decoder. Without a
// specification a session takes hardware where it works.
struct DecoderSpecification {
    bool enableHardwareAcceleratedVideoDecoder = true;
    bool requireHardwareAcceleratedVideoDecoder = false;
};

// What the decoded pictures are made as.
struct DestinationImageBufferAttributes {
    PixelFormat pixelFormat = PixelFormat::nv12FullRange;
    // From the process-wide GPU-compatible pool of their size, so the
    // compositor samples them without a copy.
    bool metalCompatible = false;
};

// Flags of `decodeFrame`.
namespace DecodeFrameFlags {
inline constexpr std::uint32_t enableAsynchronousDecompression = 1u << 0;
inline constexpr std::uint32_t doNotOutputFrame = 1u << 1;
inline constexpr std::uint32_t oneTimeRealTimePlayback = 1u << 2;  // 1x real-time playback
}  // namespace DecodeFrameFlags

// status, information flags, the picture (none on failure), presentation time, duration.
using DecompressionOutputHandler =
    std::function<void(CodecStatusCode, std::uint32_t, std::optional<PixelBuffer>, MediaTime, MediaTime)>;

class DecompressionSession {
public:
    virtual ~DecompressionSession() = default;

    // True when samples of `format` can go to this session as they are: same
    // codec, same parameter sets.
    virtual bool canAcceptFormatDescription(const FormatDescription& format) const = 0;
    // Decodes the sample and calls `handler` with each picture it completes,
    // or once with the failing status and no picture when the sample is
    // refused or cannot be decoded. A slice that does not complete its
    // picture gives no call (and CodecStatus::noPicture as the result).
    virtual CodecStatusCode decodeFrame(const SampleBuffer& sample, std::uint32_t flags, std::uint32_t* infoFlagsOut,
                                        const DecompressionOutputHandler& handler) = 0;
    // Ends the session; later frames fail with CodecStatus::invalidSession.
    virtual void invalidate() = 0;
    // Whether the session runs on a hardware decoder; nothing when it cannot tell.
    virtual std::optional<bool> usingHardwareAcceleratedVideoDecoder() const = 0;
};

// Makes a session for a format; the error's value is a CodecStatus or FFmpeg code.
using DecompressionSessionFactory = std::function<Result<std::shared_ptr<DecompressionSession>>(
    const FormatDescription&, const std::optional<DecoderSpecification>&, const DestinationImageBufferAttributes&)>;

// Sessions over libavcodec's HEVC and H.264 decoders: slice threads only, so
// a picture comes out for the sample that completes it; VAAPI is used where
// a render node decodes the stream, and the software decoder otherwise.
DecompressionSessionFactory ffmpegDecompressionSessionFactory();

}  // namespace sorven
