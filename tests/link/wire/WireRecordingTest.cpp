// The bytes a live session puts on its two sockets, recorded: access units
// a phone link sends to the server side (through a recording relay on
// loopback) and frames the camera listener writes to a plug-in client. Each
// recording must equal the frames written out by hand here, and the
// recording kept under tests/fixtures/wire byte for byte, so a change inside
// the codecs or the transport cannot alter what a peer or the plug-in reads.
//
// SORVEN_WRITE_WIRE_FIXTURES=1 rewrites the kept recordings instead; do that
// only when the wire format is meant to change.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "kit/link/camera/UnixSocketListener.h"
#include "kit/link/transport/TCPNetworkConnection.h"
#include "link/camera/CameraSocketTestSupport.h"
#include "link/transport/LoopbackLinks.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Access units shaped as the phone sends them: units behind four-byte start
// codes, filled from a fixed generator so every run makes the same bytes.
// Sizes cover an empty payload, a few bytes, one network packet and a
// picture larger than a socket buffer takes at once.
std::vector<Bytes> fixedAccessUnits() {
    std::uint32_t state = 0x2545F491;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    };
    const auto unit = [&](Bytes& into, std::uint8_t header, std::size_t size) {
        into.insert(into.end(), {0, 0, 0, 1, header, 0x01});
        for (std::size_t i = 0; i < size; ++i) into.push_back(next() | 0x04);  // never a start code
    };
    std::vector<Bytes> units(5);
    unit(units[0], 0x40, 20);  // VPS, SPS, PPS, IDR
    unit(units[0], 0x42, 40);
    unit(units[0], 0x44, 6);
    unit(units[0], 0x28, 9000);
    unit(units[1], 0x02, 1400);
    unit(units[3], 0x02, 3);
    unit(units[4], 0x02, 70000);
    return units;  // units[2] stays empty
}

void appendLittleEndian(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A packed access unit as a frame: kind and length, then the kind byte, the
// number and the payload untouched.
Bytes packedFrame(SorvenMessageType kind, std::uint32_t number, const Bytes& payload) {
    Bytes frame;
    appendLittleEndian(frame, rawValue(kind));
    appendLittleEndian(frame, static_cast<std::uint32_t>(5 + payload.size()));
    frame.push_back(static_cast<std::uint8_t>(rawValue(kind)));
    appendLittleEndian(frame, number);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

std::filesystem::path fixture(const std::string& name) { return std::filesystem::path(SORVEN_WIRE_FIXTURES) / name; }

// Compares with the kept recording, or keeps this one when asked to.
void expectKeptRecording(const std::string& name, const Bytes& recorded) {
    if (std::getenv("SORVEN_WRITE_WIRE_FIXTURES")) {
        std::ofstream(fixture(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(recorded.data()), static_cast<std::streamsize>(recorded.size()));
        return;
    }
    std::ifstream in(fixture(name), std::ios::binary);
    ASSERT_TRUE(in) << fixture(name);
    const Bytes kept{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(recorded.size(), kept.size());
    const auto mismatch = std::mismatch(recorded.begin(), recorded.end(), kept.begin());
    EXPECT_TRUE(mismatch.first == recorded.end())
        << "first difference at byte " << (mismatch.first - recorded.begin()) << " of " << name;
}

// Accepts one connection on 127.0.0.1, passes every byte it reads on to
// `upstream` and keeps a copy.
class RecordingRelay {
public:
    explicit RecordingRelay(std::uint16_t upstream) : upstream_(upstream) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~RecordingRelay() {
        stop_ = true;
        thread_.join();
        for (int fd : {listener_, accepted_, upstreamFd_})
            if (fd >= 0) ::close(fd);
    }

    std::uint16_t port() const { return port_; }
    Bytes recorded() const {
        std::lock_guard lock(mutex_);
        return recorded_;
    }
    std::size_t recordedSize() const {
        std::lock_guard lock(mutex_);
        return recorded_.size();
    }

private:
    bool readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 50) > 0;
    }
    void run() {
        while (!stop_ && !readable(listener_)) {
        }
        if (stop_) return;
        accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        upstreamFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(upstream_);
        if (accepted_ < 0 || ::connect(upstreamFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "the relay could not connect both ends";
            return;
        }
        std::uint8_t chunk[65536];
        while (!stop_) {
            if (!readable(accepted_)) continue;
            const ssize_t n = ::recv(accepted_, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            {
                std::lock_guard lock(mutex_);
                recorded_.insert(recorded_.end(), chunk, chunk + n);
            }
            for (ssize_t sent = 0; sent < n;) {
                const ssize_t w = ::send(upstreamFd_, chunk + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
                if (w <= 0) return;
                sent += w;
            }
        }
    }

    const std::uint16_t upstream_;
    int listener_ = -1, accepted_ = -1, upstreamFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    Bytes recorded_;
    std::thread thread_;
};

class WireRecordingTest : public ::testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }
    const std::vector<Bytes> units = fixedAccessUnits();
};

TEST_F(WireRecordingTest, APhoneSessionPutsTheSameBytesOnTheWireAndTheServerSideReadsTheSameMessages) {
    using Kind = SorvenMessageType;
    const auto payload = [&](std::size_t i) { return ByteBuffer::copy(units[i]); };
    const std::vector<SorvenMessage> session{
        RawHEVCData(7, payload(0)),  RawHEVCData(8, payload(1)),          RawHEVCData(9, payload(2)),
        HEVCData(10, payload(3)),    RawH264Data(11, payload(3)),         H264Data(12, payload(1)),
        RawHEVCData(13, payload(4)), RawHEVCData(0xFFFFFFFF, payload(3)),
    };

    test::LoopbackServer server{test::loopbackParameters(test::bodyBudget())};
    RecordingRelay relay(server.port());
    auto phone = std::make_shared<TCPNetworkConnection>(NetworkEndpoint::hostPort("127.0.0.1", relay.port()),
                                                        test::bodyBudget());
    phone->start();
    for (const auto& message : session) phone->send(message);

    auto serverSide = server.accepted(0);
    ASSERT_TRUE(serverSide);
    ASSERT_TRUE(serverSide->messages->waitForCount(session.size()));
    const auto received = serverSide->messages->messages();
    ASSERT_EQ(received.size(), session.size());
    for (std::size_t i = 0; i < session.size(); ++i) {
        ASSERT_TRUE(received[i]);
        EXPECT_EQ(*received[i], session[i]) << "message " << i;
    }

    // The packed frames, written out by hand, sit where the session put them.
    const Bytes recorded = relay.recorded();
    std::size_t offset = 0;
    const auto expectPacked = [&](Kind kind, std::uint32_t number, const Bytes& payload) {
        const Bytes frame = packedFrame(kind, number, payload);
        ASSERT_LE(offset + frame.size(), recorded.size());
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), recorded.begin() + static_cast<std::ptrdiff_t>(offset)))
            << "packed frame " << number;
        offset += frame.size();
    };
    const auto skipPropertyList = [&](Kind kind) {
        ASSERT_LE(offset + 8, recorded.size());
        const auto header = TLVFramingProtocol::parseHeader(recorded.data() + offset);
        EXPECT_EQ(header.type, rawValue(kind));
        offset += 8 + header.length;
    };
    expectPacked(Kind::rawhevcData, 7, units[0]);
    expectPacked(Kind::rawhevcData, 8, units[1]);
    expectPacked(Kind::rawhevcData, 9, units[2]);
    skipPropertyList(Kind::hevcData);
    expectPacked(Kind::rawh264Data, 11, units[3]);
    skipPropertyList(Kind::h264Data);
    expectPacked(Kind::rawhevcData, 13, units[4]);
    expectPacked(Kind::rawhevcData, 0xFFFFFFFF, units[3]);
    EXPECT_EQ(offset, recorded.size()) << "nothing else went on the wire";

    expectKeptRecording("phone-link.bin", recorded);
    phone->cancel();
}

// Frames go one at a time, each once the last has arrived, so the
// listener's drop-the-oldest queue never has a choice to make.
TEST_F(WireRecordingTest, TheCameraSocketCarriesTheSameBytesToAPlugInClient) {
    test::PrivateSocketPath path;
    test::CameraSocketNotifications notifications;
    auto listener = notifications.makeListener();
    listener->startListening(path.path().string());
    test::RawSocketClient client;
    ASSERT_EQ(client.connect(path.path().string()), 0);
    ASSERT_TRUE(client.send(DALMessage("WireRecording", DALMessage::Command::start)));
    ASSERT_TRUE(test::eventually([&] {
        const auto table = listener->connections();
        return !table.empty() && table.begin()->second->isRunning();
    }));

    Bytes expected, recorded;
    const auto readUpTo = [&](std::size_t size) {
        std::uint8_t chunk[65536];
        while (recorded.size() < size) {
            pollfd p{client.fd(), POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return false;
            const ssize_t n = ::recv(client.fd(), chunk, std::min(sizeof chunk, size - recorded.size()), 0);
            if (n <= 0) return false;
            recorded.insert(recorded.end(), chunk, chunk + n);
        }
        return true;
    };
    const std::vector<std::pair<std::uint32_t, std::size_t>> frames{{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 3}, {5, 0}};
    for (const auto& [number, unit] : frames) {
        listener->broadcast(RawHEVCData(number, ByteBuffer::copy(units[unit])));
        const Bytes frame = packedFrame(SorvenMessageType::rawhevcData, number, units[unit]);
        expected.insert(expected.end(), frame.begin(), frame.end());
        ASSERT_TRUE(readUpTo(expected.size())) << "frame " << number;
    }
    pollfd p{client.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "nothing else went to the client";
    EXPECT_EQ(recorded, expected);
    expectKeptRecording("camera-socket.bin", recorded);
}

}  // namespace
}  // namespace sorven
