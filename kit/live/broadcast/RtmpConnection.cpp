#include "kit/live/broadcast/RtmpConnection.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

#include <future>

#include "kit/core/Log.h"
#include "kit/live/broadcast/FFmpegText.h"
#include "kit/live/broadcast/RtmpStream.h"

namespace sorven {
namespace {

// libavformat opens nothing else, however the URL is spelled: the setting
// cannot make it write a file or speak another protocol.
constexpr const char* protocolWhitelist = "rtmp,rtmps,tcp,tls";
// A server that stops answering ends the connection instead of hanging it.
constexpr const char* ioTimeoutMicroseconds = "5000000";

bool hasRtmpScheme(const std::string& url) { return url.starts_with("rtmp://") || url.starts_with("rtmps://"); }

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
    std::lock_guard lock(statusMutex_);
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
        std::lock_guard lock(statusMutex_);
        generation = ++generation_;
    }
    logRoute_->setSecret(streamName);
    post([this, generation, url = serverURL + "/" + streamName] { open(generation, url); });
}

void RtmpConnection::close() {
    {
        std::lock_guard lock(statusMutex_);
        ++generation_;
    }
    if (stream_) stream_->stopAccepting();
    post([this] { finish(); });
}

bool RtmpConnection::waitUntilIdle(Duration timeout) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    queue_.post([done] { done->set_value(); });
    return future.wait_for(timeout) == std::future_status::ready;
}

int RtmpConnection::interrupted(void* self) { return static_cast<RtmpConnection*>(self)->aborting_.load() ? 1 : 0; }

void RtmpConnection::open(std::uint64_t generation, const std::string& url) {
    SORVEN_DCHECK_RUN_ON(queue_);
    {
        std::lock_guard lock(statusMutex_);
        if (generation != generation_) return;
    }
    teardown();
    auto fail = [&](const std::string& why) {
        Log::warning(logRoute_->mask("RTMP connection failed: " + why));
        teardown();
        report(RtmpStatusCode::connectFailed, "error", generation);
    };
    if (!hasRtmpScheme(url)) return fail("the stream URL is not an rtmp:// or rtmps:// URL");

    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "flv", nullptr) < 0 || !raw) return fail("no FLV muxer");
    output_.reset(raw);
    outputGeneration_ = generation;
    firstDts_.reset();
    raw->interrupt_callback = {&RtmpConnection::interrupted, this};
    std::string error;
    if (!stream_ || !stream_->openTracks(*raw, error)) return fail(error.empty() ? "no stream is bound" : error);

    // The output cannot seek back to patch the header at the end.
    av_opt_set(raw->priv_data, "flvflags", "no_duration_filesize", 0);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", protocolWhitelist, 0);
    av_dict_set(&options, "rw_timeout", ioTimeoutMicroseconds, 0);
    int status = avio_open2(&raw->pb, url.c_str(), AVIO_FLAG_WRITE, &raw->interrupt_callback, &options);
    av_dict_free(&options);
    if (status < 0) return fail(ffmpegText(status));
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
    const int status = av_write_frame(output_.get(), &packet);
    if (status >= 0) return status;
    Log::warning(logRoute_->mask("RTMP connection closed: " + ffmpegText(status)));
    // The encoders are mid-call (this is their sink): the stream closes its
    // tracks once they return.
    connected_ = false;
    if (stream_) stream_->stopAccepting();
    output_.reset();
    report(RtmpStatusCode::connectClosed, "status", outputGeneration_);
    return status;
}

void RtmpConnection::finish() {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (!output_) return;
    if (connected_ && stream_ && stream_->finish() >= 0 && output_) {
        if (const int status = av_write_trailer(output_.get()); status < 0)
            Log::warning(logRoute_->mask("RTMP stream could not end cleanly: " + ffmpegText(status)));
    }
    teardown();
}

void RtmpConnection::teardown() {
    connected_ = false;
    if (stream_) {
        stream_->stopAccepting();
        stream_->closeTracks();
    }
    output_.reset();
}

void RtmpConnection::report(std::string_view code, std::string_view level, std::uint64_t generation) {
    std::lock_guard lock(statusMutex_);
    if (generation != generation_) return;
    const auto event = RtmpStatusEvent::withCode(code, level);
    const auto listeners = listeners_;
    for (const auto& listener : listeners) listener(event);
}

}  // namespace sorven
