#include "kit/live/audio/AudioCaptureSession.h"

#include <pipewire/pipewire.h>
#include <pipewire/thread.h>
#include <pthread.h>
#include <sched.h>
#include <spa/param/audio/format-utils.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "kit/core/Log.h"
#include "kit/live/audio/AudioLevels.h"
#include "kit/live/capture/PipeWireCoreConnection.h"
#include "kit/platform/EventFd.h"
#include "kit/platform/RealtimeRing.h"
#include "kit/platform/Uuid.h"

namespace sorven {

namespace {

constexpr std::uint32_t maxChannels = 8;
constexpr std::uint32_t maxFrames = 8192;

std::int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

// The PipeWire side. Everything but the ring's producer end and the
// negotiated format's atomics belongs to the loop's thread (or to a caller
// holding the loop's lock).
struct AudioCaptureSession::Engine {
    // One block of samples in the ring, in the order the stream gave them.
    struct Chunk {
        std::uint64_t generation;
        std::uint32_t frames;
        std::uint32_t channels;
        std::uint32_t rate;
        std::int64_t hostTime;
    };

    AudioCaptureSession& owner;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    std::unique_ptr<PipeWireCoreConnection> connection;
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    spa_source* wakeSource = nullptr;
    EventFd wake;
    RealtimeRing<float> samples{std::size_t{maxFrames} * maxChannels * 4};
    RealtimeRing<Chunk> chunks{256};
    // Written on the loop's thread, read by the process callback.
    std::atomic<std::uint32_t> channels{0};
    std::atomic<std::uint32_t> rate{0};
    // A new stream starts a new generation; blocks of an older one are
    // dropped, so a switched-away device is never heard.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::uint64_t> droppedBlocks{0};

    std::optional<CaptureDevice> input;
    bool restartPending = false;
    bool queuePriorityChosen = false;
    std::optional<FormatDescription> format;

    explicit Engine(AudioCaptureSession& owner) : owner(owner) {
        initializePipeWire();
        loop = pw_thread_loop_new(owner.queueLabel_.c_str(), nullptr);
        if (!loop) return;
        // Real-time scheduling for the process callback (see
        // PipeWireOutputUnit): a late cycle loses the microphone's sound.
        context = pw_context_new(pw_thread_loop_get_loop(loop),
                                 pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
        if (!context) return;
        pw_thread_loop_lock(loop);
        wakeSource = pw_loop_add_io(pw_thread_loop_get_loop(loop), wake.fd(), SPA_IO_IN, false, &Engine::onWake, this);
        connection = std::make_unique<PipeWireCoreConnection>(
            pw_thread_loop_get_loop(loop), context, "audio capture", [this] { lost(); },
            [this](pw_core*) { connected(); });
        connection->connect();
        pw_thread_loop_unlock(loop);
        pw_thread_loop_start(loop);
    }

    ~Engine() {
        if (!loop) return;
        pw_thread_loop_stop(loop);
        closeStream();
        connection.reset();
        if (wakeSource) pw_loop_destroy_source(pw_thread_loop_get_loop(loop), wakeSource);
        if (context) pw_context_destroy(context);
        pw_thread_loop_destroy(loop);
    }

    struct Lock {
        explicit Lock(pw_thread_loop* loop) : loop(loop) {
            if (loop) pw_thread_loop_lock(loop);
        }
        ~Lock() {
            if (loop) pw_thread_loop_unlock(loop);
        }
        pw_thread_loop* loop;
    };

    // On the loop's thread: PipeWire went away, and the microphone's node
    // with it. The session is left without an input; whoever chooses the
    // microphone takes it again once the device list has it back (a node
    // of that name need not be the first to come back, and a stream aimed
    // at a missing one is linked to whatever is the default).
    void lost() {
        closeStream();
        if (!input) return;
        input.reset();
        owner.selectedAudioDevice_.set(std::nullopt);
    }

    // On the loop's thread: a new connection.
    void connected() {
        if (owner.isRunning()) openStream();
    }

    void openStream() {
        pw_core* core = connection ? connection->core() : nullptr;
        if (!core || !input || stream) return;
        generation.fetch_add(1);
        channels = 0;
        rate = 0;
        // Named after its microphone, which it is linked to and to nothing
        // else: another source in its place (the session manager's default,
        // the virtual microphone) would be another microphone.
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Communication",
            PW_KEY_NODE_NAME, "sorven-microphone-input", PW_KEY_MEDIA_NAME, input->localizedName.c_str(),
            PW_KEY_TARGET_OBJECT, input->uniqueID.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
        stream = pw_stream_new(core, "sorven-microphone-input", props);
        if (!stream) {
            Log::error("Could not make an audio capture stream", true);
            return;
        }
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.param_changed = &Engine::onParamChanged;
            e.process = &Engine::onProcess;
            return e;
        }();
        pw_stream_add_listener(stream, &streamListener, &events, this);
        std::uint8_t buffer[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        // Floats in whatever rate and channels the node has; the node's
        // own converter does the rest.
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                        PW_STREAM_FLAG_RT_PROCESS);
        if (const int result = pw_stream_connect(stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1); result < 0) {
            Log::error(std::string("Could not connect the audio capture stream: ") + std::strerror(-result), true);
            closeStream();
        }
    }

    void closeStream() {
        if (!stream) return;
        spa_hook_remove(&streamListener);
        pw_stream_destroy(stream);
        stream = nullptr;
        generation.fetch_add(1);
    }

    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto& self = *static_cast<Engine*>(data);
        if (id != SPA_PARAM_Format || !param) return;
        spa_audio_info_raw info{};
        if (spa_format_audio_raw_parse(param, &info) < 0) return;
        const std::uint32_t oldRate = self.rate.load(), oldChannels = self.channels.load();
        self.channels = std::min(info.channels, maxChannels + 1);  // more than the ring takes: dropped
        self.rate = info.rate;
        // The device's format changed under a running session: start over.
        if (oldRate != 0 && (oldRate != info.rate || oldChannels != info.channels) && self.owner.isRunning()) {
            self.restartPending = true;
            self.wake.signal();
        }
    }

    // Real-time: copies into the ring and wakes the queue; nothing else.
    static void onProcess(void* data) {
        auto& self = *static_cast<Engine*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self.stream);
        if (!buffer) return;
        const spa_buffer* spa = buffer->buffer;
        const std::uint32_t channels = self.channels.load(std::memory_order_relaxed);
        const std::uint32_t rate = self.rate.load(std::memory_order_relaxed);
        if (spa->n_datas > 0 && spa->datas[0].data && spa->datas[0].chunk && channels > 0 && channels <= maxChannels &&
            rate > 0) {
            const spa_data& d = spa->datas[0];
            const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
            const std::uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
            const std::uint32_t frames = std::min(size / (4 * channels), maxFrames);
            const std::size_t count = std::size_t{frames} * channels;
            if (frames > 0 && offset % 4 == 0) {
                if (self.samples.writeAvailable() >= count && self.chunks.writeAvailable() >= 1) {
                    pw_time time{};
                    const bool timed = pw_stream_get_time_n(self.stream, &time, sizeof time) == 0 && time.now > 0;
                    const auto* first =
                        reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(d.data) + offset);
                    self.samples.push(first, count);
                    self.chunks.push(Chunk{self.generation.load(std::memory_order_relaxed), frames, channels, rate,
                                           timed ? time.now : monotonicNanoseconds()});
                    self.wake.signal();
                } else {
                    self.droppedBlocks.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
        pw_stream_queue_buffer(self.stream, buffer);
    }

    // On the loop's thread, once the stream's real-time thread has run: the
    // queue takes the priority just below it. At normal scheduling any busy
    // process would hold the samples back, and the output stream, which
    // takes them in real time, would find the hand-over empty. What the
    // queue runs per buffer is short and bounded (levels, the router's
    // store, a broadcaster's enqueue), so it cannot starve the machine.
    void chooseQueuePriority() {
        pw_data_loop* dataLoop = pw_context_get_data_loop(context);
        spa_thread* dataThread = dataLoop ? pw_data_loop_get_thread(dataLoop) : nullptr;
        if (!dataThread) return;
        queuePriorityChosen = true;
        int policy = 0;
        sched_param parameters{};
        const bool read = pthread_getschedparam(reinterpret_cast<pthread_t>(dataThread), &policy, &parameters) == 0;
        policy &= ~SCHED_RESET_ON_FORK;
        if (!read || (policy != SCHED_FIFO && policy != SCHED_RR))
            return;  // no real time for the stream either: the queue stays as it is
        // The real-time module's way (directly or through RTKit), as for the
        // stream's own thread.
        auto* utils = static_cast<spa_thread_utils*>(pw_context_get_object(context, SPA_TYPE_INTERFACE_ThreadUtils));
        if (!utils) utils = pw_thread_utils_get();
        const int priority = std::max(parameters.sched_priority - 1, sched_get_priority_min(policy));
        if (const int result =
                utils ? spa_thread_utils_acquire_rt(utils, reinterpret_cast<spa_thread*>(pthread_self()), priority)
                      : -ENOTSUP;
            result < 0)
            Log::debug("The audio capture queue stays at normal priority: " + std::string(std::strerror(-result)));
    }

    // On the loop's thread: the session's queue.
    static void onWake(void* data, int, std::uint32_t) {
        auto& self = *static_cast<Engine*>(data);
        self.wake.consume();
        if (!self.queuePriorityChosen) self.chooseQueuePriority();
        if (self.restartPending) {
            self.restartPending = false;
            self.closeStream();
            if (self.owner.isRunning()) self.openStream();
        }
        Chunk chunk{};
        while (self.chunks.pop(chunk)) {
            std::vector<std::uint8_t> bytes(std::size_t{chunk.frames} * chunk.channels * sizeof(float));
            auto* samples = reinterpret_cast<float*>(bytes.data());
            self.samples.pop(samples, std::size_t{chunk.frames} * chunk.channels);
            if (chunk.generation != self.generation.load()) continue;
            self.deliver(chunk, std::move(bytes));
        }
    }

    void deliver(const Chunk& chunk, std::vector<std::uint8_t> bytes) {
        const auto description = AudioStreamDescription::float32(chunk.rate, chunk.channels, true);
        if (!format || *format->audioStreamDescription() != description) {
            auto made = FormatDescription::makeAudio(description);
            if (!made) return;
            format = std::move(made).value();
        }
        const auto levels = loudestChannelLevels(
            {reinterpret_cast<const float*>(bytes.data()), bytes.size() / sizeof(float)}, chunk.channels);
        const SampleTimingInfo timing{MediaTime::make(1, static_cast<std::int32_t>(chunk.rate)),
                                      MediaTime::make(chunk.hostTime, MediaTime::nanosecondTimescale),
                                      MediaTime::invalidTime()};
        auto sample = SampleBuffer::make(BlockBuffer(ByteBuffer(std::move(bytes))), format, chunk.frames, {timing});
        if (!sample) return;
        owner.averagePowerLevel_.set(levels ? std::optional(levels->averagePower) : std::nullopt);
        owner.peakHoldLevel_.set(levels ? std::optional(levels->peakHold) : std::nullopt);
        owner.audioSampleBuffer_.set(std::move(sample).value());
    }
};

AudioCaptureSession::AudioCaptureSession(std::shared_ptr<PipeWireAudioNodes> nodes)
    : queueLabel_("co.sorven.AudioCaptureSession." + makeUuidString()),
      nodes_(std::move(nodes)),
      engine_(std::make_unique<Engine>(*this)) {}

AudioCaptureSession::~AudioCaptureSession() { engine_.reset(); }

void AudioCaptureSession::startIfNotRunning() {
    Engine::Lock lock(engine_->loop);
    if (running_.exchange(true)) return;
    engine_->openStream();
}

void AudioCaptureSession::stopIfRunning() {
    Engine::Lock lock(engine_->loop);
    if (!running_.exchange(false)) return;
    engine_->closeStream();
}

void AudioCaptureSession::switchAudioDevice(const CaptureDevice& device) {
    std::optional<CaptureDevice> selected;
    {
        Engine::Lock lock(engine_->loop);
        if (engine_->input && *engine_->input == device) return;
        engine_->closeStream();
        engine_->input.reset();
        const auto nodes = nodes_->nodes();
        const bool available = std::any_of(nodes.begin(), nodes.end(), [&](const PipeWireAudioNode& node) {
            return node.isSource() && node.name == device.uniqueID;
        });
        if (available) {
            engine_->input = device;
            if (running_) engine_->openStream();
            selected = device;
        } else {
            // No input rather than a device that is not there: the selection
            // says so, and switching back to the previous device works.
            Log::debug("Unable to add audio device input: " + device.localizedName + " (" + device.uniqueID + ")");
        }
    }
    selectedAudioDevice_.set(std::move(selected));
}

void AudioCaptureSession::removeAudioDevice() {
    {
        Engine::Lock lock(engine_->loop);
        if (!engine_->input) return;
        engine_->closeStream();
        engine_->input.reset();
    }
    selectedAudioDevice_.set(std::nullopt);
}

}  // namespace sorven
