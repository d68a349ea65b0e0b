/*
 * Masks a secret in text and routes FFmpeg's log messages through that masking. A scope sets the
 * calling thread's route; the callback then gathers message pieces per thread and hands whole
 * lines to emit(), which masks and logs them. Pending text and route are thread-local, so threads
 * do not mix their lines, while the secret itself is guarded by the route's mutex.
 */
#include "kit/live/broadcast/SecretMasking.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>

#include "kit/core/Log.h"
#include "kit/platform/Mutex.h"

namespace sorven {
namespace {

thread_local std::shared_ptr<FFmpegLogRoute> currentRoute;
// FFmpeg writes a line in pieces; the pieces wait here until the line ends,
// so a secret split across two calls is still masked as a whole.
thread_local std::string pendingLine;
thread_local int pendingLevel = AV_LOG_QUIET;
thread_local int printPrefix = 1;

void replaceAll(std::string& text, std::string_view what) {
    if (what.empty()) return;
    // The search resumes behind the inserted mask. With a secret of "*" it would otherwise find
    // the mask's own characters and never end.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + secretMask.size()))
        text.replace(at, what.size(), secretMask);
}

std::string percentEncoded(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would index outside the hex table. A slash, 0x2F, gives
    // the digits 2 and 15 and so "%2F".
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void emit(const FFmpegLogRoute& route, int level, const std::string& line) {
    std::string text = route.mask(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return;
    // FFmpeg's levels fall as severity rises, so this takes in errors as well.
    if (level <= AV_LOG_WARNING)
        Log::warning("FFmpeg: " + text);
    else
        Log::debug("FFmpeg: " + text);
}

void logCallback(void* context, int level, const char* format, va_list arguments) {
    const auto& route = currentRoute;
    if (!route) {
        av_log_default_callback(context, level, format, arguments);
        return;
    }
    const int limit = route->verbose() ? AV_LOG_DEBUG : AV_LOG_WARNING;
    if (level > limit) return;
    char line[1024];
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    // The first piece decides the level of the whole line.
    if (pendingLine.empty()) pendingLevel = level;
    pendingLine += line;
    // A line longer than the buffer keeps its head; bound what waits.
    if (pendingLine.back() != '\n' && pendingLine.size() < 4096) return;
    emit(*route, pendingLevel, pendingLine);
    pendingLine.clear();
}

void installCallback() {
    // The callback is process-wide and stays installed after a scope ends; without a route it
    // forwards to FFmpeg's default.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logCallback); });
}

}  // namespace

std::string maskedSecret(std::string_view text, std::string_view secret) {
    std::string out(text);
    replaceAll(out, secret);
    const std::string encoded = percentEncoded(secret);
    if (encoded != secret) replaceAll(out, encoded);
    return out;
}

void FFmpegLogRoute::setSecret(std::string secret) {
    MutexLock lock(mutex_);
    secret_ = std::move(secret);
}

std::string FFmpegLogRoute::mask(std::string_view text) const {
    MutexLock lock(mutex_);
    return maskedSecret(text, secret_);
}

FFmpegLogScope::FFmpegLogScope(std::shared_ptr<FFmpegLogRoute> route) : previous_(std::move(currentRoute)) {
    installCallback();
    currentRoute = std::move(route);
}

FFmpegLogScope::~FFmpegLogScope() {
    // An unfinished line goes out under its own route, before the outer one and its different
    // secret return. Scopes must therefore end on their own thread, in reverse order.
    if (!pendingLine.empty() && currentRoute) emit(*currentRoute, pendingLevel, pendingLine);
    pendingLine.clear();
    currentRoute = std::move(previous_);
}

}  // namespace sorven
