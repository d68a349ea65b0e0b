// The audio controls and the stream sheet on the process's shared parts.
#include "app/main/presenter/EventTracking.h"
#include "app/streamui/AudioControlsEnvironment.h"
#include "app/streamui/StreamView.h"
#include "app/streamui/TextViewAppender.h"
#include "app/streamui/model/StreamLogTap.h"
#include "app/uikit/MakeView.h"
#include "kit/core/settings/Keychain.h"
#include "kit/core/settings/PersistentSettings.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/capture/CaptureDeviceFilters.h"
#include "kit/platform/MainLoop.h"
#include "kit/timeline/TimelineManager.h"

namespace sorven::streamui {
namespace {

void trackEvent(const std::string& event, const std::optional<AnalyticsProperties>& properties) {
    mainscreen::EventTracking::shared().track(event, properties);
}

}  // namespace

AudioControlsEnvironment AudioControlsEnvironment::standard() {
    AudioControlsEnvironment e;
    e.main = &MainLoop::shared();
    auto& browser = CaptureDeviceBrowser::shared();
    e.audioInputs = browser.audioInputsPublisher();
    e.currentAudioInputs = [] { return CaptureDeviceBrowser::shared().audioInputs(); };
    auto& router = AudioServerRouter::shared();
    e.inputDevice = router.inputDevicePublisher();
    e.currentInputDevice = [] { return AudioServerRouter::shared().inputDevice(); };
    e.averagePowerLevel = router.averagePowerLevelPublisher();
    e.audioIsMuted = PersistentSettings::audioIsMuted().projectedValue();
    e.isMuted = [] { return PersistentSettings::audioIsMuted().wrappedValue().value_or(false); };
    e.setMuted = [](bool muted) { PersistentSettings::audioIsMuted().setWrappedValue(muted); };
    e.chooseInputDevice = [](const CaptureDevice& device) {
        // Neither kept nor switched to: it would record itself.
        if (isSorvenHAL(device)) return;
        PersistentSettings::selectedAudioDevice().setWrappedValue(
            SelectedAudioDevice::make(device.uniqueID, device.localizedName));
        AudioServerRouter::shared().switchInputDevice(device);
    };
    e.timelineState = TimelineManager::shared().statePublisher();
    e.track = trackEvent;
    return e;
}

StreamView::Environment StreamView::Environment::standard() {
    Environment e;
    e.audio = AudioControlsEnvironment::standard();
    StreamSheetModel::Environment& sheet = e.sheet;
    sheet.main = &MainLoop::shared();
    sheet.startStream = [] { Broadcaster::shared().startStream(); };
    sheet.endStream = [] { return Broadcaster::shared().endStream(); };
    sheet.isBroadcasting = Broadcaster::shared().isBroadcasting.publisher();
    sheet.hasAudioInput = AudioServerRouter::shared().inputDevicePublisher().map(
        [](const std::optional<CaptureDevice>& device) { return device.has_value(); });
    sheet.readStreamURL = [] { return PersistentSettings::streamURL().wrappedValue().value_or(std::string()); };
    sheet.writeStreamURL = [](const std::string& url) { PersistentSettings::streamURL().setWrappedValue(url); };
    sheet.storeStreamKey = [](const std::string& key) { Keychain::shared().set(key, Keychain::Key::streamKey); };
    sheet.watermarkOn = [] { return PersistentSettings::watermarkOn().wrappedValue().value_or(false); };
    sheet.track = trackEvent;
    e.registerLogAppender = [](std::shared_ptr<TextViewAppender> appender) {
        return StreamLogTap::shared().add([appender](const StreamLogEntry& entry) {
            appender->message(entry.level, entry.file, entry.line, entry.function, entry.message);
        });
    };
    return e;
}

StreamView* StreamView::makeStandard(QWidget* parent, bool isLive) {
    const std::string key = Keychain::shared().string(Keychain::Key::streamKey).value_or(std::string());
    return make<StreamView>(Environment::standard(), isLive, key, nullptr, parent);
}

}  // namespace sorven::streamui
