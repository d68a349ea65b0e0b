/*
 * Takes a start request through the key lookup to an RTMP connection, then lets the connection's
 * status events decide whether the stream is live. A start gets a number and goes to startQueue_,
 * which connects only if that number is still the latest. A success event starts the gap filler
 * and the quiet watch before isBroadcasting turns true; a failure, a close or endStream stops both
 * before it turns false. mutex_ guards the start time and the texts, attemptMutex_ the order of
 * connects and closes, and watchMutex_ the watchdog with its timer.
 */
#include "kit/live/broadcast/Broadcaster.h"

#include <algorithm>
#include <atomic>
#include <future>

#include "kit/core/Log.h"
#include "kit/core/diagnostics/CoreResources.h"
#include "kit/media/PlaceholderPicture.h"
#include "kit/platform/Mutex.h"
#include "kit/settings/Keychain.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven {

Broadcaster::Sources Broadcaster::standardSources() {
    return Sources{
        .streamURL = [] { return PersistentSettings::streamURL().wrappedValue().value_or(std::string()); },
        .streamKey =
            [] {
                // On the keychain's thread, after the stores asked for before:
                // the key the sheet shows is the key that is read.
                return Keychain::queue().sync([] { return Keychain::shared().lookUp("streamKey"); });
            },
        .clock = HostClock::shared(),
    };
}

// The connection reads the member sources_, not the moved-from parameter; that relies on sources_
// being declared before rtmpConnection_.
Broadcaster::Broadcaster(Sources sources) : sources_(std::move(sources)), rtmpConnection_(sources_.verboseFFmpegLog) {
    rtmpConnection_.addEventListener([this](const RtmpStatusEvent& event) { rtmpStatusHandler(event); });
    // The stand-ins compare the program's appends with their own queue's time.
    rtmpStream_ = std::make_unique<RtmpStream>(rtmpConnection_, fillQueue_.clock());
    RtmpVideoSettings video;
    video.width = 1920;
    video.height = 1080;
    video.profile = "main";
    video.bitRate = 4'500'000;
    rtmpStream_->setVideoSettings(video);
    gapFiller_ = std::make_unique<ProgramGapFiller>(
        *rtmpStream_, fillQueue_, [] { return makePlaceholderPicture(CoreResources::image("BeRightBack")); },
        ProgramGapFiller::Settings{.frameRate = video.expectedFrameRate});
}

void Broadcaster::startStream() {
    {
        // Cleared before the attempt is posted, so this start cannot wipe out a refusal of its
        // own. The time runs from the request and includes the wait for the key.
        MutexLock lock(mutex_);
        startTime_ = sources_.clock.now();
        endedBecause_.clear();
        startRefusal_.clear();
    }
    std::uint64_t attempt;
    {
        MutexLock lock(attemptMutex_);
        // With two quick starts, numbered 1 and 2, the first finds attempt_ at 2 when it runs and
        // gives up.
        attempt = ++attempt_;
    }
    // Read on the caller's thread, so the start keeps the URL of this moment however long the key
    // takes.
    const std::string url = sources_.streamURL ? sources_.streamURL() : std::string();
    startQueue_.post([this, attempt, url] { connectWithKey(attempt, url); });
}

void Broadcaster::connectWithKey(std::uint64_t attempt, const std::string& url) {
    {
        // Spares an outdated start the keychain lookup. The lock is let go before the lookup,
        // which may be slow, because startStream and endStream need it and must not wait.
        MutexLock lock(attemptMutex_);
        if (attempt != attempt_) return;
    }
    // The key is checked before anything connects, so a missing one never
    // reports broadcasting, not even for a moment.
    const Keychain::Lookup found = sources_.streamKey ? sources_.streamKey() : Keychain::Lookup{};
    const std::optional<std::string>& key = found.value;
    std::optional<std::string> refusal;
    // A failed read is told apart from a missing key first, since both may come without a value;
    // the later branches may then dereference the key.
    if (!found.failure.empty())
        refusal = "The stream key could not be read from the keychain: " + found.failure;
    else if (!key)
        refusal = "There is no stream key: enter the key your stream service gave you.";
    else if (key->empty())
        refusal = "The stream key is empty: enter the key your stream service gave you.";
    else if (const auto problem = RtmpConnection::streamNameProblem(*key))
        refusal = "The stream cannot start: " + *problem;
    {
        // Checked again because the lookup took time. Connecting under the same lock leaves two
        // orders: endStream raises the number first and nothing connects, or its close follows
        // this connect.
        MutexLock lock(attemptMutex_);
        if (attempt != attempt_) return;
        if (!refusal) {
            rtmpConnection_.connect(url, *key);
            return;
        }
    }
    // Outside the lock: a subscriber may start or end the stream again.
    Log::error(*refusal);
    {
        MutexLock lock(mutex_);
        startRefusal_ = *refusal;
    }
    isBroadcasting = false;
}

std::string Broadcaster::startRefusal() const {
    MutexLock lock(mutex_);
    return startRefusal_;
}

bool Broadcaster::waitUntilIdle(Duration timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // Shared with the task, which may still run after this function has timed out and returned.
    auto started = std::make_shared<std::promise<void>>();
    auto future = started->get_future();
    startQueue_.post([started] { started->set_value(); });
    if (future.wait_until(until) != std::future_status::ready) return false;
    // The connection gets what is left of the one timeout: of 5 s with 2 s spent on the start
    // queue, 3 s. It is never negative.
    return rtmpConnection_.waitUntilIdle(
        std::chrono::duration_cast<Duration>(std::max(until - std::chrono::steady_clock::now(), Duration::zero())));
}

double Broadcaster::endStream() {
    gapFiller_->stop();
    stopWatching();
    {
        // A start still reading its key is abandoned with it.
        MutexLock lock(attemptMutex_);
        ++attempt_;
        rtmpConnection_.close();
    }
    isBroadcasting = false;
    // Taken before the fallback below, so without any start the result is zero or just under it.
    // startTime_ is kept, so a second end counts from the same start.
    const Instant now = sources_.clock.now();
    Instant start;
    {
        MutexLock lock(mutex_);
        start = startTime_.value_or(sources_.clock.now());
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
        {
            MutexLock lock(mutex_);
            endedBecause_.clear();
        }
        // Both run before the change is published, so subscribers to isBroadcasting find them
        // already going.
        gapFiller_->start();
        startWatching();
        isBroadcasting = true;
    } else if (code == RtmpStatusCode::connectFailed || code == RtmpStatusCode::connectClosed) {
        gapFiller_->stop();
        stopWatching();
        const auto description = event.data.find("description");
        if (description != event.data.end() && description->is_string()) {
            Log::warning("The stream ended: " + description->get<std::string>());
            // Held only to the end of this block: subscribers told below may call endedBecause(),
            // which takes mutex_ too.
            MutexLock lock(mutex_);
            endedBecause_ = description->get<std::string>();
        }
        isBroadcasting = false;
    }
}

void Broadcaster::startWatching() {
    MutexLock lock(watchMutex_);
    // A repeated start replaces the old timer, and the new number makes a tick of the old one that
    // is already on its way return without looking.
    watchTimer_.cancel();
    const std::uint64_t generation = ++watchGeneration_;
    watchdog_.reset(fillQueue_.clock().now(), rtmpConnection_.bytesSent());
    // A few looks within the limit: a quiet stream ends soon after it.
    watchTimer_ = Timer::repeating(fillQueue_, quietLimit / 5, watchSafety_.bind([this, generation] {
        {
            // Released before watchQuiet, which locks watchMutex_ itself.
            MutexLock check(watchMutex_);
            if (generation != watchGeneration_) return;
        }
        watchQuiet();
    }));
}

void Broadcaster::stopWatching() {
    MutexLock lock(watchMutex_);
    ++watchGeneration_;
    watchTimer_.cancel();
}

void Broadcaster::watchQuiet() {
    // Decided under the lock but acted on outside it, because the close leads through
    // rtmpStatusHandler to stopWatching, which needs watchMutex_.
    bool quiet;
    {
        MutexLock lock(watchMutex_);
        quiet = watchdog_.quiet(fillQueue_.clock().now(), rtmpConnection_.bytesSent());
    }
    // Reports the connection closed, which stops the watch.
    if (quiet) rtmpConnection_.endQuiet();
}

std::string Broadcaster::endedBecause() const {
    MutexLock lock(mutex_);
    return endedBecause_;
}

}  // namespace sorven
