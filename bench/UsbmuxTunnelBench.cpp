// Receiving tunnel frames (the size of a video access unit) through the
// daemon client's framed socket, which hands each frame to a serial queue,
// against a plain blocking read of the same frames from the same kind of
// socket on the calling thread.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/link/transport/UnfinishedBodyBudget.h"
#include "kit/link/usbmux/UsbmuxdFramingProtocol.h"
#include "kit/link/usbmux/UsbmuxdSocket.h"
#include "kit/platform/DispatchQueue.h"

namespace {

using sorven::UsbmuxdFramingProtocol;

// The bench's own budget for unfinished bodies, never the process's. It
// lasts as long as the program: a socket's last read may end after the run
// that made it.
sorven::UnfinishedBodyBudget bodyBudget{sorven::UnfinishedBodyBudget::defaultLimit};

// Writes frames of `bodySize` bytes into one end of a socket pair until
// stopped; the other end is what the benchmark reads.
class FrameWriter {
public:
    explicit FrameWriter(std::size_t bodySize) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
        readEnd = fds[0];
        writeEnd_ = fds[1];
        auto header = UsbmuxdFramingProtocol::header(bodySize);
        frame_.assign(header.begin(), header.end());
        frame_.resize(header.size() + bodySize, 0x5A);
        thread_ = std::thread([this] {
            while (!stop_) {
                if (::send(writeEnd_, frame_.data(), frame_.size(), MSG_NOSIGNAL) <= 0) return;
            }
        });
    }
    ~FrameWriter() {
        stop_ = true;
        ::shutdown(writeEnd_, SHUT_RDWR);
        thread_.join();
        ::close(writeEnd_);
    }
    int readEnd = -1;

private:
    int writeEnd_ = -1;
    std::vector<std::uint8_t> frame_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_FramedSocketReceive(benchmark::State& state) {
    auto bodySize = static_cast<std::size_t>(state.range(0));
    FrameWriter writer(bodySize);
    auto raw = sorven::UsbmuxdSocket::makeSocket();
    raw.assign(asio::generic::stream_protocol(AF_UNIX, 0), writer.readEnd);
    auto socket = sorven::UsbmuxdSocket::accepted(std::move(raw), bodyBudget);
    auto queue = std::make_shared<sorven::DispatchQueue>("co.sorven.bench.tunnel");
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    socket->start(queue, [](std::error_code) {});
    for (auto _ : state) {
        done = false;
        socket->receive([&](std::optional<sorven::ByteBuffer> frame, std::error_code) {
            benchmark::DoNotOptimize(frame);
            std::lock_guard lock(m);
            done = true;
            cv.notify_one();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    }
    socket->cancel();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodySize));
}
BENCHMARK(BM_FramedSocketReceive)->Arg(4 << 10)->Arg(100 << 10)->Arg(1 << 20)->UseRealTime();

// Baseline: the same frames read with blocking calls on this thread.
void BM_BaselineBlockingRead(benchmark::State& state) {
    auto bodySize = static_cast<std::size_t>(state.range(0));
    FrameWriter writer(bodySize);
    std::uint8_t header[UsbmuxdFramingProtocol::headerSize];
    for (auto _ : state) {
        if (::recv(writer.readEnd, header, sizeof(header), MSG_WAITALL) != sizeof(header)) std::abort();
        std::vector<std::uint8_t> body(bodySize);
        if (::recv(writer.readEnd, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size()))
            std::abort();
        benchmark::DoNotOptimize(body);
    }
    ::close(writer.readEnd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodySize));
}
BENCHMARK(BM_BaselineBlockingRead)->Arg(4 << 10)->Arg(100 << 10)->Arg(1 << 20)->UseRealTime();

}  // namespace
