// One track of a movie being written: video or sound with its settings.
// Samples are handed over with `append` and encoded on the writer's thread
// behind a short queue; `isReadyForMoreMediaData` is false while that queue
// is full, so a real-time source drops what it cannot hand over and never
// waits. An offline source (an export) asks to be called whenever there is
// room (`requestMediaDataWhenReady`) and appends until the input is full.
//
// Made alone (held by a shared_ptr), then added to a writer before it starts writing. Thread-safe:
// every member may be called from any thread, one appender at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include "kit/media/SampleBuffer.h"
#include "kit/media/assets/MovieWriterSettings.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"

namespace sorven {

namespace movie_writer_detail {
class WriterEngine;
}

class MovieWriterInput : public std::enable_shared_from_this<MovieWriterInput> {
public:
    using Settings = std::variant<MovieVideoSettings, MovieAudioSettings>;

    explicit MovieWriterInput(Settings settings);
    MovieWriterInput(const MovieWriterInput&) = delete;
    MovieWriterInput& operator=(const MovieWriterInput&) = delete;

    const Settings& settings() const { return settings_; }
    bool isVideo() const { return std::holds_alternative<MovieVideoSettings>(settings_); }

    // Real-time inputs keep less in their queue and encode for low delay.
    // Set before the writer starts writing.
    void setExpectsMediaDataInRealTime(bool realTime) { realTime_ = realTime; }
    bool expectsMediaDataInRealTime() const { return realTime_; }
    // How many samples wait for encoding at most.
    int queueCapacity() const;

    // False until the writer writes, while the queue is full, once marked
    // finished and after the writer failed.
    bool isReadyForMoreMediaData() const;
    // Queues the sample for encoding without waiting; false (and nothing
    // queued) when the input is not ready or the writer's session has not
    // started. Times are on the source's clock; the writer's session start
    // maps to the movie's time zero, and what lies before it is cut.
    bool append(const SampleBuffer& sample);
    // No more samples; what is queued is still written.
    void markAsFinished();
    // Runs `block` on `executor` now and again whenever the input has room,
    // until it is marked finished or the writer stops writing. The block
    // appends while the input is ready. A block that returns with room left
    // and nothing appended is not asked again until a queued sample is
    // done: whatever it waits for must append itself (or mark the input
    // finished) once it arrives. `executor` must outlive the input.
    void requestMediaDataWhenReady(Executor& executor, std::function<void()> block);

private:
    friend class movie_writer_detail::WriterEngine;
    friend class MovieWriter;

    void attach(std::shared_ptr<movie_writer_detail::WriterEngine> engine, int track);
    // From the writer's thread: one queued sample is done.
    void sampleDone();
    void scheduleRequest();

    const Settings settings_;
    std::atomic<bool> realTime_{false};
    std::atomic<int> pending_{0};
    std::atomic<bool> finished_{false};
    std::atomic<bool> requestScheduled_{false};
    std::atomic<std::uint64_t> appended_{0};

    mutable Mutex mutex_;
    std::shared_ptr<movie_writer_detail::WriterEngine> engine_ SORVEN_GUARDED_BY(mutex_);
    int track_ SORVEN_GUARDED_BY(mutex_) = -1;
    Executor* requestExecutor_ SORVEN_GUARDED_BY(mutex_) = nullptr;
    std::function<void()> requestBlock_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven
