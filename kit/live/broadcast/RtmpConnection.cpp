#include "kit/live/broadcast/RtmpConnection.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "kit/core/Log.h"
#include "kit/core/helpers/Utf8.h"
#include "kit/live/broadcast/FFmpegText.h"
#include "kit/live/broadcast/RtmpStream.h"

namespace sorven {
namespace {

// libavformat opens nothing else, however the URL is spelled: the setting
// cannot make it write a file or speak another protocol.
constexpr const char* protocolWhitelist = "rtmp,rtmps,tcp,tls";
// A server that stops answering ends the connection instead of hanging it.
constexpr const char* ioTimeoutMicroseconds = "5000000";
constexpr auto openDeadline = std::chrono::seconds(10);
// One packet, the trailer or the close: a peer that takes the stream at its
// rate takes any of them in a fraction of this. A peer that acknowledges
// nothing for as long while bytes wait for it has stopped taking the stream,
// however much the socket buffers would still hold.
constexpr auto writeDeadline = std::chrono::seconds(4);
// What is still on its way at the end may take this long to be taken.
constexpr auto endDeadline = std::chrono::seconds(15);

bool hasRtmpScheme(const std::string& url) { return url.starts_with("rtmp://") || url.starts_with("rtmps://"); }

std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The TCP sockets the process holds. libavformat keeps its socket to
// itself; it is told apart as the one that appeared during the open.
std::vector<int> tcpSockets() {
    std::vector<int> sockets;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) continue;
        const int fd = std::stoi(name);
        int protocol = 0;
        socklen_t length = sizeof protocol;
        if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) == 0 && protocol == IPPROTO_TCP)
            sockets.push_back(fd);
    }
    return sockets;
}

int peerPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// The socket to `url`'s server among those that were not there `before`;
// -1 unless there is exactly one.
int newSocketTo(const std::string& url, const std::vector<int>& before) {
    char host[256], path[8];
    int port = -1;
    av_url_split(nullptr, 0, nullptr, 0, host, sizeof host, &port, path, sizeof path, url.c_str());
    if (port < 0) port = url.starts_with("rtmps://") ? 443 : 1935;
    int found = -1;
    for (const int fd : tcpSockets()) {
        if (std::find(before.begin(), before.end(), fd) != before.end() || peerPort(fd) != port) continue;
        if (found >= 0) return -1;
        found = fd;
    }
    return found;
}

// What FFmpeg makes of `serverURL` + "/" + a stream name as application
// and play path, with `streamName` taken as it is. The server URL is split
// as FFmpeg splits one that ends in a plain name: after its first path
// component, or after its second when more follow.
struct StreamAddress {
    std::string application;
    std::string playPath;
};

StreamAddress streamAddress(const std::string& serverURL, const std::string& streamName) {
    char path[1024] = {};
    char host[256] = {};
    int port = -1;
    av_url_split(nullptr, 0, nullptr, 0, host, sizeof host, &port, path, sizeof path, (serverURL + "/x").c_str());
    const std::string whole = path;
    StreamAddress address;
    const auto first = whole.find('/', 1);
    if (whole.empty() || first == std::string::npos) {
        address.playPath = streamName;
        return address;
    }
    const auto colon = whole.find(':', first + 1);
    const auto second = whole.find('/', first + 1);
    const auto end = second == std::string::npos || (colon != std::string::npos && colon < second) ? first : second;
    address.application = whole.substr(1, end - 1);
    // "x" stands for the name at the end of what follows the application.
    address.playPath = whole.substr(end + 1, whole.size() - end - 2) + streamName;
    return address;
}

}  // namespace

void RtmpConnection::OutputDeleter::operator()(AVFormatContext* context) const {
    if (!context) return;
    if (context->pb) avio_closep(&context->pb);
    avformat_free_context(context);
}

RtmpConnection::RtmpConnection(bool verboseFFmpegLog)
    : queue_("co.sorven.RTMPStream"), logRoute_(std::make_shared<FFmpegLogRoute>(verboseFFmpegLog)) {}

RtmpConnection::~RtmpConnection() {
    aborting_ = true;
    safety_.cancel();
    queue_.stop(ThreadQueue::Pending::drop);
    FFmpegLogScope scope(logRoute_);
    teardown();
}

const std::string& RtmpConnection::label() const {
    static const std::string label = "co.sorven.RTMPStream";
    return label;
}

void RtmpConnection::bind(RtmpStream* stream) { stream_ = stream; }

void RtmpConnection::addEventListener(StatusListener listener) {
    RecursiveMutexLock lock(statusMutex_);
    listeners_.push_back(std::move(listener));
}

void RtmpConnection::post(std::function<void()> body) {
    queue_.post(safety_.wrap([this, body = std::move(body)] {
        FFmpegLogScope scope(logRoute_);
        body();
    }));
}

void RtmpConnection::connect(const std::string& serverURL, const std::string& streamName) {
    std::uint64_t generation;
    {
        RecursiveMutexLock lock(statusMutex_);
        generation = ++generation_;
    }
    logRoute_->setSecret(streamName);
    post([this, generation, serverURL, streamName] { open(generation, serverURL, streamName); });
}

void RtmpConnection::close() {
    std::uint64_t generation;
    {
        RecursiveMutexLock lock(statusMutex_);
        generation = ++generation_;
    }
    if (stream_) stream_->stopAccepting();
    post([this, generation] { finish(generation); });
}

bool RtmpConnection::waitUntilIdle(Duration timeout) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    queue_.post([done] { done->set_value(); });
    return future.wait_for(timeout) == std::future_status::ready;
}

int RtmpConnection::interrupted(void* self) {
    const auto* connection = static_cast<RtmpConnection*>(self);
    return connection->aborting_.load() || steadyNanoseconds() > connection->ioDeadline_.load() ? 1 : 0;
}

void RtmpConnection::allowIO(Duration duration) {
    ioDeadline_ = duration.count() > 0 ? steadyNanoseconds() + duration.count() : 0;
}

std::string RtmpConnection::ioFailure(int status) const {
    if ((status == AVERROR_EXIT && !aborting_) || status == AVERROR(ETIMEDOUT))
        return "the server took nothing within the write's deadline";
    return ffmpegText(status);
}

std::string_view RtmpConnection::endedBecause(int status) const {
    if ((status == AVERROR_EXIT && !aborting_) || status == AVERROR(ETIMEDOUT)) return RtmpEndReason::stoppedAnswering;
    if (status == AVERROR(EPIPE) || status == AVERROR(ECONNRESET) || status == AVERROR_EOF)
        return RtmpEndReason::closedConnection;
    return RtmpEndReason::connectionLost;
}

bool RtmpConnection::acknowledgedInTime(std::uint64_t acknowledged, int waiting) {
    SORVEN_DCHECK_RUN_ON(queue_);
    const std::int64_t now = steadyNanoseconds();
    if (waiting == 0 || acknowledged != lastAcknowledged_) {
        lastAcknowledged_ = acknowledged;
        lastProgress_ = now;
        return true;
    }
    return now - lastProgress_ <= std::chrono::nanoseconds(writeDeadline).count();
}

bool RtmpConnection::peerKeepsUp() {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (socket_ < 0) return true;
    tcp_info info{};
    socklen_t length = sizeof info;
    int waiting = 0;
    if (::getsockopt(socket_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || ::ioctl(socket_, SIOCOUTQ, &waiting) != 0)
        return true;
    return acknowledgedInTime(info.tcpi_bytes_acked, waiting);
}

std::optional<std::string> RtmpConnection::serverStopped() {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (socket_ < 0) return std::nullopt;
    tcp_info info{};
    socklen_t length = sizeof info;
    int waiting = 0;
    if (::getsockopt(socket_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || ::ioctl(socket_, SIOCOUTQ, &waiting) != 0)
        return std::nullopt;
    if (hearsAnswers_) {
        const Instant now = HostClock::shared().now();
        const bool trusted = answers_.trusted();
        if (answers_.silent(now, info.tcpi_bytes_acked, info.tcpi_bytes_received)) {
            char text[96];
            std::snprintf(text, sizeof text, "the server has sent nothing for %.1f s and left a ping unanswered",
                          std::chrono::duration<double>(answers_.sinceLastAnswer(now)).count());
            return text;
        }
        if (!trusted && answers_.trusted())
            Log::debug("RTMP server answers pings: one it leaves unanswered ends the stream");
    }
    if (!acknowledgedInTime(info.tcpi_bytes_acked, waiting))
        return "the server took nothing within the write's deadline";
    return std::nullopt;
}

int RtmpConnection::askServerIfDue() {
    SORVEN_DCHECK_RUN_ON(queue_);
    const Instant now = HostClock::shared().now();
    if (!hearsAnswers_ || !output_ || !output_->pb || !answers_.dueToAsk(now)) return 0;
    // An RTMP ping request (user control event 6), which the server's
    // process answers with a ping response. libavformat's RTMP writer sends
    // each FLV tag it is handed as a message of the tag's type, on the
    // sound's chunk stream unless it is video: a tag of type 4 is a user
    // control message, and it carries the sound's last time so that time on
    // that chunk stream never goes back. The tag starts where the muxer's
    // last one ended, as every packet it writes is a whole tag.
    const auto time = static_cast<std::uint32_t>(lastSoundMilliseconds_);
    const auto asked = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    constexpr std::uint32_t userControl = 4, pingRequest = 6, bodySize = 6, tagSize = 11 + bodySize;
    std::uint8_t tag[tagSize + 4];
    std::uint8_t* at = tag;
    const auto put = [&at](std::uint32_t value, int bytes) {
        while (bytes-- > 0) *at++ = static_cast<std::uint8_t>(value >> (8 * bytes));
    };
    put(userControl, 1);
    put(bodySize, 3);
    put(time & 0xffffff, 3);  // FLV keeps the time's high byte apart
    put((time >> 24) & 0x7f, 1);
    put(0, 3);  // the stream id
    put(pingRequest, 2);
    put(asked, 4);
    put(tagSize, 4);  // the size of the tag before, which FLV puts after each
    avio_write(output_->pb, tag, sizeof tag);
    avio_flush(output_->pb);
    if (output_->pb->error < 0) return output_->pb->error;
    // Where the ping ends in the stream, as the acknowledgements count.
    tcp_info info{};
    socklen_t length = sizeof info;
    int waiting = 0;
    if (::getsockopt(socket_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || ::ioctl(socket_, SIOCOUTQ, &waiting) != 0)
        return 0;
    answers_.asked(now, info.tcpi_bytes_acked + static_cast<std::uint64_t>(waiting));
    return 0;
}

bool RtmpConnection::peerTookEverything() {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (socket_ < 0) return true;  // cannot tell: the trailer's write is all there is
    const auto until = std::chrono::steady_clock::now() + endDeadline;
    while (true) {
        int waiting = 0;
        if (::ioctl(socket_, SIOCOUTQ, &waiting) != 0) return false;
        if (waiting == 0) return true;
        if (!peerKeepsUp() || std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<std::string> RtmpConnection::streamNameProblem(std::string_view name) {
    if (!utf8::isValid(name)) return "the stream key is not text (it is not UTF-8); enter it again";
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return "the stream key holds a control character (a line break or tab, perhaps pasted with it); "
                   "enter it again";
    return std::nullopt;
}

void RtmpConnection::open(std::uint64_t generation, const std::string& url, const std::string& streamName) {
    SORVEN_DCHECK_RUN_ON(queue_);
    {
        RecursiveMutexLock lock(statusMutex_);
        if (generation != generation_) return;
    }
    teardown();
    auto fail = [&](const std::string& why) {
        Log::warning(logRoute_->mask("RTMP connection failed: " + why));
        teardown();
        report(RtmpStatusCode::connectFailed, "error", generation);
    };
    if (!hasRtmpScheme(url)) return fail("the stream URL is not an rtmp:// or rtmps:// URL");
    if (const auto problem = streamNameProblem(streamName)) return fail(*problem);
    const StreamAddress address = streamAddress(url, streamName);

    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "flv", nullptr) < 0 || !raw) return fail("no FLV muxer");
    output_.reset(raw);
    outputGeneration_ = generation;
    droppedUnreported_ = false;
    firstDts_.reset();
    raw->interrupt_callback = {&RtmpConnection::interrupted, this};
    std::string error;
    if (!stream_ || !stream_->openTracks(*raw, error)) return fail(error.empty() ? "no stream is bound" : error);

    // The output cannot seek back to patch the header at the end.
    av_opt_set(raw->priv_data, "flvflags", "no_duration_filesize", 0);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", protocolWhitelist, 0);
    av_dict_set(&options, "rw_timeout", ioTimeoutMicroseconds, 0);
    // The name goes as an option, where FFmpeg reads it whole: in the URL a
    // space would start FFmpeg's own options, a "/" move the application,
    // and ".flv" at its end be dropped.
    av_dict_set(&options, "rtmp_app", address.application.c_str(), 0);
    av_dict_set(&options, "rtmp_playpath", address.playPath.c_str(), 0);
    const auto socketsBefore = tcpSockets();
    allowIO(openDeadline);
    int status = avio_open2(&raw->pb, url.c_str(), AVIO_FLAG_WRITE, &raw->interrupt_callback, &options);
    av_dict_free(&options);
    if (status < 0) return fail(ffmpegText(status));
    socket_ = newSocketTo(url, socketsBefore);
    lastAcknowledged_ = 0;
    lastProgress_ = steadyNanoseconds();
    lastSoundMilliseconds_ = 0;
    hearsAnswers_ = false;
    if (socket_ < 0) {
        Log::debug("RTMP connection: its socket is not known; a stalled server shows only once the buffers are full");
    } else {
        tcp_info info{};
        socklen_t length = sizeof info;
        // A kernel that does not count the bytes received cannot tell an answer.
        hearsAnswers_ = ::getsockopt(socket_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
                        length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received;
        answers_.reset(HostClock::shared().now(), info.tcpi_bytes_received);
    }
    if ((status = avformat_write_header(raw, nullptr)) < 0) return fail(ffmpegText(status));

    connected_ = true;
    stream_->startAccepting();
    report(RtmpStatusCode::connectSuccess, "status", generation);
}

int RtmpConnection::write(AVPacket& packet, int index, const AVRational& timeBase) {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (!output_ || !connected_) return AVERROR(ENOTCONN);
    packet.stream_index = index;
    av_packet_rescale_ts(&packet, timeBase, output_->streams[index]->time_base);
    // Packets leave as they are made: the tracks arrive in step, in real
    // time, and holding one back for the other only adds delay. FLV counts
    // from the first packet and cannot go below it, so what the other
    // track made before that (a few milliseconds at the start) is dropped.
    if (!firstDts_) firstDts_ = packet.dts;
    if (packet.dts < *firstDts_) return 0;
    allowIO(writeDeadline);
    const int size = packet.size;
    const bool sound = output_->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    const std::int64_t milliseconds = av_rescale_q(packet.dts, output_->streams[index]->time_base, {1, 1000});
    int status = av_write_frame(output_.get(), &packet);
    if (status >= 0) {
        bytesSent_ += static_cast<std::uint64_t>(size);
        if (sound && packet.dts != AV_NOPTS_VALUE) lastSoundMilliseconds_ = milliseconds;
        status = askServerIfDue();
    }
    std::string failure;
    if (status >= 0) {
        const auto stopped = serverStopped();
        if (!stopped) return 0;
        failure = *stopped;
        status = AVERROR(ETIMEDOUT);
    } else {
        failure = ioFailure(status);
    }
    // The encoders are mid-call (this is their sink): the stream closes its
    // tracks once they return.
    const bool wasConnected = connected_.exchange(false);
    if (stream_) stream_->stopAccepting();
    dropOutput();
    // A quiet publication's end reported itself.
    if (!wasConnected) return status;
    Log::warning(logRoute_->mask("RTMP connection closed: " + failure));
    // After `close()` the report is the close's to make.
    droppedUnreported_ = !report(RtmpStatusCode::connectClosed, "status", outputGeneration_, endedBecause(status));
    return status;
}

void RtmpConnection::finish(std::uint64_t generation) {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (!output_) {
        // Nothing open: the connect failed, or the connection dropped; it
        // said so unless the close was asked for first.
        if (std::exchange(droppedUnreported_, false)) report(RtmpStatusCode::connectClosed, "error", generation);
        return;
    }
    const std::string failure = [&]() -> std::string {
        if (!connected_ || !stream_ || stream_->finish() < 0 || !output_) {
            droppedUnreported_ = false;
            return "the last packets could not be sent";
        }
        allowIO(writeDeadline);
        if (const int status = av_write_trailer(output_.get()); status < 0)
            return "the trailer could not be sent: " + ioFailure(status);
        if (!peerTookEverything()) return "the server did not take all that was sent";
        allowIO(writeDeadline);
        if (const int status = avio_closep(&output_->pb); status < 0)
            return "the connection did not close cleanly: " + ioFailure(status);
        return {};
    }();
    teardown();
    if (failure.empty()) return;
    // What was appended last never arrived: the broadcast is lost as surely
    // as when the connection drops while it runs.
    Log::warning(logRoute_->mask("RTMP stream did not arrive in full: " + failure));
    report(RtmpStatusCode::connectClosed, "error", generation, RtmpEndReason::endNotDelivered);
}

void RtmpConnection::endQuiet() {
    std::uint64_t generation;
    {
        RecursiveMutexLock lock(statusMutex_);
        generation = generation_;
    }
    if (!connected_.exchange(false)) return;
    Log::warning("RTMP connection closed: nothing was sent for seconds");
    if (stream_) stream_->stopAccepting();
    allowIO(Duration::zero());
    post([this, generation] {
        if (output_ && outputGeneration_ == generation) teardown();
    });
    report(RtmpStatusCode::connectClosed, "status", generation, RtmpEndReason::sentNothing);
}

void RtmpConnection::dropOutput() {
    // Whatever the close would still send cannot arrive; it must not block.
    allowIO(Duration::zero());
    output_.reset();
    socket_ = -1;
}

void RtmpConnection::teardown() {
    connected_ = false;
    if (stream_) {
        stream_->stopAccepting();
        stream_->closeTracks();
    }
    dropOutput();
}

bool RtmpConnection::report(std::string_view code, std::string_view level, std::uint64_t generation,
                            std::string_view description) {
    RecursiveMutexLock lock(statusMutex_);
    if (generation != generation_) return false;
    const auto event = RtmpStatusEvent::withCode(code, level, description);
    const auto listeners = listeners_;
    for (const auto& listener : listeners) listener(event);
    return true;
}

}  // namespace sorven
