/*
 * Imitates playback with a repeating timer that publishes times and absent frames. play() captures
 * the scrub point and start instant, so a later scrub() affects only the next play().
 */
#include "kit/media/assets/DummyAssetPlayer.h"

#include "kit/media/assets/AssetPlayer.h"
#include "kit/platform/Check.h"

namespace sorven {

DummyAssetPlayer::DummyAssetPlayer(Executor& executor) : executor_(executor) {}

DummyAssetPlayer::~DummyAssetPlayer() {
    // The tick captures `this`, so its guard and its timer are both cancelled before the members
    // go.
    safety_.cancel();
    timer_.cancel();
}

void DummyAssetPlayer::play(MediaTime until) {
    SORVEN_DCHECK_RUN_ON(executor_);
    const double remaining = (until - scrubPoint_).seconds();
    const double scrubPoint = scrubPoint_.seconds();
    const Instant start = executor_.clock().now();
    timer_ = Timer::repeating(executor_, AssetPlayer::tickInterval, safety_.bind([this, remaining, scrubPoint, start] {
        const double elapsed = std::chrono::duration<double>(executor_.clock().now() - start).count();
        // With a scrub point of 2 s and `until` at 5 s, `remaining` is 3; a tick at 3.01 s ends
        // playback and still publishes 5.01.
        if (remaining < elapsed) {
            timer_.cancel();
            didEnd_ = EndEvent{};
        }
        itemTime_ = elapsed + scrubPoint;
        scrubbingSampleBuffer_.send(std::nullopt);
    }));
}

void DummyAssetPlayer::pause() {
    SORVEN_DCHECK_RUN_ON(executor_);
    timer_.cancel();
}

void DummyAssetPlayer::scrub(std::optional<MediaTime> time) {
    SORVEN_DCHECK_RUN_ON(executor_);
    if (time) scrubPoint_ = *time;
    scrubbingSampleBuffer_.send(std::nullopt);
}

void DummyAssetPlayer::skim(std::optional<MediaTime>) {
    SORVEN_DCHECK_RUN_ON(executor_);
    skimmingSampleBuffer_.send(std::nullopt);
}

}  // namespace sorven
