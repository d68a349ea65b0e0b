// Keeps a secret (the stream key) out of text that leaves the process: log
// lines, error texts and FFmpeg's own messages. FFmpeg's process-wide log
// callback is replaced once; messages FFmpeg writes on a thread that has
// entered a `FFmpegLogScope` go to our log with the scope's secret masked,
// all others keep FFmpeg's default handling (and its log level).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "kit/platform/Mutex.h"

namespace sorven {

inline constexpr std::string_view secretMask = "****";

// `text` with every occurrence of `secret`, as it is and percent-encoded,
// replaced by the mask. An empty secret masks nothing.
std::string maskedSecret(std::string_view text, std::string_view secret);

// What one owner wants done with FFmpeg's messages on its thread. Shared
// between the owner (which sets the secret) and its thread.
class FFmpegLogRoute {
public:
    // FFmpeg's levels down to `verbose` (FFmpeg's AV_LOG_DEBUG) go to our
    // log at debug level; otherwise only warnings and errors go, as warnings.
    explicit FFmpegLogRoute(bool verbose = false) : verbose_(verbose) {}

    void setSecret(std::string secret);
    std::string mask(std::string_view text) const;
    bool verbose() const { return verbose_; }

private:
    mutable Mutex mutex_;
    std::string secret_ SORVEN_GUARDED_BY(mutex_);
    const bool verbose_;
};

// Routes FFmpeg's messages of the calling thread through `route` while it
// lives. Scopes nest; the innermost holds.
class FFmpegLogScope {
public:
    explicit FFmpegLogScope(std::shared_ptr<FFmpegLogRoute> route);
    ~FFmpegLogScope();
    FFmpegLogScope(const FFmpegLogScope&) = delete;
    FFmpegLogScope& operator=(const FFmpegLogScope&) = delete;

private:
    std::shared_ptr<FFmpegLogRoute> previous_;
};

}  // namespace sorven
