// Reads the samples of one movie file over a time range [startTime, endTime),
// one sample buffer at a time: decoded video frames as pixel buffers of the
// pixel format the caller chooses, and sound as linear PCM. The clip exporter
// makes one with '420f' and pulls video with copyNextVideoSampleBuffer() and
// sound with copyNextAudioSampleBuffer() until each returns nothing.
//
// What comes out:
//   - Video: the first frame is the one showing at `startTime` (the last one
//     starting at or before it), stamped with `startTime` and the rest of its
//     duration when it started earlier; then every frame starting before
//     `endTime`, in presentation order, with its own time and duration and no
//     decode time. Pictures come from the shared pool of their size and
//     format ('420f', '420v', 'y420' or 'BGRA'; full range for '420f').
//   - Sound ('lpcm'): interleaved native-endian 32-bit float at the track's
//     own sample rate and channel count (nothing is resampled or remixed).
//     Each sample buffer is one block of PCM frames: `numSamples` is the
//     frame count, its one timing entry holds the first frame's presentation
//     time and a duration of 1/rate, and `sampleSizes` is {4 x channels}.
//     Blocks begin at `startTime` (the first sample at or after it), follow
//     one another without gaps or overlap, and every sample lies strictly
//     before `endTime`.
//
// Movies come from the library and from imports and are not trusted:
// construction refuses anything but an MPEG-4/QuickTime file with video or
// sound, probing is bounded (MovieDemuxer.h), and a corrupt or truncated
// file yields an error or fewer samples, never a crash or a hang.
//
// Threads: a reader is used by one thread at a time, and its published
// properties change on that thread. FFmpeg's contexts live on the reader's
// own worker thread ("co.sorven.AssetReader.<UUID>"); each call waits for it,
// since every call but the destructor's returns what the worker read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "kit/media/MediaTime.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/Result.h"
#include "kit/platform/ThreadQueue.h"
#include "kit/platform/reactive/LatestFrameStream.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

class AssetReader {
public:
    // The state of the underlying reader: not started, reading, every output
    // read to its end, failed (see `readerError`), cancelled.
    enum class Status { unknown, reading, completed, failed, cancelled };

    // Fails with an error of the "ffmpeg" category when the file cannot be
    // opened as a movie (missing, unreadable, not a movie, no video or
    // sound track, no decoder for a track to be read), an IrregularFile
    // (RegularFile.h) when it is no regular file (a named pipe: never
    // opened, so nothing waits on it),
    // MediaStatus::unsupportedFormat for an output format it cannot make, and
    // MediaStatus::invalidParameter for a range that is not a range (a start
    // that is not a number, an end before it).
    static Result<std::unique_ptr<AssetReader>> make(const std::filesystem::path& url, std::uint32_t outputFormat,
                                                     MediaTime startTime, MediaTime endTime, bool shouldReadVideo,
                                                     bool shouldReadAudio);
    ~AssetReader();
    AssetReader(const AssetReader&) = delete;
    AssetReader& operator=(const AssetReader&) = delete;

    // The next sample of that kind, or nothing when the range (or the track)
    // is over or there is no such output. The first call of either starts
    // the reader; a start that fails is logged ("Could not start reading
    // asset " and the error) and tried again by the next call.
    std::optional<SampleBuffer> copyNextVideoSampleBuffer();
    std::optional<SampleBuffer> copyNextAudioSampleBuffer();

    // Starts the reader itself and reads every video sample, publishing each
    // through `sampleBuffer` and the reader's status through `status`; ends
    // when no further sample comes. Used instead of the copy operations. A
    // refused start writes ">>> Error start reading" to standard output.
    void startReading();

    std::optional<SampleBuffer> sampleBuffer() const { return sampleBuffer_.get(); }
    AnyPublisher<std::optional<SampleBuffer>> sampleBufferPublisher() const { return sampleBuffer_.publisher(); }
    // The reader's status as last observed by startReading().
    std::optional<Status> status() const { return status_.get(); }
    AnyPublisher<std::optional<Status>> statusPublisher() const { return status_.publisher(); }

    // The underlying reader as it stands now.
    Status readerStatus() const;
    // Why it failed; nothing while it has not.
    std::optional<std::error_code> readerError() const;

    MediaTime startTime() const { return startTime_; }
    MediaTime endTime() const { return endTime_; }
    bool hasVideoTrackOutput() const { return hasVideoOutput_; }
    bool hasAudioTrackOutput() const { return hasAudioOutput_; }
    bool didStartReading() const { return didStartReading_; }

private:
    struct Engine;
    AssetReader(MediaTime startTime, MediaTime endTime);
    // The first copy of either kind starts the reader.
    void startIfNeeded();

    LatestFrameStream<SampleBuffer> sampleBuffer_;
    Published<std::optional<Status>> status_{std::nullopt};
    const MediaTime startTime_;
    const MediaTime endTime_;
    bool hasVideoOutput_ = false;
    bool hasAudioOutput_ = false;
    bool didStartReading_ = false;
    mutable ThreadQueue queue_;
    std::unique_ptr<Engine> engine_;  // on queue_
};

}  // namespace sorven
