// An H.264 decoder that keeps its own byte buffer across calls: bytes are
// appended to the carry-over buffer and units are taken from it one start
// code to the next, so a unit is decoded only once the start code behind it
// has arrived (the last unit of a block waits for the next block). SPS and
// PPS are stored; as soon as both are known a format description is made
// after every unit, and a session is made when there is none (the delegate
// is told after each attempt). Failures go to the system log every time.
//
// The carry-over buffer is capped: bytes that never bring a start code
// (garbage from a peer) are dropped, with a warning logged once, instead
// of growing memory without end.
//
// Threads: `decode` and `invalidate` hold the object's lock for their whole
// run, so a settings change on another thread waits for a decode in
// progress. Decoding is synchronous: the delegate is called inside `decode`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kit/media/ByteBuffer.h"
#include "kit/media/FormatDescription.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/codecs/CodecStatus.h"
#include "kit/media/codecs/DecompressionSession.h"
#include "kit/platform/Mutex.h"

namespace sorven {

class H264StreamDecoderDelegate {
public:
    virtual ~H264StreamDecoderDelegate() = default;
    virtual void imageBufferCallBack(const PixelBuffer& imageBuffer) = 0;
    // Told after each attempt to make a session, also a failed one.
    virtual void decoderDidRecreate() = 0;
};

class H264StreamDecoder {
public:
    static constexpr std::size_t defaultMaxCacheSize = 8 * 1024 * 1024;

    explicit H264StreamDecoder(DecompressionSessionFactory sessionFactory = ffmpegDecompressionSessionFactory(),
                               std::size_t maxCacheSize = defaultMaxCacheSize);
    ~H264StreamDecoder();
    H264StreamDecoder(const H264StreamDecoder&) = delete;
    H264StreamDecoder& operator=(const H264StreamDecoder&) = delete;

    // Not owned; the owner clears it before it goes.
    void setDelegate(H264StreamDecoderDelegate* delegate);

    bool useHardwareAcceleratedDecoderSetting() const;
    void setUseHardwareAcceleratedDecoderSetting(bool value);
    bool useHardwareAcceleratedDecoder() const;
    void setUseHardwareAcceleratedDecoder(bool value);

    // Appends the bytes and decodes every unit now complete; nothing does nothing.
    void decode(const std::optional<ByteBuffer>& data);
    // Drops the session, the format, the parameter sets and the buffer.
    void invalidate();
    // True exactly when a session exists and says it runs on hardware.
    bool isUsingHardwareAcceleratedVideoDecoder() const;

    std::optional<ByteBuffer> sps() const;
    std::optional<ByteBuffer> pps() const;
    std::optional<FormatDescription> formatDesc() const;
    bool hasDecompressionSession() const;
    // The bytes received and not yet taken as units.
    std::vector<std::uint8_t> cacheData() const;

private:
    // The next unit, start code included; nothing with fewer than two start codes.
    std::optional<std::vector<std::uint8_t>> findNextNalu() SORVEN_REQUIRES(lock_);
    CodecStatusCode createFromH264ParameterSets() SORVEN_REQUIRES(lock_);
    CodecStatusCode createDecompSession() SORVEN_REQUIRES(lock_);
    CodecStatusCode decodeFrame(std::vector<std::uint8_t> unit) SORVEN_REQUIRES(lock_);
    void decompressionSessionDecodeFrameCallback(CodecStatusCode status, std::optional<PixelBuffer> imageBuffer);

    mutable RecursiveMutex lock_;
    const DecompressionSessionFactory sessionFactory_;
    const std::size_t maxCacheSize_;
    H264StreamDecoderDelegate* delegate_ SORVEN_GUARDED_BY(lock_) = nullptr;
    bool useHardwareAcceleratedDecoderSetting_ SORVEN_GUARDED_BY(lock_) = false;
    bool useHardwareAcceleratedDecoder_ SORVEN_GUARDED_BY(lock_) = true;
    std::vector<std::uint8_t> cacheData_ SORVEN_GUARDED_BY(lock_);
    std::size_t cacheStart_ SORVEN_GUARDED_BY(lock_) = 0;  // bytes of cacheData_ already taken, during `decode`
    std::optional<ByteBuffer> sps_ SORVEN_GUARDED_BY(lock_);
    std::optional<ByteBuffer> pps_ SORVEN_GUARDED_BY(lock_);
    std::optional<FormatDescription> formatDesc_ SORVEN_GUARDED_BY(lock_);
    std::shared_ptr<DecompressionSession> decompressionSession_ SORVEN_GUARDED_BY(lock_);
};

}  // namespace sorven
