// What the FFmpeg-backed sessions share (internal to the codecs; includes
// FFmpeg): owning pointers for FFmpeg objects and the picture converter
// between pixel buffers and FFmpeg frames. Each converter belongs to one
// session and is used from that session's thread only.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <optional>
#include <string>

#include "kit/media/ByteBuffer.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/codecs/CodecStatus.h"
#include "kit/media/ffmpeg/FFmpegHandles.h"

struct SwsContext;

namespace sorven::codecs_detail {

using CodecContextPtr = ffmpeg::CodecContext;
using FramePtr = ffmpeg::Frame;
using PacketPtr = ffmpeg::Packet;

struct BufferRefDeleter {
    void operator()(AVBufferRef* ref) const { av_buffer_unref(&ref); }
};
using BufferRefPtr = std::unique_ptr<AVBufferRef, BufferRefDeleter>;

// The first DRM render node (/dev/dri/renderD128 and up): where VAAPI can
// run at all. Nothing on a machine without a GPU device.
std::optional<std::string> firstRenderNode();

// The packet's bytes, sharing FFmpeg's reference-counted buffer rather than
// copying it (copied only when the packet has no buffer of its own).
ByteBuffer packetBytes(const AVPacket& packet);

// Converts pictures with libswscale, keeping one context for as long as the
// source and destination stay the same.
class PictureConverter {
public:
    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Fills `frame` (format, size and buffers already set; full range, BT.709)
    // from the pixel buffer, which must have the frame's size.
    CodecStatusCode toFrame(const PixelBuffer& source, AVFrame& frame);
    // Fills `destination` ('420f', the frame's size) from the decoded frame,
    // expanding video-range levels to full range and keeping the matrix, and
    // sets its colour description.
    CodecStatusCode toPixelBuffer(const AVFrame& frame, const PixelBuffer& destination);

private:
    struct Key {
        int width = 0, height = 0, source = -1, destination = -1;
        bool sourceFull = false, destinationFull = false;
        int sourceMatrix = 0, destinationMatrix = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    bool prepare(const Key& key);
    CodecStatusCode convert(const Key& key, const std::uint8_t* const sourcePlanes[], const int sourceStrides[],
                            std::uint8_t* const destinationPlanes[], const int destinationStrides[]);

    SwsContext* context_ = nullptr;
    Key key_;
};

}  // namespace sorven::codecs_detail
