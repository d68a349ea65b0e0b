// Stands in for a recording without a file to play (AssetPlayerProtocol.h):
// no media and no frames (only absent values), and an item time that
// advances with the clock from the scrub point while playing. Playing starts
// a timer every 1/30 s; each tick measures the time since play(until:), ends
// (timer stopped, end event) once that exceeds `until` minus the scrub
// point, and publishes the scrub point plus that time as the item time (also
// on the tick that ended) and an absent play frame. Pausing keeps the scrub
// point, so playing again counts from it again.
//
// Elapsed time comes from the executor's monotonic clock, which a jump of the
// wall clock cannot move.
//
// Threads: everything runs on `executor` (the main loop, or a test's own).
#pragma once

#include "kit/media/assets/AssetPlayerProtocol.h"
#include "kit/media/assets/SampleBufferStream.h"
#include "kit/platform/Executor.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/Timer.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

class DummyAssetPlayer final : public AssetPlayerProtocol {
public:
    explicit DummyAssetPlayer(Executor& executor);
    ~DummyAssetPlayer() override;
    DummyAssetPlayer(const DummyAssetPlayer&) = delete;
    DummyAssetPlayer& operator=(const DummyAssetPlayer&) = delete;

    AnyPublisher<std::optional<SampleBuffer>> scrubbingSampleBufferPublisher() const override {
        return scrubbingSampleBuffer_.publisher();
    }
    AnyPublisher<std::optional<SampleBuffer>> skimmingSampleBufferPublisher() const override {
        return skimmingSampleBuffer_.publisher();
    }
    AnyPublisher<std::optional<double>> itemTimePublisher() const override { return itemTime_.publisher(); }
    AnyPublisher<std::optional<EndEvent>> didEndPublisher() const override { return didEnd_.publisher(); }
    std::optional<double> itemTime() const { return itemTime_.get(); }
    MediaTime scrubPoint() const { return scrubPoint_; }

    bool isMuted() const override { return isMuted_; }
    void setMuted(bool muted) override { isMuted_ = muted; }

    void play(MediaTime until) override;
    void pause() override;
    void scrub(std::optional<MediaTime> time) override;
    void skim(std::optional<MediaTime> time) override;

private:
    Executor& executor_;
    bool isMuted_ = false;
    SampleBufferStream scrubbingSampleBuffer_;
    SampleBufferStream skimmingSampleBuffer_;
    Published<std::optional<double>> itemTime_{std::nullopt};
    Published<std::optional<EndEvent>> didEnd_{std::nullopt};
    MediaTime scrubPoint_ = MediaTime::zero();
    Timer timer_;
    ScopedTaskSafety safety_;
};

}  // namespace sorven
