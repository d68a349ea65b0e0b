// What the codec tests share: numbered pictures whose number survives
// lossy coding, a recorder of log lines, a fake decoding session for the
// decoders' own logic, and a few hand-made NAL units.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "kit/core/Log.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/codecs/DecompressionSession.h"
#include "kit/media/codecs/NalUnits.h"
#include "kit/platform/Sanitizers.h"
#include "support/Recorder.h"
#include "support/TestSupport.h"

#if SORVEN_ADDRESS_SANITIZER
// x265 keeps a few buffers of each encoder it opened past its close; they
// are the library's, not ours. (Each test program is one file, so this
// definition appears once in it.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
#endif

namespace sorven::test {

// A '420f' picture showing `number` (0..255) as eight big black or white
// squares along the top, mid-grey elsewhere.
inline PixelBuffer numberedPicture(int width, int height, int number) {
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, width, height);
    EXPECT_TRUE(picture);
    const int square = std::min(width / 8, 128);
    auto* luma = picture->mutableBaseAddress(0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t value = 128;
            if (y < square && x < 8 * square) value = (number >> (x / square)) & 1 ? 255 : 0;
            luma[y * picture->bytesPerRow(0) + x] = value;
        }
    auto* chroma = picture->mutableBaseAddress(1);
    for (int y = 0; y < (height + 1) / 2; ++y)
        std::fill_n(chroma + y * picture->bytesPerRow(1), picture->bytesPerRow(1), 128);
    return *picture;
}

// The number a numbered picture shows, read from the centre of each square.
inline int pictureNumber(const PixelBuffer& picture) {
    const int square = std::min(picture.width() / 8, 128);
    int number = 0;
    const auto lock = picture.lock(true);
    for (int bit = 0; bit < 8; ++bit) {
        const int x = bit * square + square / 2, y = square / 2;
        if (picture.baseAddress(0)[y * picture.bytesPerRow(0) + x] > 128) number |= 1 << bit;
    }
    return number;
}

// The log lines written while it lives.
class LogRecorder {
public:
    std::vector<std::string> errors() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (const auto& entry : entries_)
            if (entry.level == Log::Level::error) found.push_back(entry.message);
        return found;
    }
    std::size_t count(const std::string& text) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(entries_.begin(), entries_.end(), [&](const Log::Entry& e) { return e.message == text; }));
    }

private:
    mutable std::mutex mutex_;
    std::vector<Log::Entry> entries_;
    Cancellable subscription_ = Log::logs().sink([this](const Log::Entry& entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    });
};

// The lines the process's log handler writes, as opposed to every call
// (Log::logs also shows calls the once option keeps from being written).
// Installs the handler the first time; call before anything logs.
class WrittenLog {
public:
    static WrittenLog& shared() {
        static WrittenLog log;
        return log;
    }
    std::size_t count(const std::string& text) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), text));
    }

private:
    struct Handler final : LogHandler {
        LogHandlerLevel minimumLevel() const override { return LogHandlerLevel::debug; }
        void log(const LogRecord& record) override {
            std::lock_guard lock(shared().mutex_);
            shared().lines_.push_back(record.message);
        }
    };
    WrittenLog() {
        configureConstantsForTests();
        Log::setup("test", [](const std::string&, const std::string&) { return std::make_unique<Handler>(); });
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Stands in for a decoding session: records every sample, answers with a
// small picture (or with `failWith`), accepts a format while its parameter
// sets are the ones it was made for.
struct FakeSessions {
    struct Record {
        std::vector<std::vector<std::uint8_t>> samples;
        std::vector<const std::uint8_t*> sampleAddresses;  // where each sample's first piece lies
        std::atomic<int> made{0};
        std::optional<bool> hardware;  // what the session says of itself
        CodecStatusCode failWith = noErr;
        std::vector<std::size_t> parameterSetCounts;
        std::mutex mutex;
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();

    class Session final : public DecompressionSession {
    public:
        Session(FormatDescription format, std::shared_ptr<Record> record)
            : format_(std::move(format)), record_(std::move(record)) {}
        bool canAcceptFormatDescription(const FormatDescription& format) const override {
            if (format.parameterSetCount() != format_.parameterSetCount()) return false;
            for (std::size_t i = 0; i < format.parameterSetCount(); ++i)
                if (format.parameterSet(i) != format_.parameterSet(i)) return false;
            return true;
        }
        CodecStatusCode decodeFrame(const SampleBuffer& sample, std::uint32_t, std::uint32_t*,
                                    const DecompressionOutputHandler& handler) override {
            CodecStatusCode status;
            {
                std::lock_guard lock(record_->mutex);
                record_->samples.push_back(sample.encodedData()->toVector());
                record_->sampleAddresses.push_back(sample.dataBuffer()->blocks().front().data());
                status = record_->failWith;
            }
            if (status != noErr) {
                handler(status, 0, std::nullopt, MediaTime::invalidTime(), MediaTime::invalidTime());
                return status;
            }
            handler(noErr, 0, PixelBuffer::create(PixelFormat::nv12FullRange, 16, 16), MediaTime::invalidTime(),
                    MediaTime::invalidTime());
            return noErr;
        }
        void invalidate() override {}
        std::optional<bool> usingHardwareAcceleratedVideoDecoder() const override { return record_->hardware; }

    private:
        FormatDescription format_;
        std::shared_ptr<Record> record_;
    };

    DecompressionSessionFactory factory() const {
        return [record = record](
                   const FormatDescription& format, const std::optional<DecoderSpecification>&,
                   const DestinationImageBufferAttributes&) -> Result<std::shared_ptr<DecompressionSession>> {
            ++record->made;
            return std::shared_ptr<DecompressionSession>(std::make_shared<Session>(format, record));
        };
    }
    std::vector<std::vector<std::uint8_t>> samples() const {
        std::lock_guard lock(record->mutex);
        return record->samples;
    }
};

using Bytes = std::vector<std::uint8_t>;

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
inline Bytes annexB(const Bytes& unit) { return concat({Bytes(annexBStartCode.begin(), annexBStartCode.end()), unit}); }
inline Bytes lengthPrefixed(const Bytes& unit) {
    Bytes out;
    appendLengthPrefixed(out, unit);
    return out;
}

}  // namespace sorven::test

#include "kit/media/codecs/CompressionSession.h"

namespace sorven::test {

// The parameter sets a real encoder makes for a picture size: HEVC VPS,
// SPS, PPS or H.264 SPS, PPS.
inline std::vector<Bytes> realParameterSets(std::uint32_t codecType, int width, int height) {
    auto session = CompressionSession::create(width, height, codecType);
    EXPECT_TRUE(session);
    if (!session) return {};
    (*session)->setRealTime(true);
    (*session)->setAllowFrameReordering(false);
    EXPECT_EQ((*session)->prepareToEncodeFrames(), noErr);
    std::vector<Bytes> sets;
    const auto& format = (*session)->formatDescription();
    for (std::size_t i = 0; format && i < format->parameterSetCount(); ++i)
        sets.push_back(format->parameterSet(i)->toVector());
    return sets;
}

}  // namespace sorven::test
