// Framed-message throughput against the raw socket. Each case moves the same
// bytes (an 8-byte header plus a packed video body per message) over a
// loopback TCP connection and over a Unix-domain socket pair: once through
// two links (framing on both ends, every body decoded into a RawHEVCData and
// published on the receiving link's queue), once as a plain blocking
// write/read loop that only counts bytes. Compare bytes_per_second of
// BM_Framed* with the matching BM_Raw* of the same run.
#include <benchmark/benchmark.h>

#include <asio/ip/tcp.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/link/messages/SorvenMessageCodec.h"
#include "kit/link/transport/StreamConnection.h"
#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/platform/WorkerPool.h"

namespace sorven {
namespace {

using Tcp = asio::ip::tcp;
using Unix = asio::local::stream_protocol;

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
        return {std::move(a), std::move(b)};
    }
}

ByteBuffer packedBody(std::size_t payload) {
    std::vector<std::uint8_t> bytes(payload);
    for (std::size_t i = 0; i < payload; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
    return SorvenMessageCodec::encode(RawHEVCData(1, ByteBuffer(std::move(bytes)))).value();
}

constexpr std::size_t totalBytesPerIteration = 64u << 20;

std::size_t messagesPerIteration(std::size_t payload) {
    return std::max<std::size_t>(4, totalBytesPerIteration / (payload + TLVFramingProtocol::headerSize));
}

template <class Protocol>
void framed(benchmark::State& state) {
    configureOnce();
    const std::size_t payload = static_cast<std::size_t>(state.range(0));
    const std::size_t count = messagesPerIteration(payload);
    const ByteBuffer body = packedBody(payload);
    auto [a, b] = socketPair<Protocol>();
    auto parameters = ConnectionParameters::sorvenTCP();
    auto sender = std::make_shared<StreamConnection<Protocol>>(std::move(a), parameters);
    auto receiver = std::make_shared<StreamConnection<Protocol>>(std::move(b), parameters);

    // The harness keeps its own cost low: counters are atomics, and the
    // waiting thread is woken only when what it waits for has happened.
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<std::size_t> received{0}, inFlight{0}, decodedBytes{0};
    std::atomic<bool> senderWaiting{false};
    std::atomic<std::size_t> target{0};
    auto wake = [&] {
        std::lock_guard lock(mutex);
        changed.notify_all();
    };
    auto subscription = receiver->receivedMessagePublisher().sink([&](const std::optional<SorvenMessage>& m) {
        if (!m) return;
        if (const auto* unit = std::get_if<RawHEVCData>(&*m)) decodedBytes += unit->data.size();
        if (++received == target) wake();
    });
    sender->start();
    receiver->start();

    // Enough in flight to keep the socket busy, bounded so memory stays flat.
    const std::size_t window = std::max<std::size_t>(2, (16u << 20) / (payload + 8));
    auto sent = [&](const std::optional<NetworkError>&) {
        if (--inFlight < window / 2 && senderWaiting) wake();
    };
    // Send completions may trail the last delivery; the counters they touch
    // must outlive them.
    auto drain = [&] {
        while (inFlight > 0) std::this_thread::yield();
    };
    for (auto _ : state) {
        received = 0;
        target = count;
        for (std::size_t i = 0; i < count; ++i) {
            if (inFlight >= window) {
                std::unique_lock lock(mutex);
                senderWaiting = true;
                changed.wait(lock, [&] { return inFlight < window / 2; });
                senderWaiting = false;
            }
            ++inFlight;
            sender->sendFrame(SorvenMessageType::rawhevcData, body, sent);
        }
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return received == count; });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * (body.size() + 8)));
    state.counters["decoded_payload_bytes"] = static_cast<double>(decodedBytes.load());
    drain();
    subscription.cancel();
}

template <class Protocol>
void raw(benchmark::State& state) {
    const std::size_t payload = static_cast<std::size_t>(state.range(0));
    const std::size_t count = messagesPerIteration(payload);
    const ByteBuffer body = packedBody(payload);
    auto header = TLVFramingProtocol::makeHeader(rawValue(SorvenMessageType::rawhevcData), body.size());
    auto [a, b] = socketPair<Protocol>();
    const std::size_t total = count * (body.size() + header.size());

    std::vector<std::uint8_t> buffer(256 * 1024);
    for (auto _ : state) {
        std::thread writer([&] {
            for (std::size_t i = 0; i < count; ++i) {
                std::array<asio::const_buffer, 2> parts{asio::buffer(header), asio::buffer(body.data(), body.size())};
                asio::write(a, parts);
            }
        });
        std::size_t got = 0;
        while (got < total) got += b.read_some(asio::buffer(buffer));
        writer.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

void BM_FramedTCP(benchmark::State& state) { framed<Tcp>(state); }
void BM_RawTCP(benchmark::State& state) { raw<Tcp>(state); }
void BM_FramedUnix(benchmark::State& state) { framed<Unix>(state); }
void BM_RawUnix(benchmark::State& state) { raw<Unix>(state); }

// 20 KB: a typical encoded video frame; 3 MB: a key frame or raw picture.
#define SIZES Arg(20 * 1024)->Arg(3 * 1024 * 1024)->UseRealTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_RawTCP)->SIZES;
BENCHMARK(BM_FramedTCP)->SIZES;
BENCHMARK(BM_RawUnix)->SIZES;
BENCHMARK(BM_FramedUnix)->SIZES;

}  // namespace
}  // namespace sorven
