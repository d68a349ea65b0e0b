#include "kit/live/broadcast/ProgramGapFiller.h"

#include <vector>

#include "kit/core/Log.h"
#include "kit/live/broadcast/RtmpStream.h"

namespace sorven {
namespace {

// A timer that ran this late lost the slots it missed, as a camera would:
// the stream does not make up for them in a burst.
constexpr Duration maxCatchUp = std::chrono::milliseconds(500);

}  // namespace

ProgramGapFiller::ProgramGapFiller(RtmpStream& stream, Executor& executor,
                                   std::function<PixelBuffer()> makePausePicture, Settings settings)
    : stream_(stream), executor_(executor), makePausePicture_(std::move(makePausePicture)), settings_(settings) {}

ProgramGapFiller::~ProgramGapFiller() {
    safety_.cancel();
    stop();
}

void ProgramGapFiller::start() {
    MutexLock lock(mutex_);
    timer_.cancel();
    const std::uint64_t generation = ++generation_;
    startedAt_ = executor_.clock().now();
    pictures_ = {};
    silence_ = {};
    // Half a frame's time: the picture due in a slot is late by half a
    // frame at most, however the timer's ticks fall.
    const Duration interval = std::chrono::nanoseconds(1'000'000'000 / (2 * settings_.frameRate));
    timer_ = Timer::repeating(executor_, interval, safety_.bind([this, generation] {
        {
            MutexLock check(mutex_);
            if (generation != generation_) return;
        }
        tick();
    }));
}

void ProgramGapFiller::stop() {
    MutexLock lock(mutex_);
    ++generation_;
    timer_.cancel();
}

void ProgramGapFiller::tick() {
    const Instant now = executor_.clock().now();
    const auto lastPicture = stream_.lastProgramAppend(MediaType::video);
    const auto lastSound = stream_.lastProgramAppend(MediaType::audio);
    MutexLock lock(mutex_);
    for (auto n = due(pictures_, lastPicture, now, settings_.frameRate, 1); n > 0; --n) {
        appendPicture(timeOf(pictures_, pictures_.sent, settings_.frameRate));
        pictures_.sent += 1;
    }
    const int samples = settings_.samplesPerBuffer;
    for (auto n = due(silence_, lastSound, now, settings_.sampleRate, samples); n > 0; --n) {
        appendSilence(timeOf(silence_, silence_.sent, settings_.sampleRate));
        silence_.sent += samples;
    }
}

Instant ProgramGapFiller::timeOf(const Run& run, std::int64_t units, std::int64_t perSecond) {
    // In whole seconds and what is left, so a long gap cannot overflow.
    return run.origin.value_or(Instant{}) + std::chrono::seconds(units / perSecond) +
           Duration(units % perSecond * 1'000'000'000 / perSecond);
}

std::int64_t ProgramGapFiller::due(Run& run, std::optional<Instant> lastProgram, Instant now, std::int64_t perSecond,
                                   std::int64_t unitsPerStandIn) const {
    const Instant programSent = lastProgram.value_or(startedAt_);
    if (now - programSent <= settings_.pauseAfter) {
        run = {};
        return 0;
    }
    // The gap begins where the program's wait for it ended.
    if (!run.origin) run = {programSent + settings_.pauseAfter, 0};
    if (now - timeOf(run, run.sent, perSecond) > maxCatchUp) {
        const std::int64_t missed = (now - timeOf(run, run.sent, perSecond)).count() * perSecond / 1'000'000'000;
        run.sent += missed / unitsPerStandIn * unitsPerStandIn;
    }
    // A picture goes once its slot has begun; a sound buffer once the
    // stretch its samples cover has passed.
    const std::int64_t lead = unitsPerStandIn > 1 ? unitsPerStandIn : 0;
    std::int64_t count = 0;
    while (timeOf(run, run.sent + count * unitsPerStandIn + lead, perSecond) <= now) ++count;
    return count;
}

void ProgramGapFiller::appendPicture(Instant at) {
    if (!pausePicture_) pausePicture_ = makePausePicture_();
    const SampleTimingInfo timing{MediaTime::make(1, settings_.frameRate), MediaTime::fromInstant(at),
                                  MediaTime::invalidTime()};
    auto picture = SampleBuffer::make(*pausePicture_, timing);
    if (!picture) return;
    stream_.appendStandIn(*picture, MediaType::video);
}

void ProgramGapFiller::appendSilence(Instant at) {
    const auto samples = static_cast<std::size_t>(settings_.samplesPerBuffer);
    if (!silentFormat_) {
        auto format = FormatDescription::makeAudio(AudioStreamDescription::float32(settings_.sampleRate, 1, true));
        if (!format) {
            Log::error("The stream's silence has no format", true);
            return;
        }
        silentFormat_ = *format;
        silentBlock_ = BlockBuffer(ByteBuffer(std::vector<std::uint8_t>(samples * sizeof(float), 0)));
    }
    const SampleTimingInfo timing{MediaTime::make(1, settings_.sampleRate), MediaTime::fromInstant(at),
                                  MediaTime::invalidTime()};
    auto silence = SampleBuffer::make(*silentBlock_, *silentFormat_, settings_.samplesPerBuffer, {timing});
    if (!silence) return;
    stream_.appendStandIn(*silence, MediaType::audio);
}

}  // namespace sorven
