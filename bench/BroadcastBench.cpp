// Publishing 10 s of 1080p30 program pictures with a tone to a local RTMP
// server (nginx with its RTMP module, started here on 127.0.0.1) through
// the broadcaster, against the ffmpeg command line publishing the same
// pictures and sound with the same encoder settings (libx264 Main, veryfast,
// zerolatency, 4.5 Mbit/s, a key frame every 2 s without scene cuts; AAC
// 128 kbit/s stereo at 44.1 kHz) to the same server, in the same run. Both
// take the pictures as fast as they encode them.
//
// Both in CPU time (user + system, all threads): this process for the
// broadcaster, the child for ffmpeg. BM_BroadcastOverFfmpeg reports
// broadcaster_cpu_s, ffmpeg_cpu_s and broadcaster_over_ffmpeg (target: at
// most 1.1), and the pictures the broadcaster dropped (none should be).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/broadcast/ProgramPictureHandOff.h"

// Runs one benchmark that publishes the same synthetic pictures and tone twice to a local nginx,
// first in-process through the broadcaster, then through a spawned ffmpeg, and compares the CPU
// time of the two. The server and the pictures are made before the measured loop, so their cost
// stays out of the broadcaster's figure. Both publishers draw on one cached picture list and on
// the same computed tone. The server's files and the tone file share one temporary directory,
// which outlives the server because it is a static while the server is a local of the benchmark.
extern char** environ;

namespace {

using namespace sorven;
using namespace std::chrono_literals;

// 10 s at 30 pictures a second makes 300 pictures, the count from which dropped pictures are
// worked out.
constexpr int seconds = 10, frameRate = 30, frames = seconds * frameRate;
constexpr int width = 1920, height = 1080;
// 480 samples at 48000 a second are 10 ms of sound in each buffer.
constexpr int sampleRate = 48000, samplesPerBuffer = 480;
// Distinct pictures, shown in turn: enough motion for the encoder to work
// as it does on a live program without holding 10 s of pictures in memory.
constexpr int distinctPictures = 30;

double seconds_(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// The total since the process began, so a caller subtracts two readings. RUSAGE_SELF covers all
// threads of this process but no child, which keeps nginx and ffmpeg out of the broadcaster's
// time.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds_(usage.ru_utime) + seconds_(usage.ru_stime);
}

// A private directory, removed when the program ends.
const std::filesystem::path& directory() {
    struct Directory {
        std::filesystem::path path;
        Directory() {
            char pattern[] = "/tmp/sorven-broadcastbench-XXXXXX";
            // mkdtemp replaces the X's in the array itself, hence a writable array and not a
            // literal. On failure the path stays empty and the destructor removes nothing.
            if (mkdtemp(pattern)) path = pattern;
        }
        ~Directory() {
            // The error_code overload reports a failed removal here instead of throwing out of a
            // destructor.
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
    };
    static const Directory directory;
    return directory.path;
}

// nginx with the RTMP module on a free port of 127.0.0.1, for this run only.
class Server {
public:
    Server() {
        const auto d = directory().string();
        // freePort() gives its port up before nginx binds it, so another process can take it in
        // between. Each further attempt picks a new port and writes the configuration again.
        for (int attempt = 0; attempt < 10 && pid_ <= 0; ++attempt) {
            port_ = freePort();
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before nginx reads it. "daemon off" keeps nginx in the foreground, which makes the
            // spawned pid the one to signal and wait for. Started as root, nginx would otherwise
            // run its workers under another account, and mkdtemp's directory is open to its owner
            // only.
            std::ofstream(directory() / "nginx.conf")
                << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                << (::geteuid() == 0 ? "user root root;\n" : "") << "daemon off;\nworker_processes 1;\npid " << d
                << "/nginx.pid;\nerror_log " << d
                << "/error.log;\nevents {}\nrtmp { server { listen 127.0.0.1:" << port_
                << "; application live { live on; } } }\n";
            // Named strings, because argv keeps pointers into them until the spawn call returns.
            const std::string log = d + "/error.log", conf = d + "/nginx.conf";
            const char* argv[] = {"nginx", "-e", log.c_str(), "-c", conf.c_str(), "-p", d.c_str(), nullptr};
            pid_t pid = 0;
            // A spawn that fails outright is not retried: pid_ stays -1 and running() is false.
            if (posix_spawnp(&pid, "nginx", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
            // Polls for up to 200 × 20 ms = 4 s, leaving as soon as a connection succeeds.
            for (int i = 0; i < 200 && !listening(); ++i) std::this_thread::sleep_for(20ms);
            // pid_ is set only once the port accepts connections, so running() also means ready to
            // publish to. A child that never got there is ended and reaped before the next
            // attempt.
            if (listening()) {
                pid_ = pid;
            } else {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }
    ~Server() {
        // The guard matters: kill() with a pid of -1 would signal every process this user may
        // signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ > 0; }
    std::string url() const { return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live"; }

private:
    // Binding with the port left at 0 makes the kernel choose an unused one, and getsockname()
    // reads back which. Closing the socket then frees it for nginx.
    static int freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        ::close(fd);
        return ntohs(a.sin_port);
    }
    // Probes by connecting and hanging up at once. On loopback a port without a listener refuses
    // immediately, so the polling loop is not held up.
    bool listening() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }
    pid_t pid_ = -1;
    int port_ = 0;
};

// Built by the first call and kept until the program ends. One NV12 picture holds 1920 × 1080 ×
// 3/2 = 3,110,400 bytes, so 30 take about 93 MB where 300 would take about 933 MB.
const std::vector<PixelBuffer>& pictures() {
    static const std::vector<PixelBuffer> all = [] {
        std::vector<PixelBuffer> out;
        for (int n = 0; n < distinctPictures; ++n) {
            auto p = PixelBuffer::create(PixelFormat::nv12FullRange, width, height, 64);
            std::uint8_t* luma = p->mutableBaseAddress(0);
            // The values stay within 128 ± 100, that is 28 to 228, so the cast cannot overflow.
            // From one picture to the next the pattern moves 13 pixels left and 7 down. Rows are
            // addressed through bytesPerRow, which may exceed the width.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    luma[y * p->bytesPerRow(0) + x] = static_cast<std::uint8_t>(
                        128 + 100 * std::sin((x + 13 * n) * 0.02) * std::cos((y - 7 * n) * 0.03));
            std::uint8_t* chroma = p->mutableBaseAddress(1);
            // NV12 chroma has half the rows, each with 960 interleaved pairs, hence still 1920
            // bytes across.
            for (int y = 0; y < height / 2; ++y)
                for (int x = 0; x < width; ++x)
                    chroma[y * p->bytesPerRow(1) + x] = static_cast<std::uint8_t>((x + y + 4 * n) & 0xFF);
            out.push_back(*p);
        }
        return out;
    }();
    return all;
}

// 480,000 mono samples of a 440 Hz sine at a quarter of full scale.
std::vector<float> tone() {
    std::vector<float> samples(static_cast<std::size_t>(seconds) * sampleRate);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            0.25f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / sampleRate));
    return samples;
}

// Publishes through the broadcaster. Returns the pictures encoded.
std::uint64_t broadcast(const std::string& url) {
    Broadcaster broadcaster({[url] { return url; },
                             [] {
                                 return Keychain::Lookup{"broadcaster", {}};
                             },
                             HostClock::shared()});
    std::mutex mutex;
    std::condition_variable changed;
    bool live = false;
    // The callback holds mutex, changed and live by reference, so the subscription is declared
    // after them and destroyed before them.
    auto watch = broadcaster.isBroadcasting.publisher().sink([&](const bool& v) {
        std::lock_guard lock(mutex);
        live = v;
        changed.notify_all();
    });
    broadcaster.startStream();
    {
        std::unique_lock lock(mutex);
        // The predicate also catches a stream that went live before the wait began. After 30 s
        // without one, the 0 returned tells the benchmark that nothing was published.
        if (!changed.wait_for(lock, 30s, [&] { return live; })) return 0;
    }
    const auto samples = tone();
    const auto format = FormatDescription::makeAudio(AudioStreamDescription::float32(sampleRate, 1, true));
    std::size_t sent = 0;  // audio samples appended
    // The wait below lets picture n in once n - 4 are encoded: pictures 0 to 4 go straight in,
    // picture 5 waits for the first to be encoded, picture 10 for six.
    for (int n = 0; n < frames; ++n) {
        // As fast as the stream takes them, a few ahead: fed in real time
        // on a busy machine the stream would drop pictures and measure less.
        while (broadcaster.rtmpStream().statistics().videoEncoded + 4 < static_cast<std::uint64_t>(n))
            std::this_thread::sleep_for(1ms);
        // The images repeat every 30 pictures but the timestamps run on: picture 31 shows image 1
        // again, stamped 31/30 s.
        appendProgramPicture(SampleBuffer::wrap(pictures()[n % distinctPictures],
                                                {MediaTime::make(1, frameRate), MediaTime::make(n, frameRate),
                                                 MediaTime::invalidTime()}),
                             broadcaster);
        // The sound up to the end of this picture.
        const std::size_t until = std::min(samples.size(), static_cast<std::size_t>(n + 1) * sampleRate / frameRate);
        // Only whole buffers are sent and the rest waits for the next picture. Picture 0 allows
        // 1600 samples, so three buffers go (1440); picture 1 allows 3200, three more (2880);
        // picture 2 allows 4800, four. Ten buffers per three pictures keep sound and pictures
        // level, and the last picture ends exactly at sample 480,000.
        for (; sent + samplesPerBuffer <= until; sent += samplesPerBuffer) {
            std::vector<std::uint8_t> bytes(samplesPerBuffer * sizeof(float));
            std::memcpy(bytes.data(), samples.data() + sent, bytes.size());
            // Stamped with its first sample's position over 48000, so sound and pictures count
            // from the same zero.
            auto audio = SampleBuffer::make(
                BlockBuffer(ByteBuffer(std::move(bytes))), *format, samplesPerBuffer,
                {{MediaTime::make(1, sampleRate), MediaTime::make(static_cast<std::int64_t>(sent), sampleRate),
                  MediaTime::invalidTime()}});
            broadcaster.rtmpStream().append(*audio, MediaType::audio);
        }
    }
    broadcaster.endStream();
    broadcaster.waitUntilIdle(60s);
    // Read after the wait, so that pictures still in the encoder when the stream was ended can be
    // counted.
    return broadcaster.rtmpStream().statistics().videoEncoded;
}

// The ffmpeg command line publishing the same pictures (written to its
// standard input) and tone; its CPU time, negative on failure.
double ffmpegBroadcast(const std::string& url) {
    // The pictures occupy ffmpeg's standard input, so the sound goes through a file. It is
    // headerless float data, which is why the arguments must state its rate and channel count.
    const auto toneFile = directory() / "tone.f32";
    const auto samples = tone();
    std::ofstream(toneFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(float)));
    // Order matters to ffmpeg: options before an -i describe that input, those after the last -i
    // describe the output. So the first -ar and -ac describe the 48 kHz mono tone, the second pair
    // the 44.1 kHz stereo result. A -g of 60 at 30 pictures a second is a key frame every 2 s.
    const std::vector<std::string> arguments = {"ffmpeg",
                                                "-loglevel",
                                                "error",
                                                "-f",
                                                "rawvideo",
                                                "-pix_fmt",
                                                "nv12",
                                                "-s",
                                                "1920x1080",
                                                "-r",
                                                "30",
                                                "-i",
                                                "pipe:0",
                                                "-f",
                                                "f32le",
                                                "-ar",
                                                std::to_string(sampleRate),
                                                "-ac",
                                                "1",
                                                "-i",
                                                toneFile.string(),
                                                "-c:v",
                                                "libx264",
                                                "-profile:v",
                                                "main",
                                                "-preset",
                                                "veryfast",
                                                "-tune",
                                                "zerolatency",
                                                "-b:v",
                                                "4500k",
                                                "-maxrate",
                                                "4500k",
                                                "-bufsize",
                                                "4500k",
                                                "-g",
                                                "60",
                                                "-keyint_min",
                                                "60",
                                                "-x264-params",
                                                "scenecut=0",
                                                "-c:a",
                                                "aac",
                                                "-b:a",
                                                "128k",
                                                "-ar",
                                                "44100",
                                                "-ac",
                                                "2",
                                                "-f",
                                                "flv",
                                                url + "/bench"};
    // Points into the strings of arguments, which must stay alive and unchanged until the spawn.
    // The closing null marks the end of the list.
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int input[2];
    if (::pipe(input) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    // Without this the child would hold a write end of its own standard input and never see the
    // end of the pictures.
    posix_spawn_file_actions_addclose(&actions, input[1]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (spawned != 0) {
        ::close(input[1]);
        return -1;
    }
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, writing after ffmpeg has exited returns an error instead of ending the
    // benchmark. While ffmpeg runs, a full pipe blocks the write, so ffmpeg sets the pace.
    for (int n = 0; n < frames; ++n) {
        const PixelBuffer& p = pictures()[n % distinctPictures];
        for (std::size_t plane = 0; plane < 2; ++plane) {
            const std::uint8_t* base = p.baseAddress(plane);
            // Only the first 1920 bytes of each row are written, leaving out any padding, because
            // rawvideo input expects tightly packed planes.
            for (int y = 0; y < p.planeHeight(plane); ++y) {
                const std::uint8_t* row = base + y * p.bytesPerRow(plane);
                // A pipe may accept fewer bytes than offered, so the rest of the row is offered
                // again.
                for (std::size_t done = 0; done < static_cast<std::size_t>(width);) {
                    const ssize_t n = ::write(input[1], row + done, width - done);
                    if (n <= 0) break;
                    done += static_cast<std::size_t>(n);
                }
            }
        }
    }
    ::close(input[1]);
    // ffmpeg finishes only when its input ends, so the write end has to be closed before this
    // wait.
    int status = 0;
    rusage usage{};
    // wait4 reaps this one child and returns its usage alone, so nginx's time is not mixed in.
    // Death by a signal or a nonzero exit code counts as failure.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return seconds_(usage.ru_utime) + seconds_(usage.ru_stime);
}

void BM_BroadcastOverFfmpeg(benchmark::State& state) {
    Constants::configureOnce(EnvironmentConstants(std::vector<std::filesystem::path>{}));
    Server server;
    if (!server.running()) {
        state.SkipWithError("nginx with the RTMP module did not start");
        return;
    }
    // Fills the cache now, so that drawing the pictures is not charged to the broadcaster.
    pictures();
    double ours = 0, ffmpeg = 0;
    std::uint64_t encoded = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        encoded = broadcast(server.url());
        ours = cpuSeconds() - before;
        if (encoded == 0) {
            state.SkipWithError("the broadcast did not start");
            return;
        }
        ffmpeg = ffmpegBroadcast(server.url());
        // Catches the -1 of a failure and also a zero, by which the ratio below could not be
        // divided.
        if (ffmpeg <= 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.counters["broadcaster_cpu_s"] = ours;
    state.counters["ffmpeg_cpu_s"] = ffmpeg;
    state.counters["broadcaster_over_ffmpeg"] = ours / ffmpeg;
    // Both are converted before subtracting, since an unsigned difference would wrap if more
    // pictures were encoded than sent. With 298 encoded this gives 2.
    state.counters["pictures_dropped"] = static_cast<double>(frames) - static_cast<double>(encoded);
}
// A single iteration, as each one overwrites the figures of the one before. The time shown is
// wall-clock time; the CPU figures are in the counters.
BENCHMARK(BM_BroadcastOverFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
