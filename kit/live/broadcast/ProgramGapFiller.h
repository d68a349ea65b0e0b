// Keeps a published stream at its rate while the program sends nothing: a
// scene whose phone is absent has no picture and a session without a
// microphone no sound, yet a stream that sends nothing looks dead to its
// server and its viewers. Once the program has appended no picture for
// `pauseAfter`, the pause picture the virtual camera shows in that case goes
// out at the stream's frame rate; once it has appended no sound for as long,
// silence goes out at the stream's sample rate. Both are timed on the
// executor's clock, counted from the moment the gap began, so they keep their
// rate whenever the timer runs late; a gap that begins again restarts the
// count. What the program appends takes over at once.
//
// `start()` and `stop()` may be called from any thread; the timer runs on
// the executor, which outlives the filler. The pause picture is made on the
// executor the first time it is needed and kept, and each stand-in shares
// it: no picture is drawn or copied per frame.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "kit/media/FormatDescription.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/Timer.h"

namespace sorven {

class RtmpStream;

class ProgramGapFiller {
public:
    struct Settings {
        int frameRate = 30;
        int sampleRate = 48000;
        // A silence buffer's length, in samples: one AAC frame.
        int samplesPerBuffer = 1024;
        // As long as the virtual camera waits before it shows the pause
        // picture.
        Duration pauseAfter = std::chrono::seconds(1);
    };

    ProgramGapFiller(RtmpStream& stream, Executor& executor, std::function<PixelBuffer()> makePausePicture,
                     Settings settings);
    ProgramGapFiller(RtmpStream& stream, Executor& executor, std::function<PixelBuffer()> makePausePicture)
        : ProgramGapFiller(stream, executor, std::move(makePausePicture), Settings{}) {}
    ~ProgramGapFiller();
    ProgramGapFiller(const ProgramGapFiller&) = delete;
    ProgramGapFiller& operator=(const ProgramGapFiller&) = delete;

    // From the publication's start: the program's silence counts from now.
    void start();
    void stop();

private:
    // A run of stand-ins at a fixed rate, counted from where it began.
    struct Run {
        std::optional<Instant> origin;
        std::int64_t sent = 0;
    };

    // On the executor.
    void tick();
    // How many stand-ins of `run` are due by `now`, the first at `run.sent`
    // units (pictures or samples) from its origin; starts the run where the
    // program's silence began, or ends it where the program is back.
    std::int64_t due(Run& run, std::optional<Instant> lastProgram, Instant now, std::int64_t perSecond,
                     std::int64_t unitsPerStandIn) const SORVEN_REQUIRES(mutex_);
    static Instant timeOf(const Run& run, std::int64_t units, std::int64_t perSecond);
    void appendPicture(Instant at) SORVEN_REQUIRES(mutex_);
    void appendSilence(Instant at) SORVEN_REQUIRES(mutex_);

    RtmpStream& stream_;
    Executor& executor_;
    const std::function<PixelBuffer()> makePausePicture_;
    const Settings settings_;

    mutable Mutex mutex_;
    Timer timer_ SORVEN_GUARDED_BY(mutex_);
    std::uint64_t generation_ SORVEN_GUARDED_BY(mutex_) = 0;
    Instant startedAt_ SORVEN_GUARDED_BY(mutex_);
    Run pictures_ SORVEN_GUARDED_BY(mutex_);
    Run silence_ SORVEN_GUARDED_BY(mutex_);
    std::optional<PixelBuffer> pausePicture_ SORVEN_GUARDED_BY(mutex_);
    std::optional<BlockBuffer> silentBlock_ SORVEN_GUARDED_BY(mutex_);
    std::optional<FormatDescription> silentFormat_ SORVEN_GUARDED_BY(mutex_);
    // Last: a tick running as the filler goes is waited for.
    ScopedTaskSafety safety_;
};

}  // namespace sorven
