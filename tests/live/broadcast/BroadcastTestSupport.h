// Helpers of the broadcaster tests: the test run's nginx (or a private one a
// test may stop or freeze, or a relay in front of it that stops reading),
// numbered program pictures and a tone to append, the log entries a test
// saw, and ffprobe/ffmpeg readings of a recording.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/Log.h"
#include "kit/media/SampleBuffer.h"
#include "support/TestSupport.h"

extern char** environ;

namespace sorven::test {

inline const char* envOrNull(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The nginx of this test run (scripts/services/nginx-rtmp.start).
struct SharedRtmpServer {
    static bool available() { return envOrNull("SORVEN_TEST_RTMP_URL") && envOrNull("SORVEN_TEST_RTMP_RECORD"); }
    static std::string url() { return envOrNull("SORVEN_TEST_RTMP_URL"); }
    static std::filesystem::path recording(const std::string& name) {
        return std::filesystem::path(envOrNull("SORVEN_TEST_RTMP_RECORD")) / (name + ".flv");
    }
};

// A port on 127.0.0.1 nobody listens on (taken and released at once).
inline int unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// An nginx of one test's own, so the test may stop it mid-stream.
class PrivateRtmpServer {
public:
    static constexpr const char* module = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
    static bool installed() {
        return std::filesystem::exists(module) && std::system("command -v nginx >/dev/null") == 0;
    }

    PrivateRtmpServer() {
        std::filesystem::create_directories(dir_.path() / "rec");
        for (int attempt = 0; attempt < 10 && !running(); ++attempt) start(unusedPort());
    }
    ~PrivateRtmpServer() { stop(); }

    bool running() const { return pid_ > 0; }
    std::string url() const { return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live"; }
    std::filesystem::path recording(const std::string& name) const { return dir_.path() / "rec" / (name + ".flv"); }
    void stop() {
        if (pid_ <= 0) return;
        // A frozen server would not act on the end.
        signalEveryProcess(SIGCONT);
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // Stops every process of the server where it is (SIGSTOP), as a server
    // that hangs: its kernel still takes what it is sent until the buffers
    // are full. `thaw` lets it go on.
    void freeze() { signalEveryProcess(SIGSTOP); }
    void thaw() { signalEveryProcess(SIGCONT); }

private:
    // The master and its workers.
    void signalEveryProcess(int signal) {
        if (pid_ <= 0) return;
        std::vector<pid_t> pids{pid_};
        std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
        for (pid_t child; children >> child;) pids.push_back(child);
        for (const pid_t pid : pids) ::kill(pid, signal);
    }
    void start(int port) {
        const auto d = dir_.path().string();
        std::ofstream(dir_.path() / "nginx.conf")
            << "load_module " << module
            << ";\n"
            // Under root the workers would run as nobody, who cannot write
            // into the private temporary folder.
            << (::geteuid() == 0 ? "user root root;\n" : "") << "daemon off;\nworker_processes 1;\npid " << d
            << "/nginx.pid;\n"
            << "error_log " << d << "/error.log;\nevents {}\nrtmp { server { listen 127.0.0.1:" << port
            << "; application live { live on; record all; record_path " << d << "/rec; record_unique off; } } }\n";
        const std::string errorLog = d + "/error.log", conf = d + "/nginx.conf";
        const char* argv[] = {"nginx", "-e", errorLog.c_str(), "-c", conf.c_str(), "-p", d.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "nginx", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
        const bool listening = eventually(
            [&] {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1;
                    return true;
                }
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<std::uint16_t>(port));
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
                ::close(fd);
                return ok;
            },
            std::chrono::seconds(10));
        if (listening && pid > 0) {
            pid_ = pid;
            port_ = port;
        } else if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A relay on 127.0.0.1 in front of an RTMP server that passes the first
// `stallAfter` bytes of its one client on, then stops reading from it while
// keeping the connection open: a server that stalls mid-stream. Its kernel
// buffer is held to a few kilobytes, so that what is sent after the stall
// stays unacknowledged.
class StallingRelay {
public:
    StallingRelay(int upstreamPort, std::size_t stallAfter) : upstreamPort_(upstreamPort), stallAfter_(stallAfter) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int buffer = 4096;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listenFd_, 1), 0);
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        relay_ = std::thread([this] { run(); });
    }
    ~StallingRelay() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (const int fd : {listenFd_, clientFd_, upstreamFd_})
                if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        }
        changed_.notify_all();
        relay_.join();
        if (back_.joinable()) back_.join();
        for (const int fd : {listenFd_, clientFd_, upstreamFd_})
            if (fd >= 0) ::close(fd);
    }

    std::string url() const { return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live"; }
    // When it stopped reading; nothing if it did not within `timeout`.
    std::optional<std::chrono::steady_clock::time_point> waitForStall(std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return stalledAt_.has_value(); });
        return stalledAt_;
    }

    static int portOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    static bool sendAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }
    void run() {
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        {
            // Handed over where the destructor finds them to unblock.
            std::lock_guard lock(mutex_);
            clientFd_ = client;
            upstreamFd_ = upstream;
            if (stopping_) return;
        }
        const sockaddr_in address = loopback(upstreamPort_);
        if (::connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
        back_ = std::thread([client, upstream] {
            char chunk[65536];
            ssize_t n;
            while ((n = ::recv(upstream, chunk, sizeof chunk, 0)) > 0)
                if (!sendAll(client, chunk, static_cast<std::size_t>(n))) return;
        });
        std::size_t passed = 0;
        char chunk[65536];
        while (passed < stallAfter_) {
            const ssize_t n = ::recv(client, chunk, std::min(sizeof chunk, stallAfter_ - passed), 0);
            if (n <= 0 || !sendAll(upstream, chunk, static_cast<std::size_t>(n))) return;
            passed += static_cast<std::size_t>(n);
        }
        std::unique_lock lock(mutex_);
        stalledAt_ = std::chrono::steady_clock::now();
        changed_.notify_all();
        changed_.wait(lock, [&] { return stopping_; });
    }

    int upstreamPort_;
    std::size_t stallAfter_;
    int listenFd_ = -1;
    int port_ = 0;
    int clientFd_ = -1;
    int upstreamFd_ = -1;
    std::thread relay_;
    std::thread back_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::optional<std::chrono::steady_clock::time_point> stalledAt_;
};

// A unique stream name (also the recording's file name).
inline std::string uniqueStreamName(const std::string& stem) {
    static int counter = 0;
    return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// Frame numbers are written as 16 blocks of 64x64 pixels along the top
// left, white for a one bit, black for a zero bit, most significant first.
inline constexpr int numberBits = 16;
inline constexpr int numberBlock = 64;

inline SampleBuffer numberedPicture(int number, MediaTime time, int width = 1920, int height = 1080) {
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, width, height);
    EXPECT_TRUE(picture.has_value());
    std::uint8_t* luma = picture->mutableBaseAddress(0);
    const std::size_t stride = picture->bytesPerRow(0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            luma[y * stride + x] = static_cast<std::uint8_t>((x + y + number * 4) % 96 + 80);
    for (int bit = 0; bit < numberBits; ++bit) {
        const bool one = (number >> (numberBits - 1 - bit)) & 1;
        for (int y = 0; y < numberBlock; ++y)
            std::fill_n(luma + y * stride + bit * numberBlock, numberBlock, one ? 255 : 0);
    }
    std::uint8_t* chroma = picture->mutableBaseAddress(1);
    std::fill_n(chroma, picture->bytesPerRow(1) * static_cast<std::size_t>(picture->planeHeight(1)), 128);
    return *SampleBuffer::wrap(*picture, {MediaTime::make(1, 30), time, MediaTime::invalidTime()});
}

// `frames` samples of a 440 Hz sine, mono 32-bit float at `rate`, starting
// at sample `first`.
inline SampleBuffer toneBuffer(std::int64_t first, int frames, int rate, MediaTime time) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames) * 4);
    auto* samples = reinterpret_cast<float*>(bytes.data());
    for (int i = 0; i < frames; ++i)
        samples[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(first + i) / rate));
    auto format = FormatDescription::makeAudio(AudioStreamDescription::float32(rate, 1, true));
    SampleTimingInfo timing{MediaTime::make(1, rate), time, MediaTime::invalidTime()};
    return *SampleBuffer::make(BlockBuffer(ByteBuffer(std::move(bytes))), *format, frames, {timing});
}

// Every log entry written while it lives. The entries are shared with the
// subscription: an encoder thread may still be delivering one as the watch
// goes away.
class LogWatch {
public:
    LogWatch() : state_(std::make_shared<State>()) {
        subscription_ = Log::logs().sink([state = state_](const Log::Entry& entry) {
            std::lock_guard lock(state->mutex);
            state->entries.push_back(entry);
        });
    }
    std::vector<Log::Entry> entries() const {
        std::lock_guard lock(state_->mutex);
        return state_->entries;
    }
    bool contains(Log::Level level, const std::string& message) const {
        for (const auto& e : entries())
            if (e.level == level && e.message == message) return true;
        return false;
    }
    bool mentions(const std::string& text) const {
        for (const auto& e : entries())
            if (e.message.find(text) != std::string::npos) return true;
        return false;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Log::Entry> entries;
    };
    std::shared_ptr<State> state_;
    Cancellable subscription_;
};

// Standard output of a shell command; nothing when it failed.
inline std::optional<std::string> commandOutput(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    const int status = ::pclose(pipe);
    if (status != 0) return std::nullopt;
    return out;
}

inline std::optional<nlohmann::json> ffprobe(const std::filesystem::path& file, const std::string& entries) {
    auto out = commandOutput("ffprobe -v error -of json " + entries + " '" + file.string() + "'");
    if (!out) return std::nullopt;
    auto json = nlohmann::json::parse(*out, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

// The time of the last picture a recording holds so far, in seconds of the
// stream (the file may still be growing); zero when it holds none.
inline double lastPictureSeconds(const std::filesystem::path& file) {
    const auto out = commandOutput("ffprobe -v quiet -select_streams v -show_entries packet=pts_time -of csv=p=0 '" +
                                   file.string() + "'");
    double last = 0;
    if (!out) return last;
    std::size_t at = 0;
    while (at < out->size()) {
        const std::size_t end = std::min(out->find('\n', at), out->size());
        last = std::max(last, std::atof(out->substr(at, end - at).c_str()));
        at = end + 1;
    }
    return last;
}

// The frame numbers of a recording's pictures, in decoding order.
inline std::vector<int> decodedFrameNumbers(const std::filesystem::path& file) {
    const int width = numberBits * numberBlock;
    auto out = commandOutput("ffmpeg -v error -nostdin -i '" + file.string() +
                             "' -map 0:v -fps_mode passthrough -vf crop=" + std::to_string(width) + ":" +
                             std::to_string(numberBlock) + ":0:0 -pix_fmt gray -f rawvideo -");
    std::vector<int> numbers;
    if (!out) return numbers;
    const std::size_t frameBytes = static_cast<std::size_t>(width) * numberBlock;
    for (std::size_t at = 0; at + frameBytes <= out->size(); at += frameBytes) {
        int number = 0;
        for (int bit = 0; bit < numberBits; ++bit) {
            const std::size_t middle = at + (numberBlock / 2) * width + bit * numberBlock + numberBlock / 2;
            number = (number << 1) | (static_cast<unsigned char>((*out)[middle]) > 128 ? 1 : 0);
        }
        numbers.push_back(number);
    }
    return numbers;
}

}  // namespace sorven::test
