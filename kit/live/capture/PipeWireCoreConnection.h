// A connection to the session's PipeWire that comes back by itself. PipeWire
// restarts (an upgrade, a crash, `systemctl --user restart pipewire`), and a
// client that connected once would be left with a dead core for the rest of
// its life. This one notices the lost connection and connects again, with
// back-off (from `firstRetry`, doubling up to `longestRetry`), for as long as
// it exists; a first connection that fails is retried the same way.
//
// `lost` runs before the old core is disconnected (streams made on it must be
// destroyed there), `connected` after each new core is made. Both run on the
// loop's thread with the loop locked; nothing here runs on PipeWire's
// real-time thread.
//
// Threads: made, `connect`ed and destroyed with the loop locked (or before
// its thread runs / after it stopped); `core` on the loop's thread or with
// the loop locked.
#pragma once

#include <pipewire/pipewire.h>

#include <chrono>
#include <functional>
#include <string>

namespace sorven {

class PipeWireCoreConnection {
public:
    static constexpr std::chrono::milliseconds firstRetry{100};
    static constexpr std::chrono::milliseconds longestRetry{2000};

    // `what` names the client in the log ("audio capture", …).
    PipeWireCoreConnection(pw_loop* loop, pw_context* context, std::string what, std::function<void()> lost,
                           std::function<void(pw_core*)> connected);
    ~PipeWireCoreConnection();
    PipeWireCoreConnection(const PipeWireCoreConnection&) = delete;
    PipeWireCoreConnection& operator=(const PipeWireCoreConnection&) = delete;

    // The first attempt, now; false when it failed (retries are under way).
    bool connect();
    // The live core, or nothing while disconnected.
    pw_core* core() const { return core_; }

private:
    void attempt();
    void scheduleRetry(std::chrono::milliseconds delay);
    void disconnect(bool tellLost);
    static void onRetry(void* data, std::uint64_t expirations);

    pw_loop* loop_;
    pw_context* context_;
    const std::string what_;
    std::function<void()> lost_;
    std::function<void(pw_core*)> connected_;
    pw_core* core_ = nullptr;
    spa_hook coreListener_{};
    spa_source* retryTimer_ = nullptr;
    std::chrono::milliseconds nextRetry_ = firstRetry;
    bool wasLost_ = false;
};

}  // namespace sorven
