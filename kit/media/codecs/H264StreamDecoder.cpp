#include "kit/media/codecs/H264StreamDecoder.h"

#include <cstring>

#include "kit/core/Log.h"
#include "kit/media/codecs/NalUnits.h"
#include "kit/media/codecs/ParameterSets.h"
#include "kit/platform/SystemLog.h"

namespace sorven {

namespace {

// Offset of the first 00 00 00 01 at or after `from` that has at least one
// byte behind it, or nothing.
std::optional<std::size_t> findStartCode(const std::vector<std::uint8_t>& data, std::size_t from) {
    if (data.size() < 5 || from > data.size() - 5) return std::nullopt;
    // Only positions p with p + 4 < size count: search all but the last byte.
    const std::size_t searched = data.size() - 1 - from;
    const void* found = memmem(data.data() + from, searched, annexBStartCode.data(), annexBStartCode.size());
    if (!found) return std::nullopt;
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data.data());
}

}  // namespace

H264StreamDecoder::H264StreamDecoder(DecompressionSessionFactory sessionFactory, std::size_t maxCacheSize)
    : sessionFactory_(std::move(sessionFactory)), maxCacheSize_(maxCacheSize) {}

H264StreamDecoder::~H264StreamDecoder() { invalidate(); }

void H264StreamDecoder::setDelegate(H264StreamDecoderDelegate* delegate) {
    RecursiveMutexLock guard(lock_);
    delegate_ = delegate;
}

bool H264StreamDecoder::useHardwareAcceleratedDecoderSetting() const {
    RecursiveMutexLock guard(lock_);
    return useHardwareAcceleratedDecoderSetting_;
}
void H264StreamDecoder::setUseHardwareAcceleratedDecoderSetting(bool value) {
    RecursiveMutexLock guard(lock_);
    useHardwareAcceleratedDecoderSetting_ = value;
}
bool H264StreamDecoder::useHardwareAcceleratedDecoder() const {
    RecursiveMutexLock guard(lock_);
    return useHardwareAcceleratedDecoder_;
}
void H264StreamDecoder::setUseHardwareAcceleratedDecoder(bool value) {
    RecursiveMutexLock guard(lock_);
    useHardwareAcceleratedDecoder_ = value;
}

std::optional<ByteBuffer> H264StreamDecoder::sps() const {
    RecursiveMutexLock guard(lock_);
    return sps_;
}
std::optional<ByteBuffer> H264StreamDecoder::pps() const {
    RecursiveMutexLock guard(lock_);
    return pps_;
}
std::optional<FormatDescription> H264StreamDecoder::formatDesc() const {
    RecursiveMutexLock guard(lock_);
    return formatDesc_;
}
bool H264StreamDecoder::hasDecompressionSession() const {
    RecursiveMutexLock guard(lock_);
    return decompressionSession_ != nullptr;
}
std::vector<std::uint8_t> H264StreamDecoder::cacheData() const {
    RecursiveMutexLock guard(lock_);
    return cacheData_;
}

void H264StreamDecoder::decode(const std::optional<ByteBuffer>& data) {
    if (!data) return;
    RecursiveMutexLock guard(lock_);
    cacheData_.insert(cacheData_.end(), data->begin(), data->end());
    while (auto unit = findNextNalu()) {
        // Two start codes back to back leave a unit without even a header
        // byte: nothing to take, but the steps after each unit still run.
        switch (unit->size() > annexBStartCode.size() ? (*unit)[4] & 0x1F : 0) {
            case 1:
            case 5: decodeFrame(std::move(*unit)); break;  // with its start code, as sessions take it
            case 7: sps_ = ByteBuffer::copy(std::span(*unit).subspan(4)); break;
            case 8: pps_ = ByteBuffer::copy(std::span(*unit).subspan(4)); break;
            default: break;
        }
        if (sps_ && pps_) {
            if (const auto status = createFromH264ParameterSets(); status != noErr)
                SystemLog::warning("createFromH264ParameterSets error:" + std::to_string(status));
        }
        if (!decompressionSession_ && formatDesc_) {
            if (const auto status = createDecompSession(); status != noErr)
                SystemLog::warning("createDecompSession error:" + std::to_string(status));
            if (delegate_) delegate_->decoderDidRecreate();
        }
    }
    cacheData_.erase(cacheData_.begin(), cacheData_.begin() + static_cast<std::ptrdiff_t>(cacheStart_));
    cacheStart_ = 0;
    // What is left has no start code behind it yet. Past the cap it is
    // garbage or a unit no picture needs: drop it but the last three bytes,
    // which may begin a start code. Checked after taking the complete units,
    // so a large block of them loses none.
    if (cacheData_.size() > maxCacheSize_) {
        cacheData_.erase(cacheData_.begin(), cacheData_.end() - 3);
        Log::warning("H.264 buffer over its cap: bytes without start codes dropped", true);
    }
}

std::optional<std::vector<std::uint8_t>> H264StreamDecoder::findNextNalu() {
    const auto first = findStartCode(cacheData_, cacheStart_);
    if (!first) return std::nullopt;
    const auto second = findStartCode(cacheData_, *first + annexBStartCode.size());
    if (!second) return std::nullopt;
    std::vector<std::uint8_t> unit(cacheData_.begin() + static_cast<std::ptrdiff_t>(*first),
                                   cacheData_.begin() + static_cast<std::ptrdiff_t>(*second));
    // The bytes before `second` go when `decode` is done: erasing them per
    // unit would make a block of many small units cost quadratic time.
    cacheStart_ = *second;
    return unit;
}

CodecStatusCode H264StreamDecoder::createFromH264ParameterSets() {
    auto made = makeH264FormatDescription(*sps_, *pps_);
    if (decompressionSession_ && (!made || !decompressionSession_->canAcceptFormatDescription(*made))) {
        decompressionSession_->invalidate();
        decompressionSession_.reset();
    }
    if (!made) {
        formatDesc_.reset();
        return statusOf(made.error());
    }
    formatDesc_ = std::move(*made);
    return noErr;
}

CodecStatusCode H264StreamDecoder::createDecompSession() {
    decompressionSession_.reset();
    std::optional<DecoderSpecification> specification;
    if (useHardwareAcceleratedDecoderSetting_)
        specification = DecoderSpecification{useHardwareAcceleratedDecoder_, useHardwareAcceleratedDecoder_};
    auto created = sessionFactory_(*formatDesc_, specification,
                                   DestinationImageBufferAttributes{PixelFormat::nv12FullRange, false});
    if (!created) return statusOf(created.error());
    decompressionSession_ = std::move(*created);
    return noErr;
}

CodecStatusCode H264StreamDecoder::decodeFrame(std::vector<std::uint8_t> unit) {
    const std::size_t length = unit.size();
    auto sample = SampleBuffer::make(BlockBuffer(ByteBuffer(std::move(unit))), formatDesc_, 1, {}, {length});
    if (!sample) {
        const auto status = statusOf(sample.error());
        SystemLog::warning("Error creating sample buffer: " + std::to_string(status));
        return status;
    }
    sample->attachments().displayImmediately = true;
    if (!decompressionSession_) return noErr;
    std::uint32_t infoFlags = 0;
    return decompressionSession_->decodeFrame(
        *sample, DecodeFrameFlags::oneTimeRealTimePlayback, &infoFlags,
        [this](CodecStatusCode status, std::uint32_t, std::optional<PixelBuffer> image, MediaTime, MediaTime) {
            decompressionSessionDecodeFrameCallback(status, std::move(image));
        });
}

void H264StreamDecoder::decompressionSessionDecodeFrameCallback(CodecStatusCode status,
                                                                std::optional<PixelBuffer> imageBuffer) {
    if (status != noErr) {
        SystemLog::warning("Decompressed error: codec status " + std::to_string(status));
        return;
    }
    // On the session's thread, while the owner may be changing the delegate.
    H264StreamDecoderDelegate* delegate = nullptr;
    {
        RecursiveMutexLock guard(lock_);
        delegate = delegate_;
    }
    if (delegate && imageBuffer) delegate->imageBufferCallBack(*imageBuffer);
}

void H264StreamDecoder::invalidate() {
    RecursiveMutexLock guard(lock_);
    if (decompressionSession_) decompressionSession_->invalidate();
    formatDesc_.reset();
    decompressionSession_.reset();
    cacheData_.clear();
    cacheStart_ = 0;
    sps_.reset();
    pps_.reset();
}

bool H264StreamDecoder::isUsingHardwareAcceleratedVideoDecoder() const {
    RecursiveMutexLock guard(lock_);
    return decompressionSession_ && decompressionSession_->usingHardwareAcceleratedVideoDecoder().value_or(false);
}

}  // namespace sorven
