// Framed-message throughput against the raw socket. Each case moves the same
// bytes (an 8-byte header plus a packed video body per message) over a
// loopback TCP connection and over a Unix-domain socket pair: once through
// two links (framing on both ends, every body decoded into a RawHEVCData and
// published on the receiving link's queue), once as a plain blocking
// write/read loop that only counts bytes.
//
// BM_Raw* and BM_Framed* report bytes_per_second each. BM_FramedOverRaw*
// alternates them on the same message size many times and reports medians of
// the paired throughput ratios (1.0: as fast as the raw loop), which hold
// steady on a busy machine where the separate figures drift with the load:
//   framed_over_raw        against the raw loop reading into one 256 KiB
//                          scratch buffer that never leaves the CPU cache;
//   framed_over_raw_whole  against a raw loop that reads each message whole
//                          into a buffer of its own (two in turn, as a
//                          receiver keeping the latest message does) — what
//                          any receiver handing out whole messages must do.
// For big messages the two differ mostly by the cost of the kernel writing
// into memory that is not in cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <asio/ip/tcp.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/link/transport/StreamConnection.h"
#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/link/transport/UnfinishedBodyBudget.h"
#include "kit/messages/SorvenMessageCodec.h"
#include "kit/platform/WorkerPool.h"

namespace sorven {
namespace {

using Tcp = asio::ip::tcp;
using Unix = asio::local::stream_protocol;
using Clock = std::chrono::steady_clock;

// The bench's own budget for unfinished bodies, never the process's. It
// lasts as long as the program: a link's last read may end after the run
// that made it.
UnfinishedBodyBudget bodyBudget{UnfinishedBodyBudget::defaultLimit};

void configureOnce() {
    static std::once_flag flag;
    std::call_once(flag, [] { Constants::configureOnce(EnvironmentConstants(std::vector<std::filesystem::path>{})); });
}

template <class Protocol>
std::pair<typename Protocol::socket, typename Protocol::socket> socketPair() {
    auto& context = WorkerPool::shared().context();
    if constexpr (std::is_same_v<Protocol, Tcp>) {
        Tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
        Tcp::socket client(context);
        client.connect(acceptor.local_endpoint());
        Tcp::socket server = acceptor.accept();
        client.set_option(Tcp::no_delay(true));
        server.set_option(Tcp::no_delay(true));
        return {std::move(client), std::move(server)};
    } else {
        Unix::socket a(context), b(context);
        asio::local::connect_pair(a, b);
        // The raw loop gets the send buffer the link parameters ask for too.
        asio::socket_base::send_buffer_size size(
            ConnectionParameters::unixSocket("", bodyBudget).second.sendBufferSize);
        a.set_option(size);
        b.set_option(size);
        return {std::move(a), std::move(b)};
    }
}

ByteBuffer packedBody(std::size_t payload) {
    std::vector<std::uint8_t> bytes(payload);
    for (std::size_t i = 0; i < payload; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
    return SorvenMessageCodec::encode(RawHEVCData(1, ByteBuffer(std::move(bytes)))).value();
}

std::size_t messagesFor(std::size_t payload, std::size_t totalBytes) {
    return std::max<std::size_t>(4, totalBytes / (payload + TLVFramingProtocol::headerSize));
}

// A blocking writer thread and a reader that only moves bytes: into one
// scratch buffer, or message by message into two message-sized buffers.
template <class Protocol>
class RawPipe {
public:
    enum class Reader { scratch, wholeMessages };

    RawPipe(std::size_t payload, Reader reader)
        : body_(packedBody(payload)),
          header_(TLVFramingProtocol::makeHeader(16, body_.size())),
          reader_(reader),
          scratch_(256 * 1024),
          messages_{std::vector<std::uint8_t>(frameSize()), std::vector<std::uint8_t>(frameSize())} {
        std::tie(a_, b_) = socketPair<Protocol>();
    }
    std::size_t frameSize() const { return body_.size() + header_.size(); }

    void run(std::size_t count) {
        std::thread writer([&] {
            for (std::size_t i = 0; i < count; ++i) {
                std::array<asio::const_buffer, 2> parts{asio::buffer(header_),
                                                        asio::buffer(body_.data(), body_.size())};
                asio::write(a_, parts);
            }
        });
        if (reader_ == Reader::scratch) {
            std::size_t total = count * frameSize(), got = 0;
            while (got < total) got += b_.read_some(asio::buffer(scratch_));
        } else {
            for (std::size_t i = 0; i < count; ++i) asio::read(b_, asio::buffer(messages_[i % 2]));
        }
        writer.join();
    }

private:
    ByteBuffer body_;
    TLVFramingProtocol::HeaderBytes header_;
    Reader reader_;
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> messages_[2];
    typename Protocol::socket a_{WorkerPool::shared().context()}, b_{WorkerPool::shared().context()};
};

// Two links on a socket pair: pre-encoded frames go in on one side, decoded
// messages come out of the other side's published stream.
template <class Protocol>
class FramedPipe {
public:
    explicit FramedPipe(std::size_t payload) : body_(packedBody(payload)) {
        configureOnce();
        auto [a, b] = socketPair<Protocol>();
        auto parameters = std::is_same_v<Protocol, Tcp> ? ConnectionParameters::sorvenTCP(false, bodyBudget)
                                                        : ConnectionParameters::unixSocket("", bodyBudget).second;
        sender_ = std::make_shared<StreamConnection<Protocol>>(std::move(a), parameters);
        receiver_ = std::make_shared<StreamConnection<Protocol>>(std::move(b), parameters);
        window_ = std::max<std::size_t>(2, (16u << 20) / (payload + 8));
        subscription_ = receiver_->receivedMessagePublisher().sink([this](const std::optional<SorvenMessage>& m) {
            if (!m) return;
            if (const auto* unit = std::get_if<RawHEVCData>(&*m)) decodedBytes_ += unit->data.size();
            if (++received_ == target_) wake();
        });
        sender_->start();
        receiver_->start();
    }
    ~FramedPipe() {
        // Send completions may trail the last delivery.
        while (inFlight_ > 0) std::this_thread::yield();
        subscription_.cancel();
    }
    std::size_t frameSize() const { return body_.size() + TLVFramingProtocol::headerSize; }
    std::size_t decodedBytes() const { return decodedBytes_; }

    void run(std::size_t count) {
        received_ = 0;
        target_ = count;
        auto sent = [this](const std::optional<NetworkError>&) {
            if (--inFlight_ < window_ / 2 && senderWaiting_) wake();
        };
        for (std::size_t i = 0; i < count; ++i) {
            if (inFlight_ >= window_) {
                std::unique_lock lock(mutex_);
                senderWaiting_ = true;
                changed_.wait(lock, [&] { return inFlight_ < window_ / 2; });
                senderWaiting_ = false;
            }
            ++inFlight_;
            sender_->sendFrame(SorvenMessageType::rawhevcData, body_, sent);
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return received_ == count; });
    }

private:
    // Counters are atomics and the waiting thread is woken only when what it
    // waits for has happened, so the harness adds little of its own.
    void wake() {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    ByteBuffer body_;
    std::shared_ptr<StreamConnection<Protocol>> sender_, receiver_;
    std::size_t window_ = 2;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<std::size_t> received_{0}, inFlight_{0}, decodedBytes_{0}, target_{0};
    std::atomic<bool> senderWaiting_{false};
    Cancellable subscription_;
};

constexpr std::size_t bytesPerIteration = 64u << 20;

template <class Pipe>
void throughput(benchmark::State& state) {
    const std::size_t payload = static_cast<std::size_t>(state.range(0));
    Pipe pipe(payload);
    const std::size_t count = messagesFor(payload, bytesPerIteration);
    for (auto _ : state) pipe.run(count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * pipe.frameSize()));
}

template <class Protocol>
void pairedRatio(benchmark::State& state) {
    const std::size_t payload = static_cast<std::size_t>(state.range(0));
    RawPipe<Protocol> raw(payload, RawPipe<Protocol>::Reader::scratch);
    RawPipe<Protocol> whole(payload, RawPipe<Protocol>::Reader::wholeMessages);
    FramedPipe<Protocol> framed(payload);
    const std::size_t count = messagesFor(payload, 16u << 20);
    auto timed = [](auto&& f) {
        auto start = Clock::now();
        f();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<double> overRaw, overWhole;
    for (auto _ : state) {
        // The order rotates so that none of the three always runs first.
        double t[3] = {};
        for (int k = 0; k < 3; ++k) {
            int which = static_cast<int>((state.iterations() + k) % 3);
            if (which == 0) t[0] = timed([&] { raw.run(count); });
            if (which == 1) t[1] = timed([&] { whole.run(count); });
            if (which == 2) t[2] = timed([&] { framed.run(count); });
        }
        overRaw.push_back(t[0] / t[2]);
        overWhole.push_back(t[1] / t[2]);
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["framed_over_raw"] = median(overRaw);
    state.counters["framed_over_raw_whole"] = median(overWhole);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * count * raw.frameSize()));
}

template <class Protocol>
struct ScratchRawPipe : RawPipe<Protocol> {
    explicit ScratchRawPipe(std::size_t payload) : RawPipe<Protocol>(payload, RawPipe<Protocol>::Reader::scratch) {}
};

void BM_RawTCP(benchmark::State& state) { throughput<ScratchRawPipe<Tcp>>(state); }
void BM_FramedTCP(benchmark::State& state) { throughput<FramedPipe<Tcp>>(state); }
void BM_RawUnix(benchmark::State& state) { throughput<ScratchRawPipe<Unix>>(state); }
void BM_FramedUnix(benchmark::State& state) { throughput<FramedPipe<Unix>>(state); }
void BM_FramedOverRawTCP(benchmark::State& state) { pairedRatio<Tcp>(state); }
void BM_FramedOverRawUnix(benchmark::State& state) { pairedRatio<Unix>(state); }

// 20 KB: a typical encoded video frame; 3 MB: a key frame or raw picture.
#define SIZES Arg(20 * 1024)->Arg(3 * 1024 * 1024)->UseRealTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_RawTCP)->SIZES;
BENCHMARK(BM_FramedTCP)->SIZES;
BENCHMARK(BM_RawUnix)->SIZES;
BENCHMARK(BM_FramedUnix)->SIZES;
BENCHMARK(BM_FramedOverRawTCP)->SIZES->Iterations(40);
BENCHMARK(BM_FramedOverRawUnix)->SIZES->Iterations(40);

}  // namespace
}  // namespace sorven
