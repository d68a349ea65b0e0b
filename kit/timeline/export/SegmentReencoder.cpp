/*
 * Decodes the plan's segments and encodes them into one movie with common settings. Two feeds, one
 * for pictures and one for sound, walk the segments independently, and the writer's inputs pull
 * from them on one queue. When both have run out the writer is told to finish, and a promise wakes
 * the calling thread, which meanwhile watches for a failed writer. The feeds, flags and promise
 * live in that thread's frame, so the queue must be stopped before it returns.
 */
#include "kit/timeline/export/SegmentReencoder.h"

#include <future>
#include <memory>
#include <optional>

#include "kit/core/Log.h"
#include "kit/media/MediaStatus.h"
#include "kit/media/PixelFormat.h"
#include "kit/media/assets/AssetReader.h"
#include "kit/media/assets/MovieWriter.h"
#include "kit/platform/ThreadQueue.h"

namespace sorven {

namespace {

// Reads one kind of sample through the segments in turn, each shifted to
// where its segment starts. On the re-encoder's queue.
class SegmentFeed {
public:
    // Keeps a reference to the plan, which must outlive the feed.
    SegmentFeed(const CompositionPlan& plan, bool video) : plan_(plan), video_(video) {}

    // Returns none only after the last segment. A segment that cannot be opened, or has no sound
    // when sound is wanted, is passed over; later samples keep their planned times, so that track
    // has a gap.
    std::optional<SampleBuffer> next() {
        while (index_ < plan_.segments.size()) {
            const auto& segment = plan_.segments[index_];
            if (!reader_ && (video_ || segment.hasAudio)) {
                auto made = AssetReader::make(segment.url, pixelFormatCode(PixelFormat::nv12FullRange),
                                              MediaTime::zero(), segment.duration, video_, !video_);
                if (made)
                    reader_ = std::move(*made);
                else
                    Log::error("Could not read " + segment.url.string() + ": " + made.error().message());
            }
            auto sample = reader_
                              ? (video_ ? reader_->copyNextVideoSampleBuffer() : reader_->copyNextAudioSampleBuffer())
                              : std::nullopt;
            if (sample) {
                // A sample at 0.5 s in a segment starting at 2 s comes out at 2.5 s.
                sample->setTiming({SampleTimingInfo{sample->duration(), sample->presentationTimeStamp() + segment.start,
                                                    MediaTime::invalidTime()}});
                return sample;
            }
            reader_.reset();
            ++index_;
        }
        return std::nullopt;
    }

private:
    const CompositionPlan& plan_;
    const bool video_;
    std::size_t index_ = 0;
    std::unique_ptr<AssetReader> reader_;
};

// Appends from the feed while the input takes more; marks it finished at
// the end and says so.
void feed(MovieWriterInput& input, SegmentFeed& samples, bool& finished, const std::function<void()>& onFinished) {
    // Testing `finished` keeps a further request after the end from reporting it twice.
    while (!finished && input.isReadyForMoreMediaData()) {
        auto sample = samples.next();
        if (!sample) {
            finished = true;
            input.markAsFinished();
            onFinished();
            return;
        }
        input.append(*sample);
    }
}

}  // namespace

std::error_code SegmentReencoder::reencode(const CompositionPlan& plan, const std::filesystem::path& url,
                                           const MovieVideoSettings& videoSettings,
                                           const MovieAudioSettings& audioSettings) {
    auto made = MovieWriter::create(url, MovieFileType::mpeg4);
    if (!made) return made.error();
    auto writer = std::move(*made);
    auto video = std::make_shared<MovieWriterInput>(videoSettings);
    auto audio = std::make_shared<MovieWriterInput>(audioSettings);
    video->setExpectsMediaDataInRealTime(false);
    audio->setExpectsMediaDataInRealTime(false);
    writer->add(video);
    writer->add(audio);
    if (!writer->startWriting()) return writer->error();
    writer->startSession(MediaTime::zero());

    // Both inputs are served by this one queue, so the flags need no lock.
    ThreadQueue queue("co.sorven.exporter.timeline.reencode");
    SegmentFeed videoFeed(plan, true);
    SegmentFeed audioFeed(plan, false);
    bool videoDone = false;
    bool audioDone = false;
    std::promise<void> written;
    // Each feed calls this at its end, and only the later one finds both flags set, so finishing
    // starts once.
    auto maybeFinish = [&] {
        if (videoDone && audioDone) writer->finishWriting([&written] { written.set_value(); });
    };
    video->requestMediaDataWhenReady(queue, [&] { feed(*video, videoFeed, videoDone, maybeFinish); });
    audio->requestMediaDataWhenReady(queue, [&] { feed(*audio, audioFeed, audioDone, maybeFinish); });

    // The inputs stop asking once the writer fails; wait for either.
    auto finished = written.get_future();
    while (finished.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
        if (writer->status() == MovieWriter::Status::failed) break;
    }
    // No feed runs past this; a writer told to finish always calls back.
    queue.stop(ThreadQueue::Pending::drop);
    video->markAsFinished();
    audio->markAsFinished();
    // Once finishing has begun its callback uses `written`, so it must have run before this frame
    // goes away.
    if (videoDone && audioDone)
        finished.wait();
    else
        writer->cancelWriting();
    // A writer without an error of its own still needs a code here, since an empty one would mean
    // success.
    if (writer->status() != MovieWriter::Status::completed)
        return writer->error() ? writer->error() : std::error_code(MediaStatus::invalidParameter);
    return {};
}

}  // namespace sorven
