// The live path end to end, as a user's video program sees it: phone-sim
// streams a 1080p30 test pattern with each picture's number drawn in it to
// sorven-live, which composes one phone scene with two text layers and feeds
// the program picture to sorven-camera-host; a PipeWire client of this
// program, linked to the camera's node, reads the numbers back. Per road
// (the plain scene composed on the CPU, then on GL: the setting
// "composePlainScenesOnCPU" forced each way in a private settings folder) it
// reports, over a measured window after a warm-up:
//   - pictures a second at the client (every buffer, and new numbers only),
//   - the latency from the phone handing a picture to its link to the
//     client getting it (p50, p90, p99, max; CLOCK_MONOTONIC on both sides),
//   - the CPU (in cores) of each process, and of the threads of sorven-live
//     and the camera host by name,
//   - the rate at each stage (phone sent, router decoded, program composed,
//     camera frames encoded, host buffers sent, client received), which
//     shows where pictures are dropped,
//   - the resident memory of each process every few seconds from the start.
// Targets: at least 29.5 pictures a second, p50 at most 66 ms, p99 at most
// 150 ms, sorven-live and the camera host under 2 cores together; the
// resident memory of sorven-live after the first minute within 5 %.
//
//   LiveEndToEndBench [--duration S] [--warmup S] [--road cpu|gl|both]
//                     [--source bars|texture|both] [--rss-every S] [--size WxH]
//                     [--phone-encodes] [--logs DIR] [--bin DIR]
//
// Two sources, each run over every road: phone-sim's scrolling bars, cheap
// to decode and encode (about 1.4 Mbit/s), and its camera-like texture
// (a swaying detailed picture with fresh grain, about 6 Mbit/s at 1080p30),
// which costs the decoders and the virtual camera's encoder what a real
// camera's stream does. Each result says its source and the stream's rate.
//
// The phone streams a numbered pattern of 30 s that phone-sim encoded before
// the runs, in a loop, so its own encoder takes no CPU from the chain while
// it is measured; --phone-encodes has it encode each picture as it goes.
// --logs keeps each run's folder (SOURCE-ROAD: the programs' output, the phone's send
// times, the first picture whose number read and the first few whose did
// not) under DIR; --bin runs the programs from DIR instead of this build's
// (a copy of its bin, lib and share folders, so a long run goes on while the
// build changes).
// It needs a private PipeWire (PIPEWIRE_RUNTIME_DIR): run it through
// bench/LiveEndToEndBench.sh, which starts one. Each process gets a private
// runtime folder (its camera socket) and settings folder; links stay on
// loopback. One JSON object per line on standard output: "rss" samples as
// they come, a "result" per road. Exit status 0 when every road ran (met
// targets or not), 1 when one could not, 2 for a bad command line.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <unordered_map>

#include "LiveEndToEndBenchClient.h"
#include "LiveEndToEndBenchProcess.h"
#include "ProcessCpuTime.h"

extern char** environ;

namespace {

using namespace sorven::bench;
using nlohmann::json;
using Process = LiveEndToEndBenchProcess;

struct Options {
    double duration = 60;
    double warmup = 10;
    std::vector<std::string> roads{"cpu", "gl"};
    std::vector<std::string> sources{"bars", "texture"};
    double rssEvery = 5;
    std::string size = "1920x1080";
    std::filesystem::path logs;
    // Where the chain's programs are, laid out as a build lays them out (the
    // camera plug-in in ../lib, the resources in ../share).
    std::string bin = SORVEN_BIN_DIR;
    bool phoneEncodes = false;
};

// 30 s of pictures: numbers repeat far apart from any delay.
constexpr int streamFrames = 900;

constexpr const char* usageText =
    "usage: LiveEndToEndBench [--duration S] [--warmup S] [--road cpu|gl|both] [--source bars|texture|both]\n"
    "                         [--rss-every S] [--size WxH] [--phone-encodes] [--logs DIR] [--bin DIR]\n";

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr, "LiveEndToEndBench: %s\n%s", problem.c_str(), usageText);
    std::exit(2);
}

double secondsOption(const std::string& text, double low, double high) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || errno || !(value >= low && value <= high)) usage("bad number of seconds: " + text);
    return value;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(option + " needs a value");
            return argv[++i];
        };
        if (option == "--help" || option == "-h") {
            std::fputs(usageText, stdout);
            std::exit(0);
        } else if (option == "--duration") {
            options.duration = secondsOption(value(), 5, 24 * 3600);
        } else if (option == "--warmup") {
            options.warmup = secondsOption(value(), 0, 600);
        } else if (option == "--rss-every") {
            options.rssEvery = secondsOption(value(), 0.5, 600);
        } else if (option == "--road") {
            const auto road = value();
            if (road == "both")
                options.roads = {"cpu", "gl"};
            else if (road == "cpu" || road == "gl")
                options.roads = {road};
            else
                usage("bad road: " + road);
        } else if (option == "--source") {
            const auto source = value();
            if (source == "both")
                options.sources = {"bars", "texture"};
            else if (source == "bars" || source == "texture")
                options.sources = {source};
            else
                usage("bad source: " + source);
        } else if (option == "--size") {
            options.size = value();
            int w = 0, h = 0;
            if (std::sscanf(options.size.c_str(), "%dx%d", &w, &h) != 2) usage("bad size: " + options.size);
        } else if (option == "--logs") {
            options.logs = value();
        } else if (option == "--bin") {
            options.bin = value();
        } else if (option == "--phone-encodes") {
            options.phoneEncodes = true;
        } else {
            usage("unknown option " + option);
        }
    }
    return options;
}

const char* projectText = R"([
  {
    "id": "3F0E6A52-91C4-4B7D-8E23-6A1D0C9B7E41", "title": "Phone", "theme": "Neutral",
    "isBlurred": false, "isAutoFraming": false,
    "autoFrameSettings": {"framing": "center", "speed": "slow", "zoom": 1.2},
    "baseLayer": {
      "id": "3F0E6A52-91C4-4B7D-8E23-6A1D0C9B7E42", "type": "camera",
      "camera": {"device": {"deviceID": "phone-1", "deviceName": "Phone 1", "deviceInformation": {}}}
    },
    "overlays": [
      {
        "id": "3F0E6A52-91C4-4B7D-8E23-6A1D0C9B7E43", "type": "text", "text": "LIVE",
        "fontName": "DejaVuSans-Bold", "fontSize": 72, "textColor": 16777215, "isMasked": false,
        "isBold": true, "isItalic": false, "isUnderlined": false,
        "position": {"bottomLeft": [-0.95, 0.7], "bottomRight": [-0.55, 0.7],
                     "topLeft": [-0.95, 0.95], "topRight": [-0.55, 0.95]}
      },
      {
        "id": "3F0E6A52-91C4-4B7D-8E23-6A1D0C9B7E44", "type": "text", "text": "Studio A",
        "fontName": "DejaVuSans", "fontSize": 56, "textColor": 16776960, "isMasked": false,
        "isBold": false, "isItalic": false, "isUnderlined": false,
        "position": {"bottomLeft": [0.4, 0.7], "bottomRight": [0.95, 0.7],
                     "topLeft": [0.4, 0.95], "topRight": [0.95, 0.95]}
      }
    ]
  }
])";

std::vector<double> loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::vector<double> load(3, 0.0);
    file >> load[0] >> load[1] >> load[2];
    return load;
}

double selfCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The environment of the chain's programs: this one's, with a private
// runtime folder (the camera socket) and settings folder.
std::vector<std::string> childEnvironment(const std::filesystem::path& runtime, const std::filesystem::path& config) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
        environment.push_back(entry);
    }
    environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    environment.push_back("XDG_CONFIG_HOME=" + config.string());
    return environment;
}

// The phone's sendings in order: each picture's number and send time.
std::vector<std::pair<std::int64_t, std::int64_t>> readSendTimes(const std::filesystem::path& path) {
    std::vector<std::pair<std::int64_t, std::int64_t>> sent;
    std::ifstream file(path);
    std::int64_t number = 0, at = 0;
    while (file >> number >> at) sent.emplace_back(number, at);
    return sent;
}

double percentile(std::vector<double> sorted, double share) {
    if (sorted.empty()) return std::nan("");
    const auto index = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size()))) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

double rounded(double value, int digits = 2) {
    const double scale = std::pow(10.0, digits);
    return std::round(value * scale) / scale;
}

// The CPU of threads by name between two samples, in cores, largest first.
json threadCores(const std::map<std::string, double>& before, const std::map<std::string, double>& after,
                 double seconds) {
    std::vector<std::pair<double, std::string>> used;
    for (const auto& [name, cpu] : after) {
        const auto earlier = before.find(name);
        used.emplace_back(cpu - (earlier == before.end() ? 0 : earlier->second), name);
    }
    std::sort(used.rbegin(), used.rend());
    json cores = json::array();
    for (std::size_t i = 0; i < used.size() && i < 12; ++i)
        if (used[i].first > 0)
            cores.push_back({{"thread", used[i].second}, {"cores", rounded(used[i].first / seconds)}});
    return cores;
}

class RoadRun {
public:
    // `stream`: the phone's numbered file of the source; empty: the phone
    // encodes its pattern as it goes.
    RoadRun(const Options& options, std::string road, std::string source, std::filesystem::path stream)
        : options_(options), road_(std::move(road)), source_(std::move(source)), stream_(std::move(stream)) {}

    // The road's result; an "error" field when the chain did not run.
    json run() {
        try {
            return measure();
        } catch (const std::exception& e) {
            return {{"event", "result"}, {"road", road_}, {"source", source_}, {"error", e.what()}};
        }
    }

private:
    void fail(const std::string& what) { throw std::runtime_error(what); }

    void prepare() {
        if (!options_.logs.empty()) {
            dir_ = options_.logs / (source_ + "-" + road_);
            std::filesystem::remove_all(dir_);
            std::filesystem::create_directories(dir_);
        } else {
            std::string pattern = (std::filesystem::temp_directory_path() / "sorven-e2e-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) fail("could not make a work folder");
            dir_ = pattern;
        }
        runtime_ = dir_ / "runtime";
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(dir_ / "config" / "sorven");
        std::ofstream(dir_ / "config" / "sorven" / "settings.json")
            << json{{"kinds", json::object()}, {"values", {{"composePlainScenesOnCPU", road_ == "cpu"}}}}.dump();
        std::ofstream(dir_ / "project.json") << projectText;
    }

    void startChain() {
        const auto environment = childEnvironment(runtime_, dir_ / "config");
        const std::string& bin = options_.bin;
        std::string error;
        host_ = Process::start("camera-host", {bin + "/sorven-camera-host"}, environment, dir_, error);
        if (!host_ || !host_->waitForEvent("ready", std::chrono::seconds(30)))
            fail("the camera host did not come up: " + error + " (see " + dir_.string() + ")");

        started_ = monotonicNs();
        const double seconds = options_.warmup + options_.duration + 300;
        live_ = Process::start("sorven-live",
                               {bin + "/sorven-live", "--project", (dir_ / "project.json").string(), "--seconds",
                                std::to_string(static_cast<long>(seconds)), "--port", "0", "--no-usb"},
                               environment, dir_, error);
        const auto listening = live_ ? live_->waitForEvent("listening", std::chrono::seconds(60)) : std::nullopt;
        if (!listening) fail("sorven-live did not listen: " + error + " (see " + dir_.string() + ")");
        const int port = listening->json.value("port", 0);

        client_ = std::make_unique<LiveEndToEndBenchClient>("sorven-camera");
        if (!options_.logs.empty()) client_->keepPictures(dir_);
        if (!client_->start(error)) fail("the camera client: " + error);

        std::vector<std::string> phone{bin + "/phone-sim",
                                       "--device-id",
                                       "phone-1",
                                       "--connect",
                                       "127.0.0.1:" + std::to_string(port),
                                       "--fps",
                                       "30",
                                       "--send-times",
                                       (dir_ / "sent.txt").string()};
        if (stream_.empty()) {
            phone.insert(phone.end(), {"--pattern", "--numbered", "--size", options_.size});
            if (source_ == "texture") phone.push_back("--texture");
        } else
            phone.insert(phone.end(), {"--hevc", stream_.string()});
        phone_ = Process::start("phone-sim", phone, environment, dir_, error);
        if (!phone_) fail("phone-sim: " + error);
    }

    std::vector<Process*> processes() const { return {phone_.get(), live_.get(), host_.get()}; }

    void sampleResidentMemory() {
        json sample{{"event", "rss"},
                    {"road", road_},
                    {"source", source_},
                    {"t", rounded((monotonicNs() - started_) / 1e9, 1)}};
        for (const auto* p : processes()) sample[p->name()] = rounded(p->residentMB(), 1);
        std::cout << sample.dump() << std::endl;
        rss_.push_back(std::move(sample));
    }

    // Waits until `done` or the deadline, sampling memory on schedule; fails
    // when a program of the chain ends.
    void waitSampling(std::int64_t deadline, const std::function<bool()>& done = {}) {
        const auto every = static_cast<std::int64_t>(options_.rssEvery * 1e9);
        for (;;) {
            const auto now = monotonicNs();
            if (now >= nextSample_) {
                sampleResidentMemory();
                nextSample_ += every * ((now - nextSample_) / every + 1);
            }
            if ((done && done()) || now >= deadline) return;
            for (const auto* p : processes())
                if (!p->running()) fail(p->name() + " ended early (see " + dir_.string() + ")");
            // A poll, not a wait on the chain: nothing here is measured by it.
            ::usleep(static_cast<useconds_t>(
                std::clamp<std::int64_t>(std::min(nextSample_, deadline) - monotonicNs(), 0, 100'000'000) / 1000));
        }
    }

    bool readableReceipt() {
        for (const auto& r : client_->receiptsFrom(receiptsSeen_))
            if (r.number >= 0) return true;
        receiptsSeen_ = client_->receiptCount();
        return false;
    }

    json measure() {
        prepare();
        const auto loadBefore = loadAverage();
        startChain();
        nextSample_ = started_;
        waitSampling(monotonicNs() + 120'000'000'000, [this] { return readableReceipt(); });
        if (!readableReceipt()) fail("no numbered picture reached the client within 120 s (see " + dir_.string() + ")");
        const double firstPictureS = (monotonicNs() - started_) / 1e9;
        waitSampling(monotonicNs() + static_cast<std::int64_t>(options_.warmup * 1e9));

        // The window.
        std::map<std::string, double> cpuBefore;
        for (const auto* p : processes()) cpuBefore[p->name()] = p->cpuSeconds();
        const auto liveThreadsBefore = live_->threadCpuSeconds(), hostThreadsBefore = host_->threadCpuSeconds();
        const double selfBefore = selfCpuSeconds();
        const std::size_t firstReceipt = client_->receiptCount();
        const std::int64_t from = monotonicNs();
        waitSampling(from + static_cast<std::int64_t>(options_.duration * 1e9));
        const std::int64_t to = monotonicNs();
        const double seconds = (to - from) / 1e9;
        json cores;
        for (const auto* p : processes())
            cores[p->name()] = rounded((p->cpuSeconds() - cpuBefore[p->name()]) / seconds);
        cores["client"] = rounded((selfCpuSeconds() - selfBefore) / seconds);
        const auto liveThreads = threadCores(liveThreadsBefore, live_->threadCpuSeconds(), seconds);
        const auto hostThreads = threadCores(hostThreadsBefore, host_->threadCpuSeconds(), seconds);
        const auto loadAfter = loadAverage();
        // Pictures sent late in the window get a second to arrive.
        waitSampling(to + 1'000'000'000);

        phone_->stop();
        live_->stop();
        host_->stop();
        const auto receipts = client_->receiptsFrom(firstReceipt);
        client_.reset();

        json result = pictures(receipts, from, to, seconds);
        result["road"] = road_;
        result["source"] = source_;
        if (!stream_.empty()) {
            std::error_code ignored;
            const auto bytes = std::filesystem::file_size(stream_, ignored);
            result["streamMbitPerS"] = rounded(static_cast<double>(bytes) * 8 / (streamFrames / 30.0) / 1e6, 2);
        }
        result["seconds"] = rounded(seconds, 1);
        result["firstPictureS"] = rounded(firstPictureS, 1);
        result["loadBefore"] = loadBefore;
        result["loadAfter"] = loadAfter;
        result["cores"] = cores;
        result["liveAndHostCores"] = rounded(cores["sorven-live"].get<double>() + cores["camera-host"].get<double>());
        result["liveThreads"] = liveThreads;
        result["hostThreads"] = hostThreads;
        result["stages"] = stages(from, to, seconds);
        result["composedOnCpu"] = composedOnCpu();
        result["rss"] = memory();
        result["logs"] = dir_.string();
        result["targets"] = {
            {"pictures", result["newPicturesPerSecond"].get<double>() >= 29.5},
            {"p50", result["latencyMs"]["p50"].is_number() && result["latencyMs"]["p50"].get<double>() <= 66},
            {"p99", result["latencyMs"]["p99"].is_number() && result["latencyMs"]["p99"].get<double>() <= 150},
            {"cores", result["liveAndHostCores"].get<double>() < 2}};
        result["event"] = "result";
        if (options_.logs.empty()) std::filesystem::remove_all(dir_);
        return result;
    }

    // What the client got in the window: rates, latencies, and the window's
    // sent pictures it never got. A receipt belongs to the last sending of
    // its number before it (numbers repeat as the phone's file loops, every
    // 30 s, far more than any delay).
    json pictures(const std::vector<LiveEndToEndBenchClient::Receipt>& receipts, std::int64_t from, std::int64_t to,
                  double seconds) const {
        std::unordered_map<std::int64_t, std::vector<std::int64_t>> sendings;
        for (const auto& [number, at] : readSendTimes(dir_ / "sent.txt")) sendings[number].push_back(at);
        std::set<std::pair<std::int64_t, std::int64_t>> received;
        std::vector<double> latencies;
        long inWindow = 0, unreadable = 0, repeated = 0, unknown = 0;
        // When the first unreadable pictures came (seconds from the start),
        // to set beside the programs' logs.
        json unreadableAt = json::array();
        for (const auto& r : receipts) {
            if (r.at <= to) ++inWindow;
            if (r.number < 0) {
                if (r.at > to) continue;
                ++unreadable;
                if (unreadableAt.size() < 20) unreadableAt.push_back(rounded((r.at - started_) / 1e9, 2));
                continue;
            }
            const auto it = sendings.find(r.number);
            const auto sending = it == sendings.end() ? std::vector<std::int64_t>::const_iterator{}
                                                      : std::upper_bound(it->second.cbegin(), it->second.cend(), r.at);
            if (it == sendings.end() || sending == it->second.cbegin()) {
                unknown += r.at <= to;
                continue;
            }
            const std::int64_t sentAt = *std::prev(sending);
            if (!received.insert({r.number, sentAt}).second) {
                repeated += r.at <= to;
                continue;
            }
            if (r.at <= to) latencies.push_back(static_cast<double>(r.at - sentAt) / 1e6);
        }
        long sentInWindow = 0, lost = 0;
        for (const auto& [number, times] : sendings)
            for (const auto at : times)
                if (at >= from && at <= to) {
                    ++sentInWindow;
                    lost += !received.count({number, at});
                }
        std::sort(latencies.begin(), latencies.end());
        json latency{{"p50", rounded(percentile(latencies, 0.50), 1)},
                     {"p90", rounded(percentile(latencies, 0.90), 1)},
                     {"p99", rounded(percentile(latencies, 0.99), 1)},
                     {"max", latencies.empty() ? std::nan("") : rounded(latencies.back(), 1)}};
        return {{"clientPicturesPerSecond", rounded(static_cast<double>(inWindow) / seconds)},
                {"newPicturesPerSecond", rounded(static_cast<double>(latencies.size()) / seconds)},
                {"latencyMs", latency},
                {"unreadable", unreadable},
                {"unreadableAtS", unreadableAt},
                {"repeated", repeated},
                {"unknownNumbers", unknown},
                {"sentInWindow", sentInWindow},
                {"sentNeverReceived", lost}};
    }

    // Pictures a second at each stage over the window.
    json stages(std::int64_t from, std::int64_t to, double seconds) const {
        const auto sent = readSendTimes(dir_ / "sent.txt");
        long phoneSent = 0;
        for (const auto& [number, at] : sent) phoneSent += at >= from && at <= to;
        double decoded = 0, program = 0, encoded = 0;
        const auto lines = live_->events("pictures", from, to);
        for (const auto& line : lines) {
            decoded += line.json["phones"].value("phone-1", 0);
            program += line.json.value("program", 0);
            encoded += line.json.value("cameraFrames", 0);
        }
        const double liveSeconds = std::max<double>(1, static_cast<double>(lines.size()));
        double hostSent = 0;
        const auto frames = host_->events("frames", from, to);
        if (frames.size() >= 2) {
            const auto& first = frames.front().json;
            const auto& last = frames.back().json;
            hostSent = static_cast<double>(last.value("sent", 0L) - first.value("sent", 0L)) /
                       (static_cast<double>(last.value("at", 0L) - first.value("at", 0L)) / 1e9);
        }
        return {{"phoneSent", rounded(static_cast<double>(phoneSent) / seconds)},
                {"routerDecoded", rounded(decoded / liveSeconds)},
                {"programComposed", rounded(program / liveSeconds)},
                {"cameraEncoded", rounded(encoded / liveSeconds)},
                {"hostSent", rounded(hostSent)}};
    }

    // Whether sorven-live said it composes plain scenes on the CPU.
    bool composedOnCpu() const {
        std::ifstream log(dir_ / "sorven-live.err");
        std::string line;
        while (std::getline(log, line))
            if (line.find("composes plain scenes on the CPU") != std::string::npos) return true;
        return false;
    }

    // The samples, and how sorven-live's memory moved after its first minute.
    json memory() const {
        json summary{{"samples", rss_}};
        std::optional<double> atMinute;
        double highest = 0, last = 0;
        for (const auto& sample : rss_) {
            const double mb = sample.value("sorven-live", -1.0);
            if (mb < 0 || sample["t"].get<double>() < 60) continue;
            if (!atMinute) atMinute = mb;
            highest = std::max(highest, mb);
            last = mb;
        }
        if (atMinute) {
            summary["liveMBAtMinute"] = *atMinute;
            summary["liveMBHighest"] = highest;
            summary["liveMBLast"] = last;
            summary["liveGrowthPercent"] = rounded((highest - *atMinute) / *atMinute * 100, 1);
        }
        return summary;
    }

    const Options& options_;
    const std::string road_;
    const std::string source_;
    const std::filesystem::path stream_;
    std::filesystem::path dir_, runtime_;
    std::unique_ptr<Process> host_, live_, phone_;
    std::unique_ptr<LiveEndToEndBenchClient> client_;
    std::int64_t started_ = 0, nextSample_ = 0;
    std::size_t receiptsSeen_ = 0;
    json rss_ = json::array();
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    if (!std::getenv("PIPEWIRE_RUNTIME_DIR")) {
        std::fprintf(stderr,
                     "LiveEndToEndBench: no private PipeWire (PIPEWIRE_RUNTIME_DIR); run bench/LiveEndToEndBench.sh\n");
        return 1;
    }
    std::map<std::string, std::filesystem::path> streams;
    std::string streamDir;
    if (!options.phoneEncodes) {
        streamDir = (std::filesystem::temp_directory_path() / "sorven-e2e-stream-XXXXXX").string();
        if (!::mkdtemp(streamDir.data())) {
            std::fprintf(stderr, "LiveEndToEndBench: could not make a work folder\n");
            return 1;
        }
        for (const auto& source : options.sources) {
            const auto stream = std::filesystem::path(streamDir) / (source + ".hevc");
            std::vector<std::string> command{options.bin + "/phone-sim",
                                             "--pattern",
                                             "--numbered",
                                             "--size",
                                             options.size,
                                             "--fps",
                                             "30",
                                             "--frames",
                                             std::to_string(streamFrames),
                                             "--out",
                                             stream.string()};
            if (source == "texture") command.push_back("--texture");
            if (runMeasured(command) < 0) {
                std::fprintf(stderr, "LiveEndToEndBench: phone-sim could not write the numbered %s stream\n",
                             source.c_str());
                std::filesystem::remove_all(streamDir);
                return 1;
            }
            streams[source] = stream;
        }
    }
    int status = 0;
    for (const auto& source : options.sources)
        for (const auto& road : options.roads) {
            const json result = RoadRun(options, road, source, streams[source]).run();
            std::cout << result.dump() << std::endl;
            if (result.contains("error")) status = 1;
        }
    if (!streamDir.empty()) std::filesystem::remove_all(streamDir);
    return status;
}
