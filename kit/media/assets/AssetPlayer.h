// Plays one movie file for the timeline (AssetPlayerProtocol.h): one engine
// plays and scrubs, a second one on the same file skims, so skimming never
// moves the playback position (AssetPlayerEngine.h).
//
// Playing: a main-loop timer every 1/30 s reads the playing engine's item
// time for the present host time. A time past `until` (equal does not
// count) pauses, stops the timer and publishes the end event; a time at or
// before zero publishes nothing; otherwise the item time is published, and
// the newest decoded picture due by then, if there is a new one, goes out
// re-timed: 1/30 s long, presented at the host clock's present time, no
// decode time. The engine reaching the end of the movie stops the timer and
// publishes the end event too (once per play).
//
// Scrubbing and skimming seek exactly; the frame at the target goes out
// untimed, from the engine's worker thread, unless a newer seek superseded
// it. No frame: "Could not copy pixel buffer at time: " and the position,
// at debug level. A movie that cannot be read gives no frames, no item times
// and no end event; construction never fails.
//
// Sound plays through the audio sink given (AudioSink::makeDefault() when
// none is); muting silences the playing engine only.
//
// Threads: the operations run on the main loop. Releasing the player stops
// everything: nothing it started publishes afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "kit/media/assets/AssetPlayerEngine.h"
#include "kit/media/assets/AssetPlayerProtocol.h"
#include "kit/media/assets/AudioSink.h"
#include "kit/media/assets/SampleBufferStream.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/Timer.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

class AssetPlayer final : public AssetPlayerProtocol {
public:
    static constexpr Duration tickInterval = Duration(1'000'000'000 / 30);

    explicit AssetPlayer(const std::filesystem::path& url, std::shared_ptr<AudioSink> sink = nullptr);
    ~AssetPlayer() override;
    AssetPlayer(const AssetPlayer&) = delete;
    AssetPlayer& operator=(const AssetPlayer&) = delete;

    AnyPublisher<std::optional<SampleBuffer>> scrubbingSampleBufferPublisher() const override {
        return scrubbingSampleBuffer_.publisher();
    }
    AnyPublisher<std::optional<SampleBuffer>> skimmingSampleBufferPublisher() const override {
        return skimmingSampleBuffer_.publisher();
    }
    AnyPublisher<std::optional<double>> itemTimePublisher() const override { return itemTime_.publisher(); }
    AnyPublisher<std::optional<EndEvent>> didEndPublisher() const override { return didEnd_.publisher(); }
    std::optional<double> itemTime() const { return itemTime_.get(); }

    bool isMuted() const override { return scrubbing_.isMuted(); }
    void setMuted(bool muted) override { scrubbing_.setMuted(muted); }

    void play(MediaTime until) override;
    void pause() override;
    void scrub(std::optional<MediaTime> time) override;
    void skim(std::optional<MediaTime> time) override;

private:
    void tick(const MediaTime& until, std::uint64_t session);
    void endOfItem(std::uint64_t session);
    void showSeekResult(AssetPlayerEngine::SeekOutcome outcome, SampleBufferStream& stream);

    SampleBufferStream scrubbingSampleBuffer_;
    SampleBufferStream skimmingSampleBuffer_;
    Published<std::optional<double>> itemTime_{std::nullopt};
    Published<std::optional<EndEvent>> didEnd_{std::nullopt};
    AssetPlayerEngine scrubbing_;
    AssetPlayerEngine skimming_;
    Timer timer_;
    // Numbers each play; a pause or an end makes the running one stale.
    std::uint64_t session_ = 0;
    ScopedTaskSafety safety_;
};

}  // namespace sorven
