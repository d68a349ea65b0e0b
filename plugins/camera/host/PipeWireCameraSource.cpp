#include "plugins/camera/host/PipeWireCameraSource.h"

#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kit/core/VirtualCameraDevice.h"
#include "plugins/camera/host/NV12Frame.h"
#include "plugins/common/FourCC.h"

namespace sorven::camera {

namespace {

constexpr std::size_t kFrameBytes = NV12Frame::bytes;

// PipeWire hangs a graph that has no driver of its own (a microphone
// without a clock and the stream recording it, say) under a running driver
// it picks in the order of their driver priorities. Sound hung under the
// camera moves a quantum a picture, a third to two thirds of its speed,
// so the camera comes after every other driver, audio ones included.
constexpr const char* kDriverPriority = "-1000000";

}  // namespace

PipeWireCameraSource::PipeWireCameraSource(LoadedCameraPlugin& plugin, pw_loop* loop, pw_core* core, Report report)
    : plugin_(plugin), loop_(loop), core_(core), report_(std::move(report)) {}

PipeWireCameraSource::~PipeWireCameraSource() {
    if (queue_) {
        SorvenCameraBufferQueue* unused = nullptr;
        // No more callbacks into this object.
        plugin_.table().StreamCopyBufferQueue(plugin_.ref(), plugin_.streamID(), nullptr, nullptr, &unused);
        if (unused) SorvenRelease(&unused->base);
    }
    if (running_) plugin_.table().DeviceStopStream(plugin_.ref(), plugin_.deviceID(), plugin_.streamID());
    consumers_.reset();
    if (startFallback_) pw_loop_destroy_source(loop_, startFallback_);
    if (clock_) pw_loop_destroy_source(loop_, clock_);
    dropWaiting();
    if (stream_) {
        spa_hook_remove(&listener_);
        pw_stream_destroy(stream_);
    }
    if (wakeup_) pw_loop_destroy_source(loop_, wakeup_);
    if (queue_) {
        while (auto* sample = queue_->Dequeue(queue_)) SorvenRelease(&sample->base);
        SorvenRelease(&queue_->base);
    }
}

bool PipeWireCameraSource::connect(std::string& error) {
    wakeup_ = pw_loop_add_event(loop_, &PipeWireCameraSource::onBuffersQueued, this);
    if (!wakeup_) {
        error = "could not add the wake-up event";
        return false;
    }
    if (plugin_.table().StreamCopyBufferQueue(plugin_.ref(), plugin_.streamID(), &queueAltered, this, &queue_) != 0 ||
        !queue_) {
        error = "the plug-in handed out no buffer queue";
        return false;
    }
    const auto description = plugin_.text(plugin_.deviceID(), plugin::fourCC("lnam")).value_or("Sorven Camera");
    // Never suspended by the session manager: a virtual device gains nothing
    // from it, and WirePlumber 0.4 crashes when a node it is timing a
    // suspend for (5 s after the node went idle) goes away first, as this
    // one does whenever the host stops soon after its last client left.
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Source", PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_MEDIA_CLASS,
        "Video/Source", PW_KEY_NODE_NAME, VirtualCameraDevice::pipeWireNodeName, PW_KEY_NODE_DESCRIPTION,
        description.c_str(), PW_KEY_PRIORITY_DRIVER, kDriverPriority, "session.suspend-timeout-seconds", "0", nullptr);
    stream_ = pw_stream_new(core_, VirtualCameraDevice::pipeWireNodeName, props);
    if (!stream_) {
        error = "could not create the PipeWire stream";
        return false;
    }
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &PipeWireCameraSource::onStateChanged;
        e.param_changed = &PipeWireCameraSource::onParamChanged;
        e.add_buffer = [](void* data, pw_buffer*) { ++static_cast<PipeWireCameraSource*>(data)->buffers_; };
        e.remove_buffer = [](void* data, pw_buffer*) { --static_cast<PipeWireCameraSource*>(data)->buffers_; };
        return e;
    }();
    pw_stream_add_listener(stream_, &listener_, &events, this);

    consumers_ = std::make_unique<PipeWireConsumers>(core_, [this] { consumersChanged(); });
    startFallback_ = pw_loop_add_timer(
        loop_, [](void* data, std::uint64_t) { static_cast<PipeWireCameraSource*>(data)->startPlugin(); }, this);
    clock_ = pw_loop_add_timer(
        loop_, [](void* data, std::uint64_t) { static_cast<PipeWireCameraSource*>(data)->tick(); }, this);
    if (!clock_) {
        error = "could not add the stream's clock";
        return false;
    }

    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[paramCount];
    buildParams(builder, params);
    const int result = pw_stream_connect(
        stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, paramCount);
    if (result < 0) {
        error = std::string("could not connect the stream: ") + std::strerror(-result);
        return false;
    }
    return true;
}

void PipeWireCameraSource::buildParams(spa_pod_builder& builder, const spa_pod* (&params)[paramCount]) {
    spa_video_info_raw info{};
    info.format = SPA_VIDEO_FORMAT_NV12;
    info.size = SPA_RECTANGLE(width, height);
    info.framerate = SPA_FRACTION(framesPerSecond, 1);
    params[0] = spa_format_video_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(static_cast<int>(kFrameBytes)), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(width)));
    // Each buffer carries the plug-in's stamp and sequence number.
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(static_cast<int>(sizeof(spa_meta_header)))));
}

std::uint32_t PipeWireCameraSource::nodeID() const { return stream_ ? pw_stream_get_node_id(stream_) : SPA_ID_INVALID; }

std::string PipeWireCameraSource::consumerName() const {
    return consumers_ ? consumers_->programConsuming(nodeID()) : std::string();
}

std::string PipeWireCameraSource::waitingFor() {
    const bool sentSince = buffersSent_ != sentAtLastLook_;
    sentAtLastLook_ = buffersSent_;
    if (!streaming_)
        return links_ == 0 ? "a client linked to the node (no link from it)"
                           : "the node to stream (" + std::to_string(links_) + " linked, not started)";
    if (!running_) return "the consumer's name before the plug-in starts";
    if (waiting_ && starvedTicks_ > 0)
        return "a buffer back from a client (all " + std::to_string(buffers_) + " held" +
               (clientLeft_ ? "; a client left, renewing them" : "") + ")";
    if (!sentSince) return "pictures from the application";
    return {};
}

void PipeWireCameraSource::consumersChanged() {
    // A client that left may have left buffers marked busy behind it.
    const std::size_t links = consumers_->linksFrom(nodeID());
    if (links < links_) clientLeft_ = true;
    links_ = links;
    auto name = consumerName();
    const bool known = !name.empty();
    plugin_.setClientProcessName(std::move(name));
    if (known && streaming_ && !running_) startPlugin();
}

void PipeWireCameraSource::onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    static_cast<PipeWireCameraSource*>(data)->stateChanged(state, error);
}

void PipeWireCameraSource::stateChanged(pw_stream_state state, const char* error) {
    report_("state", pw_stream_state_as_string(state));
    if (state == PW_STREAM_STATE_ERROR) report_("error", error ? error : "stream error");
    const bool streaming = state == PW_STREAM_STATE_STREAMING;
    if (streaming == streaming_) return;
    streaming_ = streaming;
    setClock(streaming);
    starvedTicks_ = 0;
    if (!streaming) dropWaiting();
    if (streaming) {
        // The link that made the node stream may be announced after this
        // state: wait a little for the consumer's name, which the plug-in
        // sends to the application only at start.
        if (!consumerName().empty()) {
            startPlugin();
        } else if (startFallback_) {
            timespec wait{1, 0}, never{0, 0};
            pw_loop_update_timer(loop_, startFallback_, &wait, &never, false);
        } else {
            startPlugin();
        }
        return;
    }
    if (startFallback_) {
        timespec never{0, 0};
        pw_loop_update_timer(loop_, startFallback_, &never, &never, false);
    }
    if (!running_) return;
    running_ = false;
    plugin_.table().DeviceStopStream(plugin_.ref(), plugin_.deviceID(), plugin_.streamID());
}

void PipeWireCameraSource::onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto& self = *static_cast<PipeWireCameraSource*>(data);
    if (id != SPA_PARAM_Format || !param) return;
    std::uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    // The clock runs at the negotiated rate; a rate that gives no sensible
    // period (none, or above 1000 pictures a second) keeps the offered one.
    const std::uint64_t num = info.framerate.num, denom = info.framerate.denom;
    if (num == 0 || denom == 0 || num > 1000ULL * denom) return;
    const std::uint64_t period = 1'000'000'000ULL * denom / num;
    if (period >= 10'000'000'000ULL) return;
    self.framePeriod_ = {static_cast<time_t>(period / 1'000'000'000ULL), static_cast<long>(period % 1'000'000'000ULL)};
    if (self.streaming_) self.setClock(true);
}

void PipeWireCameraSource::startPlugin() {
    if (!streaming_ || running_) return;
    if (startFallback_) {
        timespec never{0, 0};
        pw_loop_update_timer(loop_, startFallback_, &never, &never, false);
    }
    running_ = true;
    plugin_.table().DeviceStartStream(plugin_.ref(), plugin_.deviceID(), plugin_.streamID());
}

void PipeWireCameraSource::queueAltered(std::uint32_t, SorvenCameraSampleBuffer*, void* refCon) {
    auto* self = static_cast<PipeWireCameraSource*>(refCon);
    pw_loop_signal_event(self->loop_, self->wakeup_);
}

void PipeWireCameraSource::onBuffersQueued(void* data, std::uint64_t) {
    static_cast<PipeWireCameraSource*>(data)->passOnNewest();
}

void PipeWireCameraSource::passOnNewest() {
    SorvenCameraSampleBuffer* newest = nullptr;
    while (auto* sample = queue_->Dequeue(queue_)) {
        if (newest) SorvenRelease(&newest->base);
        newest = sample;
    }
    if (!newest) return;
    if (!running_) {
        SorvenRelease(&newest->base);
        return;
    }
    // The newest wins over a picture still waiting for a buffer.
    dropWaiting();
    waiting_ = newest;
    // A picture that finds a free buffer goes at once; otherwise it waits
    // for the clock's next tick. The loopback device takes every picture
    // as it comes.
    if (!sendWaiting(true)) writeLoopback(nullptr);
}

pw_buffer* PipeWireCameraSource::freeBuffer() {
    // A buffer a client still marks busy is refused and goes to the back of
    // the stream's queue: as many tries as there are buffers find a free
    // one if there is any.
    for (std::size_t tries = 0; tries < std::max<std::size_t>(buffers_, 1); ++tries) {
        errno = 0;
        if (pw_buffer* buffer = pw_stream_dequeue_buffer(stream_)) return buffer;
        if (errno != EBUSY) break;
    }
    return nullptr;
}

bool PipeWireCameraSource::sendWaiting(bool toLoopback) {
    pw_buffer* target = freeBuffer();
    if (!target) return false;
    starvedTicks_ = 0;
    const bool copied = copyInto(*waiting_, *target);
    if (copied) {
        ++buffersSent_;
        lastStamp_ = waiting_->presentationTime.value;
        lastSequence_ = waiting_->sequenceNumber;
    }
    if (toLoopback) writeLoopback(copied ? static_cast<const std::uint8_t*>(target->buffer->datas[0].data) : nullptr);
    dropWaiting();
    pw_stream_queue_buffer(stream_, target);
    startCycle();
    return true;
}

// `picture` is the waiting picture as NV12 already, or null to convert it here.
void PipeWireCameraSource::writeLoopback(const std::uint8_t* picture) {
    if (!loopback_) return;
    if (!picture) {
        loopbackPicture_.resize(NV12Frame::bytes);
        copySampleIntoNV12(*waiting_, loopbackPicture_.data());
        picture = loopbackPicture_.data();
    }
    loopback_->write(picture);
}

void PipeWireCameraSource::tick() {
    if (!streaming_) return;
    // A whole period went by without a cycle: the waiting picture goes if a
    // buffer came back; if none did, the cycle goes without it, so that
    // what holds the buffers can give them back.
    if (waiting_ && sendWaiting(false)) return;
    if (waiting_) {
        ++cyclesMissed_;
        // A client killed while it held buffers never gives them back: they
        // stay marked busy for as long as the stream keeps them, and once
        // all are, no picture can go. After a client left, buffers that
        // stay held for a third of a second are written off, and the stream
        // asks for new ones; clients that are only slow keep theirs.
        if (++starvedTicks_ >= renewAfterStarvedTicks && clientLeft_) renewBuffers();
    }
    startCycle();
}

void PipeWireCameraSource::renewBuffers() {
    starvedTicks_ = 0;
    clientLeft_ = false;
    // Offering the format again makes PipeWire negotiate the links anew,
    // with new buffers that nobody marks busy. (Offering the buffers alone
    // leaves the old ones in place.)
    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[paramCount];
    buildParams(builder, params);
    if (pw_stream_update_params(stream_, params, paramCount) < 0) return;
    ++buffersRenewed_;
    report_("buffers", "renewed");
}

void PipeWireCameraSource::startCycle() {
    pw_stream_trigger_process(stream_);
    // The next tick is a whole period after this cycle, so a picture that
    // comes in time never meets a cycle of the clock's in between.
    setClock(true);
}

void PipeWireCameraSource::setClock(bool running) {
    if (!clock_) return;
    timespec never{0, 0};
    pw_loop_update_timer(loop_, clock_, running ? &framePeriod_ : &never, running ? &framePeriod_ : &never, false);
}

void PipeWireCameraSource::dropWaiting() {
    if (!waiting_) return;
    SorvenRelease(&waiting_->base);
    waiting_ = nullptr;
}

bool PipeWireCameraSource::copyInto(const SorvenCameraSampleBuffer& sample, pw_buffer& target) {
    spa_buffer* buffer = target.buffer;
    spa_data& data = buffer->datas[0];
    if (!data.data || data.maxsize < kFrameBytes) {
        data.chunk->size = 0;
        return false;
    }
    copySampleIntoNV12(sample, static_cast<std::uint8_t*>(data.data));
    data.chunk->offset = 0;
    data.chunk->stride = width;
    data.chunk->size = static_cast<std::uint32_t>(kFrameBytes);
    if (auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
        header->pts = sample.presentationTime.timescale
                          ? sample.presentationTime.value * 1'000'000'000 / sample.presentationTime.timescale
                          : 0;
        header->seq = sample.sequenceNumber;
        header->flags = 0;
        header->dts_offset = 0;
    }
    return true;
}

}  // namespace sorven::camera
