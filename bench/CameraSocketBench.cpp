// Program frames through the camera socket: the listener writing to real
// plug-in clients in this process, against a bare Unix-socket loop that does
// only the same writes and reads, in the same run. Sizes: an HEVC frame at
// 5 Mbit/s and 30 frames per second (about 20 KB) and a raw 1080p picture
// (3 MB); one and four clients.
//
// Counters: cpu_us_per_frame is the whole process's CPU time per frame (all
// threads: sending, receiving, decoding); core_pct_at_30fps is what that
// costs at 30 frames per second. The paced runs send 30 frames a second for
// real and report the share of one core they used. The stalled run feeds a
// client that never reads and reports how far resident memory grew.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/link/camera/UnixSocketListener.h"
#include "kit/link/camera/UnixSocketNetworkConnection.h"
#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/link/transport/UnfinishedBodyBudget.h"
#include "kit/messages/SorvenMessageCodec.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// The bench's own budget for unfinished bodies, never the process's. It
// lasts as long as the program: a link's last read may end after the run
// that made it.
UnfinishedBodyBudget bodyBudget{UnfinishedBodyBudget::defaultLimit};

constexpr std::size_t hevcFrameSize = 20 * 1024;
constexpr std::size_t pictureSize = 1920 * 1080 * 3 / 2;

void configure() {
    static std::once_flag flag;
    std::call_once(flag, [] {
        Constants::configureOnce(EnvironmentConstants(std::vector<std::filesystem::path>{}));
        Log::setup("bench");  // no endpoint configured: nothing leaves the machine
    });
}

double processCPUSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Resident memory in MiB from /proc: the current value, or the peak.
double residentMiB(const char* field = "VmRSS:") {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        std::string rest;
        std::getline(status, rest);
    }
    return 0;
}

// The encoder hands over a fresh access unit each time; making one here would
// only measure memset, so every frame of a size shares one payload.
RawHEVCData frame(std::uint32_t number, std::size_t size) {
    static std::mutex mutex;
    static std::map<std::size_t, ByteBuffer> payloads;
    std::lock_guard lock(mutex);
    auto& payload = payloads[size];
    if (payload.size() != size) payload = ByteBuffer(std::vector<std::uint8_t>(size, 7));
    return RawHEVCData(number, payload);
}

// Counts frames across clients and lets the sender wait for a total.
class Arrivals {
public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool waitFor(std::uint64_t total, Duration timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return count_ >= total; });
    }
    std::uint64_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
};

// The listener and its clients, all in this process.
class SocketRig {
public:
    explicit SocketRig(int clients) {
        configure();
        char pattern[] = "/tmp/sorven-bench-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        path_ = (dir_ / "sorven" / "co.sorven.socket").string();
        // The process's registry, as the application's link server has it.
        listener_ = UnixSocketListener::make(SorvenNotificationCenter::shared(), bodyBudget);
        listener_->startListening(path_);
        for (int i = 0; i < clients; ++i) {
            auto client = UnixSocketNetworkConnection::make(path_, bodyBudget);
            std::weak_ptr<UnixSocketNetworkConnection> weak = client;
            subscriptions_.insert(client->isConnectedPublisher().sink([weak](const bool& connected) {
                if (auto c = weak.lock(); c && connected) c->send(DALMessage("bench", DALMessage::Command::start));
            }));
            subscriptions_.insert(
                client->receivedMessagePublisher().sink([this](const std::optional<SorvenMessage>& m) {
                    if (m && std::holds_alternative<RawHEVCData>(*m)) arrivals_.add();
                }));
            clients_.push_back(std::move(client));
        }
        auto deadline = MonotonicTime::now() + 10s;
        while (runningClients() < static_cast<std::size_t>(clients) && MonotonicTime::now() < deadline)
            std::this_thread::sleep_for(5ms);
    }
    ~SocketRig() {
        subscriptions_.cancelAll();
        clients_.clear();
        listener_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::size_t runningClients() const {
        std::size_t n = 0;
        for (auto& [uuid, c] : listener_->connections()) n += c->isRunning();
        return n;
    }

    UnixSocketListener& listener() { return *listener_; }
    Arrivals& arrivals() { return arrivals_; }
    const std::string& path() const { return path_; }
    std::size_t clientCount() const { return clients_.size(); }

private:
    std::filesystem::path dir_;
    std::string path_;
    std::shared_ptr<UnixSocketListener> listener_;
    std::vector<std::shared_ptr<UnixSocketNetworkConnection>> clients_;
    CancellableSet subscriptions_;
    Arrivals arrivals_;
};

// The baseline: socket pairs, a reader thread on each that takes header and
// body into a reused buffer, a writer that sends header and body with one
// gathered write.
class RawLoop {
public:
    explicit RawLoop(int clients) {
        for (int i = 0; i < clients; ++i) {
            int fds[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
            writers_.push_back(fds[0]);
            readers_.emplace_back([this, fd = fds[1]] { read(fd); });
        }
    }
    ~RawLoop() {
        for (int fd : writers_) ::close(fd);
        for (auto& t : readers_) t.join();
    }

    void send(const ByteBuffer& body) {
        auto header = TLVFramingProtocol::makeHeader(16, static_cast<std::uint32_t>(body.size()));
        for (int fd : writers_) {
            iovec parts[2] = {{header.data(), header.size()}, {const_cast<std::uint8_t*>(body.data()), body.size()}};
            std::size_t left = header.size() + body.size();
            iovec* part = parts;
            int count = 2;
            while (left > 0) {
                ssize_t n = ::writev(fd, part, count);
                if (n <= 0) return;
                left -= static_cast<std::size_t>(n);
                while (count > 0 && static_cast<std::size_t>(n) >= part->iov_len) {
                    n -= static_cast<ssize_t>(part->iov_len);
                    ++part;
                    --count;
                }
                if (count > 0) {
                    part->iov_base = static_cast<std::uint8_t*>(part->iov_base) + n;
                    part->iov_len -= static_cast<std::size_t>(n);
                }
            }
        }
    }
    Arrivals& arrivals() { return arrivals_; }

private:
    void read(int fd) {
        std::vector<std::uint8_t> buffer(pictureSize + 64);
        for (;;) {
            std::uint8_t header[TLVFramingProtocol::headerSize];
            if (!readAll(fd, header, sizeof header)) break;
            auto length = TLVFramingProtocol::parseHeader(header).length;
            if (length > buffer.size()) buffer.resize(length);
            if (!readAll(fd, buffer.data(), length)) break;
            arrivals_.add();
        }
        ::close(fd);
    }
    static bool readAll(int fd, std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            ssize_t n = ::read(fd, data, size);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    std::vector<int> writers_;
    std::vector<std::thread> readers_;
    Arrivals arrivals_;
};

void reportCPU(benchmark::State& state, double cpuSeconds, std::uint64_t frames) {
    double perFrame = frames ? cpuSeconds / static_cast<double>(frames) : 0;
    state.counters["cpu_us_per_frame"] = perFrame * 1e6;
    state.counters["core_pct_at_30fps"] = perFrame * 30 * 100;
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// Skips from inside the benchmark loop: with --benchmark_repetitions the
// library aborts when one repetition skipped before its loop and others ran.
bool skipUnlessConnected(benchmark::State& state, bool connected) {
    if (!connected) state.SkipWithError("clients did not connect");
    return connected;
}

// A frame to every client, as fast as they take them.
void BM_Listener(benchmark::State& state) {
    auto size = static_cast<std::size_t>(state.range(0));
    SocketRig rig(static_cast<int>(state.range(1)));
    const bool connected = rig.runningClients() == rig.clientCount();
    std::uint32_t number = 0;
    std::uint64_t expected = 0;
    double cpu = processCPUSeconds();
    for (auto _ : state) {
        if (!skipUnlessConnected(state, connected)) return;
        rig.listener().broadcast(frame(number++, size));
        expected += rig.clientCount();
        if (!rig.arrivals().waitFor(expected)) {
            state.SkipWithError("frames lost");
            return;
        }
    }
    reportCPU(state, processCPUSeconds() - cpu, number);
    state.SetBytesProcessed(static_cast<std::int64_t>(number * size * rig.clientCount()));
}

void BM_RawUnixSocketLoop(benchmark::State& state) {
    auto size = static_cast<std::size_t>(state.range(0));
    RawLoop loop(static_cast<int>(state.range(1)));
    ByteBuffer body(std::vector<std::uint8_t>(size, 7));
    std::uint64_t frames = 0;
    double cpu = processCPUSeconds();
    for (auto _ : state) {
        loop.send(body);
        ++frames;
        loop.arrivals().waitFor(frames * static_cast<std::uint64_t>(state.range(1)));
    }
    reportCPU(state, processCPUSeconds() - cpu, frames);
    state.SetBytesProcessed(static_cast<std::int64_t>(frames * size * static_cast<std::uint64_t>(state.range(1))));
}

// Both in one loop, a run of frames through each in turn, so load that comes
// and goes on a shared machine weighs on both alike (runs, not single
// frames, so neither finds its buffers evicted by the other every time):
// cpu_over_raw is the listener's CPU per frame over the raw loop's.
void BM_ListenerOverRawLoop(benchmark::State& state) {
    constexpr std::uint32_t run = 16;
    auto size = static_cast<std::size_t>(state.range(0));
    const auto clients = static_cast<std::uint64_t>(state.range(1));
    SocketRig rig(static_cast<int>(clients));
    const bool connected = rig.runningClients() == rig.clientCount();
    RawLoop loop(static_cast<int>(clients));
    ByteBuffer body(std::vector<std::uint8_t>(size, 7));
    std::uint32_t number = 0;
    double listenerCPU = 0;
    double rawCPU = 0;
    for (auto _ : state) {
        if (!skipUnlessConnected(state, connected)) return;
        double start = processCPUSeconds();
        for (std::uint32_t i = 0; i < run; ++i) {
            rig.listener().broadcast(frame(number++, size));
            if (!rig.arrivals().waitFor(number * clients)) {
                state.SkipWithError("frames lost");
                return;
            }
        }
        double middle = processCPUSeconds();
        for (std::uint32_t i = number - run; i < number; ++i) {
            loop.send(body);
            loop.arrivals().waitFor((i + 1) * clients);
        }
        listenerCPU += middle - start;
        rawCPU += processCPUSeconds() - middle;
    }
    state.counters["listener_cpu_us_per_frame"] = listenerCPU / number * 1e6;
    state.counters["raw_cpu_us_per_frame"] = rawCPU / number * 1e6;
    state.counters["cpu_over_raw"] = rawCPU > 0 ? listenerCPU / rawCPU : 0;
}

// Two seconds at 30 frames per second of HEVC-sized frames to one client:
// the share of one core the whole process used.
template <class Send>
void paced(benchmark::State& state, Send send) {
    constexpr int frames = 60;
    for (auto _ : state) {
        double cpu = processCPUSeconds();
        auto start = MonotonicTime::now();
        auto next = start;
        for (int n = 0; n < frames; ++n) {
            send(static_cast<std::uint32_t>(n));
            next += std::chrono::nanoseconds(1'000'000'000 / 30);
            std::this_thread::sleep_until(next);
        }
        double wall = std::chrono::duration<double>(MonotonicTime::now() - start).count();
        state.counters["core_pct"] = (processCPUSeconds() - cpu) / wall * 100;
    }
}

void BM_ListenerPacedOneClient(benchmark::State& state) {
    SocketRig rig(1);
    paced(state, [&](std::uint32_t n) { rig.listener().broadcast(frame(n, hevcFrameSize)); });
    state.counters["frames_received"] = static_cast<double>(rig.arrivals().count());
}

void BM_RawUnixSocketLoopPacedOneClient(benchmark::State& state) {
    RawLoop loop(1);
    ByteBuffer body(std::vector<std::uint8_t>(hevcFrameSize, 7));
    paced(state, [&](std::uint32_t) { loop.send(body); });
    state.counters["frames_received"] = static_cast<double>(loop.arrivals().count());
}

// A client says start and never reads, beside one that does: 3 MB frames go
// out for a while; resident memory must level off at the bounded backlog.
void BM_StalledClientBacklog(benchmark::State& state) {
    for (auto _ : state) {
        SocketRig rig(1);
        int stalled = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", rig.path().c_str());
        if (::connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            state.SkipWithError("stalled client could not connect");
            return;
        }
        auto start = SorvenMessageCodec::encode(SorvenMessage(DALMessage("stalled", DALMessage::Command::start)));
        auto header = TLVFramingProtocol::makeHeader(5, static_cast<std::uint32_t>(start.value().size()));
        [[maybe_unused]] auto a = ::write(stalled, header.data(), header.size());
        [[maybe_unused]] auto b = ::write(stalled, start.value().data(), start.value().size());
        while (rig.runningClients() < 2) std::this_thread::sleep_for(5ms);

        // After a warm-up the allocator has its working set; from then on a
        // backlog that grew with the stall would show as growth.
        constexpr std::uint32_t warmUp = 100;
        constexpr std::uint32_t frames = 400;
        double before = residentMiB();
        double warm = before;
        double late = 0;
        for (std::uint32_t n = 0; n < frames; ++n) {
            rig.listener().broadcast(frame(n, pictureSize));
            rig.arrivals().waitFor(n + 1);
            (n < warmUp ? warm : late) = std::max(n < warmUp ? warm : late, residentMiB());
        }
        std::size_t pending = 0;
        std::uint64_t dropped = 0;
        for (auto& [uuid, c] : rig.listener().connections()) {
            pending = std::max(pending, c->pendingFrameCount());
            dropped += c->droppedFrameCount();
        }
        const double bound = UnixSocketConnection::maximumPendingBytes / 1048576.0;
        state.counters["rss_start_mib"] = before;
        state.counters["rss_warm_mib"] = warm;
        state.counters["rss_growth_after_warmup_mib"] = late - warm;
        state.counters["backlog_bound_mib"] = bound;
        state.counters["stalled_pending_frames"] = static_cast<double>(pending);
        state.counters["stalled_dropped_frames"] = static_cast<double>(dropped);
        std::printf(
            "stalled client: %zu frames pending (bound %.1f MiB), %llu dropped; resident memory %.1f MiB at "
            "start, %.1f MiB after %u frames, then %+.1f MiB over %u more frames of %.1f MiB; peak resident %.1f "
            "MiB\n",
            pending, bound, static_cast<unsigned long long>(dropped), before, warm, warmUp, late - warm,
            frames - warmUp, pictureSize / 1048576.0, residentMiB("VmHWM:"));
        ::close(stalled);
    }
}

// The stalled run goes first, so the process's peak is its own.
BENCHMARK(BM_StalledClientBacklog)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawUnixSocketLoop)
    ->ArgsProduct({{hevcFrameSize, pictureSize}, {1, 4}})
    ->ArgNames({"bytes", "clients"})
    ->UseRealTime();
BENCHMARK(BM_Listener)
    ->ArgsProduct({{hevcFrameSize, pictureSize}, {1, 4}})
    ->ArgNames({"bytes", "clients"})
    ->UseRealTime();
BENCHMARK(BM_ListenerOverRawLoop)
    ->ArgsProduct({{hevcFrameSize, pictureSize}, {1, 4}})
    ->ArgNames({"bytes", "clients"})
    ->UseRealTime();
BENCHMARK(BM_RawUnixSocketLoopPacedOneClient)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListenerPacedOneClient)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace sorven
