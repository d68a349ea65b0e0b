// The virtual camera's path per picture, as sorven-camera-host runs it: a
// RawHEVCData access unit handed to the application's camera listener,
// written to the socket, received by the camera plug-in (libsorven-camera.so
// loaded with dlopen, as the host loads it), decoded and queued, then taken
// by the host's hand-over step (the newest buffer copied into an NV12 frame,
// the copy the host makes into PipeWire's buffer). Baseline in the same run:
// HEVCDecoder alone on the same access units, from decode() to the picture.
//
// Both are fed 30 access units a second from a 1080p x265 stream (keyint 30,
// no B-frames, closed GOPs, full range as the virtual camera's encoder makes
// it, so the decoders only interleave the chroma): 30 to warm up, then 300
// measured, in two
// alternating rounds whose latencies are pooled. Counters:
// p50_ms and p99_ms of each, and p99_ratio = camera path p99 / decode p99
// (target: at most 2). PipeWire's own queueing of the buffer (a pointer
// hand-off to the graph) is not part of the path measured.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/link/camera/CameraSocketPath.h"
#include "kit/link/camera/UnixSocketListener.h"
#include "kit/link/transport/UnfinishedBodyBudget.h"
#include "kit/media/codecs/HEVCAccessUnits.h"
#include "kit/media/codecs/HEVCDecoder.h"
#include "kit/platform/ThreadQueue.h"
#include "plugins/camera/host/LoadedCameraPlugin.h"
#include "plugins/camera/host/NV12Frame.h"

namespace {

using namespace sorven;
using namespace sorven::camera;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The bench's own budget for unfinished bodies, never the process's. It
// lasts as long as the program: a link's last read may end after the run
// that made it.
UnfinishedBodyBudget bodyBudget{UnfinishedBodyBudget::defaultLimit};

constexpr int warmUp = 30, measured = 300, rounds = 2;
constexpr auto period = std::chrono::nanoseconds(1'000'000'000 / 30);

// A private runtime folder for the camera socket, and the clip, made once.
struct Setup {
    std::filesystem::path dir;
    std::vector<ByteBuffer> accessUnits;
    std::string problem;

    Setup() {
        char pattern[] = "/tmp/sorven-camera-bench-XXXXXX";
        if (!::mkdtemp(pattern)) {
            problem = "no temporary folder";
            return;
        }
        dir = pattern;
        ::chmod(dir.c_str(), 0700);
        // Read by CameraSocketPath here and in the plug-in alike.
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        Constants::configureOnce(EnvironmentConstants());
        Log::setup("bench");  // no endpoint configured: nothing leaves the machine
        const auto clip = dir / "clip.hevc";
        const auto command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " +
                             std::to_string(measured) +
                             " -vf scale=out_range=full -pix_fmt yuvj420p -color_range pc"
                             " -c:v libx265 -preset ultrafast -tune zerolatency "
                             "-x265-params keyint=30:min-keyint=30:bframes=0:open-gop=0:log-level=error '" +
                             clip.string() + "'";
        if (std::system(command.c_str()) != 0) {
            problem = "ffmpeg could not make the clip";
            return;
        }
        std::ifstream in(clip, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        accessUnits = hevcAccessUnits(bytes);
        if (accessUnits.size() != measured)
            problem = "the clip has " + std::to_string(accessUnits.size()) + " pictures";
    }
    ~Setup() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // The access unit sent `n`-th: the warm-up takes the clip's first second,
    // the measured run starts after it and wraps round to its start.
    const ByteBuffer& unit(int n) const { return accessUnits[static_cast<std::size_t>(n) % accessUnits.size()]; }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// Arrival times of numbered pictures, waited for by the sender.
class Arrivals {
public:
    void add(std::uint64_t number) {
        std::lock_guard lock(mutex_);
        times_[number] = Clock::now();
        last_ = number;
        changed_.notify_all();
    }
    // Waits for a picture numbered `number` or later.
    bool waitFor(std::uint64_t number, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return last_ && *last_ >= number; });
    }
    std::optional<std::uint64_t> last() {
        std::lock_guard lock(mutex_);
        return last_;
    }
    std::optional<Clock::time_point> at(std::uint64_t number) {
        std::lock_guard lock(mutex_);
        const auto found = times_.find(number);
        if (found == times_.end()) return std::nullopt;
        return found->second;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, Clock::time_point> times_;
    std::optional<std::uint64_t> last_;
};

// Sends `measured` units paced at 30 a second after `warmUp` more, and
// returns the latency of each: from `send` to the arrival of picture
// `first + n`, where `first` is the number after the warm-up's last.
std::vector<double> run(const std::function<void(const ByteBuffer&)>& send, Arrivals& arrivals,
                        benchmark::State& state) {
    auto start = Clock::now();
    for (int n = 0; n < warmUp; ++n) {
        std::this_thread::sleep_until(start + n * period);
        send(setup().unit(n));
    }
    if (!arrivals.waitFor(0) || !arrivals.last()) {
        state.SkipWithError("no picture came out of the warm-up");
        return {};
    }
    // The warm-up is over once no picture came for a while (well under the
    // second after which the plug-in would show its placeholder).
    for (auto seen = arrivals.last();;) {
        std::this_thread::sleep_for(200ms);
        const auto now = arrivals.last();
        if (now == seen) break;
        seen = now;
    }
    const auto first = *arrivals.last() + 1;
    std::vector<Clock::time_point> sent;
    start = Clock::now();
    for (int n = 0; n < measured; ++n) {
        std::this_thread::sleep_until(start + n * period);
        sent.push_back(Clock::now());
        send(setup().unit(warmUp + n));
    }
    if (!arrivals.waitFor(first + measured - 1)) {
        state.SkipWithError("pictures went missing");
        return {};
    }
    std::vector<double> latencies;
    for (int n = 0; n < measured; ++n)
        if (const auto at = arrivals.at(first + static_cast<std::uint64_t>(n)))
            latencies.push_back(
                std::chrono::duration<double, std::milli>(*at - sent[static_cast<std::size_t>(n)]).count());
    return latencies;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// The decoder alone: pictures numbered in the order they come.
std::vector<double> decodeAlone(benchmark::State& state) {
    ThreadQueue output("co.sorven.bench.decoded");
    HEVCDecoder decoder(ffmpegDecompressionSessionFactory(), output);
    Arrivals arrivals;
    std::uint64_t count = 0;
    auto subscription = decoder.pixelBuffer().sink([&](const PixelBuffer&) { arrivals.add(count++); });
    return run([&](const ByteBuffer& unit) { decoder.decode(unit); }, arrivals, state);
}

// The host's hand-over, on its own thread as on the host's PipeWire loop:
// woken by the plug-in's queue-altered callback, it takes every waiting
// buffer, notes when each came, and copies the newest into the frame.
class HandOver {
public:
    HandOver() : worker_([this] { work(); }) {}
    ~HandOver() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }
    static void queueAltered(std::uint32_t, SorvenCameraSampleBuffer*, void* refCon) {
        auto& self = *static_cast<HandOver*>(refCon);
        {
            std::lock_guard lock(self.mutex_);
            self.pending_ = true;
        }
        self.wake_.notify_all();
    }
    Arrivals& arrivals() { return arrivals_; }
    // The queue the callback is about; set once the plug-in handed it out.
    void setQueue(SorvenCameraBufferQueue* queue) { queue_.store(queue); }

private:
    void work() {
        std::vector<std::uint8_t> frame(NV12Frame::bytes);
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return pending_ || done_; });
                if (done_) return;
                pending_ = false;
            }
            auto* queue = queue_.load();
            if (!queue) continue;
            SorvenCameraSampleBuffer* newest = nullptr;
            std::vector<std::uint64_t> numbers;
            while (auto* sample = queue->Dequeue(queue)) {
                numbers.push_back(sample->sequenceNumber);
                if (newest) SorvenRelease(&newest->base);
                newest = sample;
            }
            if (!newest) continue;
            copySampleIntoNV12(*newest, frame.data());
            benchmark::DoNotOptimize(frame.data());
            SorvenRelease(&newest->base);
            for (const auto number : numbers) arrivals_.add(number);
        }
    }

    std::atomic<SorvenCameraBufferQueue*> queue_{nullptr};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false, done_ = false;
    Arrivals arrivals_;
    std::thread worker_;
};

// The camera path: listener → socket → plug-in → hand-over.
std::vector<double> cameraPath(benchmark::State& state) {
    // The process's registry, as the application's link server has it.
    auto listener = UnixSocketListener::make(SorvenNotificationCenter::shared(), bodyBudget);
    listener->startListening(CameraSocketPath::current().string());
    std::string error;
    // Loaded once: the plug-in stays loaded for the process, as in the host.
    static auto plugin = LoadedCameraPlugin::load(SORVEN_CAMERA_PLUGIN_PATH, error);
    static const auto initialized = plugin ? plugin->initialize() : -1;
    if (!plugin || initialized != 0) {
        state.SkipWithError(("the plug-in did not load: " + error).c_str());
        return {};
    }
    std::vector<double> latencies;
    {
        HandOver handOver;
        SorvenCameraBufferQueue* queue = nullptr;
        if (plugin->table().StreamCopyBufferQueue(plugin->ref(), plugin->streamID(), &HandOver::queueAltered, &handOver,
                                                  &queue) != 0 ||
            !queue) {
            state.SkipWithError("no buffer queue");
            return {};
        }
        handOver.setQueue(queue);
        plugin->table().DeviceStartStream(plugin->ref(), plugin->deviceID(), plugin->streamID());
        const auto deadline = Clock::now() + 10s;
        auto running = [&] {
            for (const auto& [id, client] : listener->connections())
                if (client->isRunning()) return true;
            return false;
        };
        while (!running() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
        if (running())
            latencies = run([&](const ByteBuffer& unit) { listener->broadcast(RawHEVCData(unit)); },
                            handOver.arrivals(), state);
        else
            state.SkipWithError("the plug-in never connected");
        plugin->table().DeviceStopStream(plugin->ref(), plugin->deviceID(), plugin->streamID());
        SorvenCameraBufferQueue* unused = nullptr;
        plugin->table().StreamCopyBufferQueue(plugin->ref(), plugin->streamID(), nullptr, nullptr, &unused);
        if (unused) SorvenRelease(&unused->base);
        while (auto* sample = queue->Dequeue(queue)) SorvenRelease(&sample->base);
        handOver.setQueue(nullptr);
        SorvenRelease(&queue->base);
    }
    return latencies;
}

void BM_CameraHostPath(benchmark::State& state) {
    if (!setup().problem.empty()) {
        state.SkipWithError(setup().problem.c_str());
        return;
    }
    for (auto _ : state) {
        // Alternated and pooled, so drifting load on a shared machine
        // weighs on both alike.
        std::vector<double> decode, camera;
        for (int round = 0; round < rounds; ++round) {
            const auto decoded = decodeAlone(state);
            const auto passed = cameraPath(state);
            if (decoded.empty() || passed.empty()) return;
            decode.insert(decode.end(), decoded.begin(), decoded.end());
            camera.insert(camera.end(), passed.begin(), passed.end());
        }
        state.counters["decode_p50_ms"] = percentile(decode, 0.5);
        state.counters["decode_p99_ms"] = percentile(decode, 0.99);
        state.counters["camera_p50_ms"] = percentile(camera, 0.5);
        state.counters["camera_p99_ms"] = percentile(camera, 0.99);
        state.counters["p99_ratio"] = percentile(camera, 0.99) / percentile(decode, 0.99);
        state.counters["pictures"] = static_cast<double>(camera.size()) / rounds;
    }
}
BENCHMARK(BM_CameraHostPath)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
