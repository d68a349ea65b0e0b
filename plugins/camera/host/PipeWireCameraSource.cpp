#include "plugins/camera/host/PipeWireCameraSource.h"

#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kit/core/VirtualCameraDevice.h"
#include "plugins/camera/host/NV12Frame.h"
#include "plugins/common/FourCC.h"

namespace sorven::camera {

namespace {

constexpr std::size_t kFrameBytes = NV12Frame::bytes;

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
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Source", PW_KEY_MEDIA_ROLE, "Camera",
                          PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, VirtualCameraDevice::pipeWireNodeName,
                          PW_KEY_NODE_DESCRIPTION, description.c_str(), nullptr);
    stream_ = pw_stream_new(core_, VirtualCameraDevice::pipeWireNodeName, props);
    if (!stream_) {
        error = "could not create the PipeWire stream";
        return false;
    }
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &PipeWireCameraSource::onStateChanged;
        return e;
    }();
    pw_stream_add_listener(stream_, &listener_, &events, this);

    consumers_ = std::make_unique<PipeWireConsumers>(core_, [this] { consumersChanged(); });
    startFallback_ = pw_loop_add_timer(
        loop_, [](void* data, std::uint64_t) { static_cast<PipeWireCameraSource*>(data)->startPlugin(); }, this);

    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_video_info_raw info{};
    info.format = SPA_VIDEO_FORMAT_NV12;
    info.size = SPA_RECTANGLE(width, height);
    info.framerate = SPA_FRACTION(framesPerSecond, 1);
    const spa_pod* params[3];
    params[0] = spa_format_video_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(static_cast<int>(kFrameBytes)), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(width)));
    // Each buffer carries the plug-in's stamp and sequence number.
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(static_cast<int>(sizeof(spa_meta_header)))));
    const int result =
        pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 3);
    if (result < 0) {
        error = std::string("could not connect the stream: ") + std::strerror(-result);
        return false;
    }
    return true;
}

std::uint32_t PipeWireCameraSource::nodeID() const { return stream_ ? pw_stream_get_node_id(stream_) : SPA_ID_INVALID; }

std::string PipeWireCameraSource::consumerName() const {
    return consumers_ ? consumers_->programConsuming(nodeID()) : std::string();
}

void PipeWireCameraSource::consumersChanged() {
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
    if (running_) {
        const std::uint8_t* picture = nullptr;
        pw_buffer* target = pw_stream_dequeue_buffer(stream_);
        if (target && copyInto(*newest, *target)) {
            ++buffersSent_;
            lastStamp_ = newest->presentationTime.value;
            lastSequence_ = newest->sequenceNumber;
            picture = static_cast<const std::uint8_t*>(target->buffer->datas[0].data);
        }
        if (loopback_) {
            if (!picture) {
                loopbackPicture_.resize(NV12Frame::bytes);
                copySampleIntoNV12(*newest, loopbackPicture_.data());
                picture = loopbackPicture_.data();
            }
            loopback_->write(picture);
        }
        if (target) {
            pw_stream_queue_buffer(stream_, target);
            // The node drives its graph: each picture is one cycle.
            pw_stream_trigger_process(stream_);
        }
    }
    SorvenRelease(&newest->base);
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
