#include "kit/live/broadcast/Broadcaster.h"

#include "kit/core/Log.h"
#include "kit/core/settings/Keychain.h"
#include "kit/core/settings/PersistentSettings.h"
#include "kit/platform/EngineInstance.h"

namespace sorven {

Broadcaster::Sources Broadcaster::standardSources() {
    Sources sources;
    sources.streamURL = [] { return PersistentSettings::streamURL().wrappedValue().value_or(std::string()); };
    sources.streamKey = [] { return Keychain::shared().string(Keychain::Key::streamKey); };
    sources.clock = &HostClock::shared();
    return sources;
}

Broadcaster& Broadcaster::shared() { return EngineInstance<Broadcaster>::running(); }

Broadcaster::Broadcaster(Sources sources) : sources_(std::move(sources)), rtmpConnection_(sources_.verboseFFmpegLog) {
    rtmpConnection_.addEventListener([this](const RtmpStatusEvent& event) { rtmpStatusHandler(event); });
    rtmpStream_ = std::make_unique<RtmpStream>(rtmpConnection_);
    RtmpVideoSettings video;
    video.width = 1920;
    video.height = 1080;
    video.profile = "main";
    video.bitRate = 4'500'000;
    rtmpStream_->setVideoSettings(video);
}

void Broadcaster::startStream() {
    {
        std::lock_guard lock(mutex_);
        startTime_ = sources_.clock->now();
    }
    const std::string url = sources_.streamURL ? sources_.streamURL() : std::string();
    // The key is checked before anything connects, so a missing one never
    // reports broadcasting, not even for a moment.
    const std::optional<std::string> key = sources_.streamKey ? sources_.streamKey() : std::nullopt;
    if (!key || key->empty()) {
        Log::error(key ? "Stream key empty" : "Unable to get stream key from keychain");
        isBroadcasting = false;
        return;
    }
    rtmpConnection_.connect(url, *key);
}

double Broadcaster::endStream() {
    rtmpConnection_.close();
    isBroadcasting = false;
    const Instant now = sources_.clock->now();
    Instant start;
    {
        std::lock_guard lock(mutex_);
        start = startTime_.value_or(sources_.clock->now());
    }
    return std::chrono::duration<double>(now - start).count();
}

void Broadcaster::rtmpStatusHandler(const RtmpStatusEvent& event) {
    if (!event.data.is_object()) return;
    const auto entry = event.data.find("code");
    if (entry == event.data.end() || !entry->is_string()) return;
    const std::string code = entry->get<std::string>();
    Log::debug("RTMP status: " + code);
    if (code == RtmpStatusCode::connectSuccess) {
        isBroadcasting = true;
    } else if (code == RtmpStatusCode::connectFailed || code == RtmpStatusCode::connectClosed) {
        isBroadcasting = false;
    }
}

}  // namespace sorven
