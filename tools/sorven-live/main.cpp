// sorven-live: the live side of the application from the terminal, for
// developers and end-to-end tests. Options run in the order below; any of
// them may be combined.
//
//   sorven-live [--verbose] [--stream-url URL] [--set-stream-key] [--broadcast SECONDS]
//
//   --stream-url URL     stores the stream URL setting, as the stream sheet does
//   --set-stream-key     reads the stream key from standard input (one line)
//                        into the keychain, as the stream sheet does
//   --broadcast SECONDS  streams a synthetic program picture and tone to the
//                        stored URL with the stored key for that long
//   --verbose            debug log lines, FFmpeg's included (keys masked)
//
// Exits 0 on success, 1 on failure, 2 on a usage error. Log lines go to
// standard error; the stream key is never printed.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"
#include "kit/core/settings/Keychain.h"
#include "kit/core/settings/PersistentSettings.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/platform/secrets/SecretServiceStore.h"
#include "tools/sorven-live/SyntheticProgram.h"

using namespace sorven;

namespace {

struct Options {
    bool verbose = false;
    std::optional<std::string> streamURL;
    bool setStreamKey = false;
    std::optional<double> broadcastSeconds;
};

class StderrLogHandler final : public LogHandler {
public:
    explicit StderrLogHandler(bool verbose) : verbose_(verbose) {}
    LogHandlerLevel minimumLevel() const override { return verbose_ ? LogHandlerLevel::debug : LogHandlerLevel::info; }
    void log(const LogRecord& record) override {
        static const char* names[] = {"debug", "info", "warning", "error"};
        std::fprintf(stderr, "%s %s\n", names[static_cast<int>(record.level)], record.message.c_str());
    }

private:
    bool verbose_;
};

int usage() {
    std::fprintf(stderr,
                 "usage: sorven-live [--verbose] [--stream-url URL] [--set-stream-key] [--broadcast SECONDS]\n");
    return 2;
}

std::optional<Options> parse(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--verbose") {
            options.verbose = true;
        } else if (a == "--stream-url" && hasValue) {
            options.streamURL = args[++i];
        } else if (a == "--set-stream-key") {
            options.setStreamKey = true;
        } else if (a == "--broadcast" && hasValue) {
            try {
                std::size_t used = 0;
                const double seconds = std::stod(args[++i], &used);
                if (used != args[i].size() || !(seconds > 0) || seconds > 24 * 3600) return std::nullopt;
                options.broadcastSeconds = seconds;
            } catch (const std::exception&) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    if (!options.streamURL && !options.setStreamKey && !options.broadcastSeconds) return std::nullopt;
    return options;
}

bool readStreamKey() {
    std::string key;
    if (!std::getline(std::cin, key)) key.clear();
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (key.empty()) {
        Log::error("No stream key on standard input");
        return false;
    }
    Keychain::shared().set(key, Keychain::Key::streamKey);
    if (Keychain::shared().string(Keychain::Key::streamKey) != key) {
        Log::error("Could not store the stream key in the keychain");
        return false;
    }
    return true;
}

bool broadcast(double seconds) {
    auto& broadcaster = Broadcaster::shared();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> values;
    auto subscription = broadcaster.isBroadcasting.publisher().sink([&](const bool& value) {
        std::lock_guard lock(mutex);
        values.push_back(value);
        changed.notify_all();
    });
    broadcaster.startStream();
    {
        // The initial value, then the outcome of the start: true once the
        // server accepts, false when the key is missing or the connection
        // fails.
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return values.size() >= 2; }) || !values.back()) {
            lock.unlock();
            broadcaster.endStream();
            broadcaster.waitUntilIdle(std::chrono::seconds(10));
            Log::error("The broadcast did not start");
            return false;
        }
    }
    bool lost = false;
    {
        live_tool::SyntheticProgram program(broadcaster);
        std::unique_lock lock(mutex);
        lost = changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !values.back(); });
    }
    const double duration = broadcaster.endStream();
    const bool ended = broadcaster.waitUntilIdle(std::chrono::seconds(30));
    std::printf("{\"ok\":%s,\"seconds\":%.3f}\n", !lost && ended ? "true" : "false", duration);
    if (lost) Log::error("The broadcast ended early: the connection closed");
    return !lost && ended;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) return usage();

    Constants::configureOnce(EnvironmentConstants());
    const bool verbose = options->verbose;
    Log::setup("sorven-live", [verbose](const std::string&, const std::string&) -> std::unique_ptr<LogHandler> {
        return std::make_unique<StderrLogHandler>(verbose);
    });
    SecretStore::setStandard(std::make_shared<SecretServiceStore>());
    Broadcaster::setSharedVerboseFFmpegLog(verbose);

    if (options->streamURL) PersistentSettings::streamURL().setWrappedValue(*options->streamURL);
    if (options->setStreamKey && !readStreamKey()) return 1;
    if (options->broadcastSeconds && !broadcast(*options->broadcastSeconds)) return 1;
    return 0;
}
