#include "plugins/audio/host/PipeWireDevice.h"

#include <spa/param/audio/format-utils.h>
#include <spa/param/props.h>
#include <spa/pod/iter.h>

#include <algorithm>
#include <cstring>

#include "plugins/common/FourCC.h"

namespace sorven::audio {

namespace {

using plugin::fourCC;

constexpr std::uint32_t kInputVolume = 5, kInputMute = 6, kOutputVolume = 9, kOutputMute = 10;

// The session manager makes the node of the highest session priority the
// default; the sound card monitors give theirs several hundreds to two
// thousand, and a node that carries none counts as 0. The virtual device is
// an addition to the desktop, never its default: below any other device
// (it is the default only where there is nothing else), and the driver
// only of a graph no device is in.
constexpr const char* kPriority = "-1000";

// WirePlumber suspends an audio node that stayed idle this long; 0: never.
// A virtual device gains nothing from it, and WirePlumber 0.4 calls into a
// node it had timed to suspend even after the node is gone.
constexpr const char* kSuspendTimeout = "0";

// The format the driver's output stream reports; both streams share it.
AudioStreamBasicDescription streamFormat(const LoadedAudioDriver& driver) {
    AudioStreamBasicDescription description{};
    description.sampleRate = 44100.0;
    description.channelsPerFrame = 1;
    auto format = driver.bytes(AudioCycle::kOutputStreamID, fourCC("sfmt"));
    if (format && format->size() == sizeof(AudioStreamBasicDescription))
        std::memcpy(&description, format->data(), sizeof description);
    description.channelsPerFrame = std::clamp<std::uint32_t>(description.channelsPerFrame, 1, SPA_AUDIO_MAX_CHANNELS);
    return description;
}

}  // namespace

PipeWireDevice::PipeWireDevice(LoadedAudioDriver& driver, pw_core* core, Report report)
    : driver_(driver),
      core_(core),
      report_(std::move(report)),
      channels_(streamFormat(driver).channelsPerFrame),
      rate_(static_cast<std::uint32_t>(streamFormat(driver).sampleRate)),
      cycle_(std::make_unique<AudioCycle>(driver, channels_, kMaxFrames)),
      recorded_(new float[std::size_t{kMaxFrames} * channels_]()),
      discard_(new float[std::size_t{kMaxFrames} * channels_]()),
      toSource_(std::size_t{kMaxFrames} * 2 * kPrimeBuffers * channels_) {
    const auto uid = driver_.text(AudioCycle::kDeviceID, fourCC("uid ")).value_or("SorvenAudio_UID");
    description_ = driver_.text(AudioCycle::kDeviceID, fourCC("lnam")).value_or("Sorven Audio");
    sinkName_ = uid + ".output";
    sourceName_ = uid + ".input";
    group_ = uid + ".clock";
    sink_ = Node{this, nullptr, {}, true, false, kOutputMute, kOutputVolume, "output"};
    source_ = Node{this, nullptr, {}, false, false, kInputMute, kInputVolume, "input"};
}

PipeWireDevice::~PipeWireDevice() {
    for (Node* node : {&sink_, &source_}) {
        if (!node->stream) continue;
        spa_hook_remove(&node->listener);
        pw_stream_destroy(node->stream);
        if (node->ioStarted) driver_.table().StopIO(driver_.ref(), AudioCycle::kDeviceID, AudioCycle::kClientID);
    }
    // The clock goes last: PipeWire's scheduling has let go of both nodes.
    if (clock_) {
        spa_hook_remove(&clockListener_);
        pw_proxy_destroy(clock_);
    }
}

bool PipeWireDevice::connect(std::string& error) {
    return makeClock(error) && connectNode(sink_, error) && connectNode(source_, error);
}

bool PipeWireDevice::makeClock(std::string& error) {
    // PipeWire's timer driver, in the nodes' group: the group is one graph,
    // which this node drives unless a device of a higher priority is in it.
    // It belongs to this connection, so it goes with the host however the
    // host ends.
    const std::string name = group_;
    const spa_dict_item items[] = {
        {"factory.name", "support.node.driver"}, {PW_KEY_NODE_NAME, name.c_str()},
        {PW_KEY_NODE_GROUP, group_.c_str()},     {PW_KEY_PRIORITY_DRIVER, kPriority},
        {PW_KEY_NODE_DESCRIPTION, name.c_str()}, {"session.suspend-timeout-seconds", kSuspendTimeout},
    };
    const spa_dict props = SPA_DICT_INIT_ARRAY(items);
    clock_ = static_cast<pw_proxy*>(
        pw_core_create_object(core_, "spa-node-factory", PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &props, 0));
    if (!clock_) {
        error = "could not ask PipeWire for the clock " + name;
        return false;
    }
    static const pw_proxy_events events = [] {
        pw_proxy_events e{};
        e.version = PW_VERSION_PROXY_EVENTS;
        e.error = &PipeWireDevice::onClockError;
        return e;
    }();
    pw_proxy_add_listener(clock_, &clockListener_, &events, this);
    return true;
}

void PipeWireDevice::onClockError(void* data, int, int result, const char* message) {
    // A daemon without the node factory: the device still works, on
    // whatever driver PipeWire hangs its graph under.
    auto& self = *static_cast<PipeWireDevice*>(data);
    self.report_({{"event", "error"},
                  {"what", std::string("no clock of its own for the virtual microphone: ") +
                               (message ? message : std::strerror(-result))}});
}

bool PipeWireDevice::connectNode(Node& node, std::string& error) {
    const std::string& name = node.isSink ? sinkName_ : sourceName_;
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, node.isSink ? "Playback" : "Capture", PW_KEY_MEDIA_CLASS,
        node.isSink ? "Audio/Sink" : "Audio/Source", PW_KEY_NODE_NAME, name.c_str(), PW_KEY_NODE_DESCRIPTION,
        description_.c_str(), PW_KEY_NODE_NICK, description_.c_str(), PW_KEY_NODE_WANT_DRIVER, "true",
        PW_KEY_PRIORITY_SESSION, kPriority, PW_KEY_NODE_GROUP, group_.c_str(), "session.suspend-timeout-seconds",
        kSuspendTimeout, nullptr);
    node.stream = pw_stream_new(core_, name.c_str(), props);
    if (!node.stream) {
        error = "could not create the PipeWire stream " + name;
        return false;
    }
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &PipeWireDevice::onStateChanged;
        e.param_changed = &PipeWireDevice::onParamChanged;
        e.process = &PipeWireDevice::onProcess;
        return e;
    }();
    pw_stream_add_listener(node.stream, &node.listener, &events, &node);

    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = rate_;
    info.channels = channels_;
    if (channels_ == 1) {
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    } else {
        for (std::uint32_t c = 0; c < channels_ && c < SPA_AUDIO_MAX_CHANNELS; ++c)
            info.position[c] = SPA_AUDIO_CHANNEL_AUX0 + c;
    }
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    const int result = pw_stream_connect(node.stream, node.isSink ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT, PW_ID_ANY,
                                         flags, params, 1);
    if (result < 0) {
        error = "could not connect " + name + ": " + std::strerror(-result);
        return false;
    }
    return true;
}

void PipeWireDevice::onProcess(void* data) {
    auto& node = *static_cast<Node*>(data);
    if (node.isSink)
        node.owner->processSink();
    else
        node.owner->processSource();
}

void PipeWireDevice::processSink() {
    pw_buffer* buffer = pw_stream_dequeue_buffer(sink_.stream);
    if (!buffer) return;
    const spa_buffer* spa = buffer->buffer;
    if (spa->n_datas > 0 && spa->datas[0].data && spa->datas[0].chunk) {
        const spa_data& data = spa->datas[0];
        const std::uint32_t offset = std::min(data.chunk->offset, data.maxsize);
        const std::uint32_t size = std::min(data.chunk->size, data.maxsize - offset);
        const std::uint32_t stride = sizeof(float) * channels_;
        if (offset % sizeof(float) == 0) {
            const auto* played = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(data.data) + offset);
            for (std::uint32_t frames = size / stride; frames > 0;) {
                const std::uint32_t now = std::min(frames, kMaxFrames);
                cycle_->run(played, recorded_.get(), now);
                // A source nobody reads fills the ring; what does not fit is dropped.
                const std::size_t count = std::size_t{now} * channels_;
                const std::size_t pushed = toSource_.push(recorded_.get(), count);
                if (pushed < count) overflowSamples_.fetch_add(count - pushed, std::memory_order_relaxed);
                played += std::size_t{now} * channels_;
                frames -= now;
            }
        }
    }
    pw_stream_queue_buffer(sink_.stream, buffer);
}

void PipeWireDevice::processSource() {
    pw_buffer* buffer = pw_stream_dequeue_buffer(source_.stream);
    if (!buffer) return;
    spa_buffer* spa = buffer->buffer;
    if (spa->n_datas == 0 || !spa->datas[0].data || !spa->datas[0].chunk) {
        pw_stream_queue_buffer(source_.stream, buffer);
        return;
    }
    spa_data& data = spa->datas[0];
    const std::uint32_t stride = sizeof(float) * channels_;
    std::uint64_t frames = data.maxsize / stride;
    if (buffer->requested) frames = std::min<std::uint64_t>(frames, buffer->requested);
    const std::size_t wanted = static_cast<std::size_t>(frames) * channels_;
    auto* out = static_cast<float*>(data.data);

    // Keep the delay bounded: what piled up while nobody recorded is dropped
    // down to the starting depth. Buffers shrink when the graph's quantum
    // does, so the bound follows the largest buffer asked for.
    largestWanted_ = std::max(largestWanted_, wanted);
    std::size_t available = toSource_.readAvailable();
    if (available > largestWanted_ * 2 * kPrimeBuffers) {
        std::size_t excess = available - largestWanted_ * kPrimeBuffers;
        while (excess > 0) {
            const std::size_t taken =
                toSource_.pop(discard_.get(), std::min(excess, std::size_t{kMaxFrames} * channels_));
            if (taken == 0) break;
            excess -= taken;
            droppedSamples_.fetch_add(taken, std::memory_order_relaxed);
        }
        available = toSource_.readAvailable();
    }
    // Start only with a few buffers queued: the sink runs after the program
    // playing into it, which may be a cycle or two late, and this source must
    // not run dry meanwhile.
    if (!sourcePrimed_ && available >= wanted * kPrimeBuffers) sourcePrimed_ = true;
    std::size_t got = 0;
    if (sourcePrimed_) {
        got = toSource_.pop(out, wanted);
        if (got < wanted) {
            sourcePrimed_ = false;
            underruns_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    std::fill(out + got, out + wanted, 0.0f);
    data.chunk->offset = 0;
    data.chunk->stride = static_cast<std::int32_t>(stride);
    data.chunk->size = static_cast<std::uint32_t>(frames * stride);
    pw_stream_queue_buffer(source_.stream, buffer);
}

void PipeWireDevice::onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto& node = *static_cast<Node*>(data);
    node.owner->stateChanged(node, state, error);
}

void PipeWireDevice::stateChanged(Node& node, pw_stream_state state, const char* error) {
    nlohmann::json event = {{"event", "state"}, {"node", node.side}, {"state", pw_stream_state_as_string(state)}};
    if (error) event["error"] = error;
    if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
        event["id"] = pw_stream_get_node_id(node.stream);
    if (state == PW_STREAM_STATE_PAUSED)
        event["lost"] = {{"underruns", underruns_.load(std::memory_order_relaxed)},
                         {"droppedSamples", droppedSamples_.load(std::memory_order_relaxed)},
                         {"overflowSamples", overflowSamples_.load(std::memory_order_relaxed)}};
    report_(event);
    // The device runs while either node streams.
    const bool streaming = state == PW_STREAM_STATE_STREAMING;
    if (streaming && !node.ioStarted) {
        const auto result = driver_.table().StartIO(driver_.ref(), AudioCycle::kDeviceID, AudioCycle::kClientID);
        node.ioStarted = result == 0;
        if (result != 0) report_({{"event", "error"}, {"what", "StartIO"}, {"result", result}});
    } else if (!streaming && node.ioStarted) {
        driver_.table().StopIO(driver_.ref(), AudioCycle::kDeviceID, AudioCycle::kClientID);
        node.ioStarted = false;
    }
}

void PipeWireDevice::onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto& node = *static_cast<Node*>(data);
    if (id == SPA_PARAM_Props) node.owner->propsChanged(node, param);
}

void PipeWireDevice::propsChanged(Node& node, const spa_pod* param) {
    if (!param || !spa_pod_is_object_type(param, SPA_TYPE_OBJECT_Props)) return;
    bool hasMute = false, mute = false, hasVolume = false;
    float volume = 1.0f;
    auto* object = reinterpret_cast<spa_pod_object*>(const_cast<spa_pod*>(param));
    spa_pod_prop* prop;
    SPA_POD_OBJECT_FOREACH(object, prop) {
        switch (prop->key) {
            case SPA_PROP_mute: hasMute = spa_pod_get_bool(&prop->value, &mute) == 0; break;
            case SPA_PROP_channelVolumes: {
                float volumes[SPA_AUDIO_MAX_CHANNELS];
                const auto count = spa_pod_copy_array(&prop->value, SPA_TYPE_Float, volumes, SPA_AUDIO_MAX_CHANNELS);
                // The device has one volume per side: the loudest channel's.
                if (count > 0) {
                    volume = *std::max_element(volumes, volumes + count);
                    hasVolume = true;
                }
                break;
            }
            default: break;
        }
    }
    if (!hasMute && !hasVolume) return;
    if (hasMute) driver_.setUInt32(node.muteControl, fourCC("bcvl"), mute ? 1 : 0);
    if (hasVolume) driver_.setFloat32(node.volumeControl, fourCC("lcsv"), volume);
    // The driver applies them; the node's converter stays at unity, while the
    // node keeps showing what was set.
    float off = 0.0f;
    float unity[SPA_AUDIO_MAX_CHANNELS];
    std::fill(std::begin(unity), std::end(unity), 1.0f);
    pw_stream_set_control(node.stream, SPA_PROP_softMute, 1, &off, SPA_PROP_softVolumes, channels_, unity, 0);
}

void PipeWireDevice::propertiesChanged(std::uint32_t objectID, std::span<const SorvenPropertyAddress> addresses) {
    auto selectors = nlohmann::json::array();
    for (const auto& address : addresses) selectors.push_back(plugin::fourCCText(address.selector));
    nlohmann::json event = {{"event", "control"}, {"object", objectID}, {"selectors", selectors}};
    if (objectID == kInputMute || objectID == kOutputMute)
        event["muted"] = driver_.uint32(objectID, fourCC("bcvl")).value_or(0) != 0;
    else
        event["volume"] = driver_.float32(objectID, fourCC("lcsv")).value_or(0.0f);
    report_(event);
}

}  // namespace sorven::audio
