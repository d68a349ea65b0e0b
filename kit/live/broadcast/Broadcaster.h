// Sends the live stream to the user's RTMP server: the program picture,
// which the video router appends while broadcasting, and the sound, which
// the audio router appends while broadcasting. The server is the
// `streamURL` setting and the stream key the keychain's `streamKey`.
//
// The engine makes one (`shared` reads it while the engine runs).
// `startStream()` and
// `endStream()` may be called from any thread (the main loop for the stream
// sheet) and never wait: the key is read from the keychain, which may take
// its time (a locked keyring asks its user), on the broadcaster's own
// "co.sorven.Broadcaster.start" thread. Status events arrive on the
// connection's queue, so `isBroadcasting` changes there (or on the start
// thread, for a key that cannot be used) and its subscribers run there.
// Every assignment to `isBroadcasting` is delivered, equal or not.
//
// While broadcasting, what the program leaves out goes out as the pause
// picture and silence (`ProgramGapFiller`), so the stream never falls
// silent on the wire while the window says it is live; a server that stops
// taking it, or a publication that hands the server nothing for
// `quietLimit`, ends it within seconds, and `endedBecause()` says why.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/live/broadcast/ProgramGapFiller.h"
#include "kit/live/broadcast/RtmpConnection.h"
#include "kit/live/broadcast/RtmpStream.h"
#include "kit/live/broadcast/SendWatchdog.h"
#include "kit/platform/Clock.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/ThreadQueue.h"
#include "kit/platform/Timer.h"
#include "kit/platform/reactive/Published.h"
#include "kit/settings/Keychain.h"

namespace sorven {

class Broadcaster {
public:
    static constexpr Duration quietLimit = std::chrono::seconds(5);

    struct Sources {
        // The server URL; the process's `streamURL` setting for the engine's.
        std::function<std::string()> streamURL;
        // The stream key: nothing when the keychain has none, and why, in
        // words, when it could not be read.
        std::function<Keychain::Lookup()> streamKey;
        // Times the stream from its start; outlives the broadcaster.
        const Clock& clock;
        // FFmpeg's debug messages go to our debug log too (keys masked).
        bool verboseFFmpegLog = false;
    };

    // The process's settings, key and clock, as the engine's uses them.
    static Sources standardSources();

    explicit Broadcaster(Sources sources);
    Broadcaster(const Broadcaster&) = delete;
    Broadcaster& operator=(const Broadcaster&) = delete;

    // True from the server's acceptance of the stream until it fails or
    // closes or `endStream()` is called.
    Published<bool> isBroadcasting{false};

    // The routers append sample buffers to it, from any thread.
    RtmpStream& rtmpStream() { return *rtmpStream_; }

    // Reads and checks the stream key, then connects; `isBroadcasting`
    // turns true only when the server accepts. A missing or empty key, or
    // one no stream name can carry, is logged and publishes false, and
    // nothing connects. Returns at once.
    void startStream();
    // Why the last start did not connect, in words the user can act on,
    // set before its false is published; empty when it connected (or is
    // connecting), and when the server refused or could not be reached.
    std::string startRefusal() const;
    // Ends the stream; the seconds since the last `startStream()` (about
    // zero, or just below, before any). When the end does not arrive in
    // full (the server stopped taking the stream), the connection reports
    // itself closed afterwards, as a dropped one does, and `isBroadcasting`
    // is delivered false once more.
    double endStream();

    // Waits until the start and the connection have done what was asked of
    // them (after `endStream()`: the stream ended on the server); false on
    // timeout.
    bool waitUntilIdle(Duration timeout);

    // The connection's status events; anything but the three connection
    // codes changes nothing.
    void rtmpStatusHandler(const RtmpStatusEvent& event);

    // Why the last broadcast ended without `endStream()`, in the user's
    // words; empty while it runs, after a requested end, or when the
    // connection gave no reason. Set before `isBroadcasting` turns false.
    std::string endedBecause() const;

private:
    // On startQueue_: reads the key and connects, unless a later start or
    // an end came first.
    void connectWithKey(std::uint64_t attempt, const std::string& url);

    Sources sources_;
    RtmpConnection rtmpConnection_;
    std::unique_ptr<RtmpStream> rtmpStream_;
    mutable Mutex mutex_;
    std::optional<Instant> startTime_ SORVEN_GUARDED_BY(mutex_);
    std::string endedBecause_ SORVEN_GUARDED_BY(mutex_);
    std::string startRefusal_ SORVEN_GUARDED_BY(mutex_);
    // Counts starts and ends; held with the connect or close it goes with,
    // so a start abandoned by an end never connects after it.
    Mutex attemptMutex_;
    std::uint64_t attempt_ SORVEN_GUARDED_BY(attemptMutex_) = 0;
    // Runs on fillQueue_ while broadcasting.
    void watchQuiet();
    void startWatching();
    void stopWatching();

    // The stand-ins' and the watchdog's timers; what they run goes first.
    ThreadQueue fillQueue_{"co.sorven.Broadcaster.fill"};
    std::unique_ptr<ProgramGapFiller> gapFiller_;
    Mutex watchMutex_;
    Timer watchTimer_ SORVEN_GUARDED_BY(watchMutex_);
    std::uint64_t watchGeneration_ SORVEN_GUARDED_BY(watchMutex_) = 0;
    SendWatchdog watchdog_ SORVEN_GUARDED_BY(watchMutex_){quietLimit};
    ScopedTaskSafety watchSafety_;
    // Last: stopped first, before what its tasks touch.
    ThreadQueue startQueue_{"co.sorven.Broadcaster.start"};
};

}  // namespace sorven
