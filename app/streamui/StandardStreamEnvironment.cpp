// The audio controls and the stream sheet on the application's parts.
#include <memory>
#include <optional>

#include "app/model/shared/RunOnMain.h"
#include "app/streamui/AudioControlsEnvironment.h"
#include "app/streamui/StreamView.h"
#include "app/streamui/TextViewAppender.h"
#include "app/streamui/model/StreamLogTap.h"
#include "app/uikit/MakeView.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/capture/CaptureDeviceFilters.h"
#include "kit/platform/Mutex.h"
#include "kit/settings/Keychain.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/TimelineManager.h"

namespace sorven::streamui {
namespace {

// The returned callable holds a reference to the sink, so the sink must outlive it.
auto trackEvent(EventSink& events) {
    return [&events](const std::string& event, const std::optional<AnalyticsProperties>& properties) {
        events.track(event, properties);
    };
}

// The key is stored on every edit; while the keychain takes its time only
// the latest key waits to be stored, not one per keystroke. Its answer
// comes on the main loop.
class StreamKeyWriter {
public:
    explicit StreamKeyWriter(Keychain& keychain, Executor& main) : keychain_(keychain), main_(main) {}

    // Puts the key in the one pending slot and posts a job to the keychain's queue unless one is
    // already scheduled. If "ab" and then "abc" are stored while the job writes "a", the job goes
    // on with "abc" alone. "ab" is overwritten in the slot, and its `done` is not called.
    void store(const std::string& key, std::function<void(std::optional<std::string>)> done) {
        MutexLock lock(state_->mutex);
        state_->pending = Pending{key, std::move(done)};
        if (state_->scheduled) return;
        state_->scheduled = true;
        // The job shares the state and refers to the keychain and the main loop directly, without
        // `this`, so it may outlive the writer. The keychain and the main loop must outlive the
        // job.
        Keychain::queue().post([state = state_, &keychain = keychain_, &main = main_] {
            while (true) {
                Pending next;
                {
                    MutexLock lock(state->mutex);
                    if (!state->pending) {
                        // Cleared under the same lock that found the slot empty, so no key is left
                        // behind: a store() before this point has its key taken by the loop, and
                        // one after it sees false and posts a new job.
                        state->scheduled = false;
                        return;
                    }
                    // The key is taken out and the slot emptied before the lock is released. The
                    // slow keychain write then runs unlocked, and a store() meanwhile can fill the
                    // slot again.
                    next = std::move(*state->pending);
                    state->pending.reset();
                }
                // What no keyring keeps still streams until the application quits.
                auto failure = keychain.setForSession(next.key, Keychain::Key::streamKey);
                runOnMain(
                    &main,
                    [done = std::move(next.done), failure = std::move(failure)]() mutable {
                        if (done) done(std::move(failure));
                    },
                    MainHop::alwaysPost);
            }
        });
    }

private:
    struct Pending {
        std::string key;
        std::function<void(std::optional<std::string>)> done;
    };
    struct State {
        Mutex mutex;
        // The newest key not yet taken by the job; empty when there is nothing to write.
        std::optional<Pending> pending SORVEN_GUARDED_BY(mutex);
        // True from the posting of a job until that job finds the slot empty, which keeps it to
        // one job at a time and the writes in order.
        bool scheduled SORVEN_GUARDED_BY(mutex) = false;
    };
    Keychain& keychain_;
    Executor& main_;
    // Shared with the posted job, which may still be running when the writer is destroyed.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

// The callables capture the parts themselves, not `services`, so the struct may go after this call
// while the parts must stay for as long as the environment is used.
AudioControlsEnvironment AudioControlsEnvironment::standard(const StreamServices& services) {
    AudioControlsEnvironment e;
    e.main = &services.main;
    auto& browser = services.devices;
    // The input list and the chosen device are each given twice: as a publisher for changes and as
    // a getter for the value at the moment of the call.
    e.audioInputs = browser.audioInputsPublisher();
    e.currentAudioInputs = [&browser] { return browser.audioInputs(); };
    auto& router = services.audioRouter;
    e.inputDevice = router.inputDevicePublisher();
    e.currentInputDevice = [&router] { return router.inputDevice(); };
    e.averagePowerLevel = router.averagePowerLevelPublisher();
    e.audioIsMuted = PersistentSettings::audioIsMuted().projectedValue();
    // With no stored setting the audio counts as not muted.
    e.isMuted = [] { return PersistentSettings::audioIsMuted().wrappedValue().value_or(false); };
    e.setMuted = [](bool muted) { PersistentSettings::audioIsMuted().setWrappedValue(muted); };
    e.chooseInputDevice = [&router](const CaptureDevice& device) {
        // Neither kept nor switched to: it would record itself.
        if (isSorvenHAL(device)) return;
        PersistentSettings::selectedAudioDevice().setWrappedValue(
            SelectedAudioDevice::make(device.uniqueID, device.localizedName));
        router.switchInputDevice(device);
    };
    e.timelineState = services.timelines.statePublisher();
    e.track = trackEvent(services.events);
    return e;
}

StreamView::Environment StreamView::Environment::standard(const StreamServices& services) {
    Environment e;
    e.audio = AudioControlsEnvironment::standard(services);
    // A reference into `e`, so the assignments below fill the environment that is returned.
    StreamSheetModel::Environment& sheet = e.sheet;
    auto& broadcaster = services.broadcaster;
    sheet.main = &services.main;
    sheet.startStream = [&broadcaster] { broadcaster.startStream(); };
    sheet.startRefusal = [&broadcaster] { return broadcaster.startRefusal(); };
    sheet.endStream = [&broadcaster] { return broadcaster.endStream(); };
    sheet.isBroadcasting = broadcaster.isBroadcasting.publisher();
    sheet.endedBecause = [&broadcaster] { return broadcaster.endedBecause(); };
    sheet.hasAudioInput = services.audioRouter.inputDevicePublisher().map(
        [](const std::optional<CaptureDevice>& device) { return device.has_value(); });
    sheet.readStreamURL = [] { return PersistentSettings::streamURL().wrappedValue().value_or(std::string()); };
    sheet.writeStreamURL = [](const std::string& url) { PersistentSettings::streamURL().setWrappedValue(url); };
    // The key is read on the keychain's queue, so a slow keyring does not hold up the caller. The
    // answer is always posted to the main loop, so it arrives after this call rather than from
    // within it.
    sheet.loadStreamKey = [&keychain = services.keychain,
                           &main = services.main](std::function<void(std::optional<std::string>)> answer) {
        Keychain::queue().post([&keychain, &main, answer = std::move(answer)]() mutable {
            auto key = keychain.string(Keychain::Key::streamKey);
            runOnMain(
                &main, [answer = std::move(answer), key = std::move(key)]() mutable { answer(std::move(key)); },
                MainHop::alwaysPost);
        });
    };
    // std::function needs a callable it can copy. With the writer behind a shared_ptr, copies of
    // the environment share one pending slot and one job instead of writing keys side by side.
    sheet.storeStreamKey = [writer = std::make_shared<StreamKeyWriter>(services.keychain, services.main)](
                               const std::string& key, std::function<void(std::optional<std::string>)> done) {
        writer->store(key, std::move(done));
    };
    sheet.watermarkOn = [] { return PersistentSettings::watermarkOn().wrappedValue().value_or(false); };
    sheet.track = trackEvent(services.events);
    // The log's callback holds a share of the appender, which therefore lives as long as the log
    // keeps the callback. What add() returns goes back to the caller as the token.
    e.registerLogAppender = [&log = services.log](std::shared_ptr<TextViewAppender> appender) {
        return log.add([appender](const StreamLogEntry& entry) {
            appender->message(entry.level, entry.file, entry.line, entry.function, entry.message);
        });
    };
    return e;
}

// No cancel handler is passed, so closing this sheet only closes the model and hides the window.
StreamView* StreamView::makeStandard(const StreamServices& services, QWidget* parent, bool isLive) {
    // The stored key arrives through the sheet's `loadStreamKey`.
    return make<StreamView>(Environment::standard(services), isLive, std::string(), nullptr, parent);
}

}  // namespace sorven::streamui
