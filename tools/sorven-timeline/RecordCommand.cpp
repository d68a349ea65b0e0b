// sorven-timeline record (--library DIR | --package PKG) --seconds S --source ID[@DELAY]...
//
// One scene per source: a screen layer for display_N and window_N, a phone
// camera for any other id (a scene of the package over that source is
// reused). Each source sends 1080p30 '420f' pictures from DELAY seconds on,
// with the number of 1/30 s periods since the recording's start written in
// their top-left corner as sixteen 40x40 blocks (bright for a 1, lowest bit
// first); the microphone sends a mono 440 Hz tone; the current scene moves
// to the next one every second. Prints one JSON line with the pictures
// each source's recorder was offered, wrote and dropped, and "ok" (false
// when a recording dropped more than a small share of its pictures, which
// also makes the exit status 3; false with "error" and exit status 1 when
// the recording failed: a movie that could not be written or kept), then,
// on the last line, the package's folder.
//
// The sources are paced by the host clock, but their times, the
// recording's start and the clips' times come from the sources' own
// schedule (a clock that moves one frame per frame), so a loaded machine
// makes the recorders drop frames, as live capture would, without
// stretching the project's clips.
#include "tools/sorven-timeline/RecordCommand.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "kit/media/AudioStreamDescription.h"
#include "kit/media/FormatDescription.h"
#include "kit/media/PixelBufferPool.h"
#include "kit/media/SampleBuffer.h"
#include "kit/messages/NetworkDevice.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/Reactive.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/Timeline.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "tools/console/JsonOutput.h"
#include "tools/sorven-timeline/ExitStatus.h"
#include "tools/sorven-timeline/ProjectLoad.h"

namespace sorven::tools {

namespace {

constexpr int frameRate = 30;
constexpr double toneRate = 48000;

struct Source {
    std::string id;
    double delay = 0;
    bool isScreen = false;
};

int usage() {
    std::fprintf(stderr,
                 "usage: sorven-timeline record (--library DIR | --package PKG) --seconds S --source ID[@DELAY]...\n");
    return 2;
}

std::optional<double> parseSeconds(const std::string& text) {
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used != text.size() || !std::isfinite(value) || value < 0 || value > 3600) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::uint32_t> screenNumber(const std::string& id, const std::string& prefix) {
    if (id.rfind(prefix, 0) != 0 || id.size() == prefix.size() || id.size() > prefix.size() + 9) return std::nullopt;
    for (char c : id.substr(prefix.size()))
        if (c < '0' || c > '9') return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(id.substr(prefix.size())));
}

std::shared_ptr<Scene> sceneFor(const Source& source) {
    auto scene = Scene::make(source.id);
    if (auto display = screenNumber(source.id, "display_")) {
        scene->setBaseLayer(
            Scene::Layer::screen(std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::display(*display))));
    } else if (auto window = screenNumber(source.id, "window_")) {
        scene->setBaseLayer(Scene::Layer::screen(
            std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::window(*window, source.id, "", {}))));
    } else {
        scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(
            Camera::networkCamera(NetworkDevice::make(source.id, source.id, nullptr)))));
    }
    return scene;
}

// A picture carrying `code` in its corner. Pictures are recycled: a new
// one is filled once, afterwards only the code changes.
std::optional<SampleBuffer> codedPicture(PixelBufferPool& pool, int code, MediaTime time) {
    auto buffer = pool.createPixelBuffer();
    if (!buffer) return std::nullopt;
    {
        auto lock = buffer->lock(false);
        std::uint8_t* luma = buffer->mutableBaseAddress(0);
        const std::size_t stride = buffer->bytesPerRow(0);
        if (luma[stride * 1079] != 96) {
            std::memset(luma, 96, stride * 1080);
            std::memset(buffer->mutableBaseAddress(1), 128, buffer->bytesPerRow(1) * 540);
        }
        for (int bit = 0; bit < 16; ++bit)
            for (int y = 0; y < 40; ++y) std::memset(luma + y * stride + bit * 40, (code >> bit) & 1 ? 255 : 0, 40);
    }
    SampleTimingInfo timing;
    timing.presentationTimeStamp = time;
    timing.duration = MediaTime::make(1, frameRate);
    return SampleBuffer::wrap(*buffer, timing);
}

std::optional<SampleBuffer> tone(std::int64_t firstFrame, int frames, MediaTime time) {
    static const auto format = FormatDescription::makeAudio(AudioStreamDescription::float32(toneRate, 1, true));
    if (!format) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        const float value = 0.25f * static_cast<float>(std::sin(2 * M_PI * 440 * (firstFrame + i) / toneRate));
        std::memcpy(bytes.data() + static_cast<std::size_t>(i) * 4, &value, 4);
    }
    SampleTimingInfo timing;
    timing.presentationTimeStamp = time;
    timing.duration = MediaTime::make(1, static_cast<std::int32_t>(toneRate));
    auto sample = SampleBuffer::make(BlockBuffer(ByteBuffer(std::move(bytes))), *format, frames, {timing}, {4});
    if (!sample) return std::nullopt;
    return *sample;
}

}  // namespace

int record(const std::vector<std::string>& args) {
    std::optional<std::filesystem::path> library, package;
    std::optional<double> seconds;
    std::vector<Source> sources;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& flag = args[i];
        const std::string& value = args[i + 1];
        if (flag == "--library") {
            library = value;
        } else if (flag == "--package") {
            package = value;
        } else if (flag == "--seconds") {
            if (!(seconds = parseSeconds(value)) || *seconds <= 0) return usage();
        } else if (flag == "--source") {
            Source source;
            const auto at = value.rfind('@');
            source.id = value.substr(0, at);
            if (at != std::string::npos) {
                auto delay = parseSeconds(value.substr(at + 1));
                if (!delay) return usage();
                source.delay = *delay;
            }
            if (source.id.empty()) return usage();
            source.isScreen = screenNumber(source.id, "display_") || screenNumber(source.id, "window_");
            sources.push_back(std::move(source));
        } else {
            return usage();
        }
    }
    if (args.size() % 2 != 0 || !seconds || sources.empty() || library.has_value() == package.has_value())
        return usage();

    // The library the temporary movies are written in: the given one, or
    // the one holding the package.
    const auto libraryRoot = library ? *library : std::filesystem::absolute(*package).parent_path();
    auto mediaLibrary = std::make_shared<MediaLibrary>([libraryRoot] { return libraryRoot; });

    std::atomic<bool> recordingState = false;
    auto clock = std::make_shared<VirtualClock>(HostClock::shared().now());
    RecordingManager::Dependencies dependencies;
    dependencies.recorderOptions.temporaryFile = [mediaLibrary] {
        return mediaLibrary->temporaryFilePathURL(SorvenFileType::video);
    };
    RecordingManager manager(MainLoop::shared(), *clock, dependencies);
    auto environment = ProjectContext::standalone();
    environment->newProjectURL = [mediaLibrary] { return mediaLibrary->filePathURL(SorvenFileType::project); };
    environment->clock = clock;
    environment->timelineState = [&] { return recordingState ? TimelineState::recording : TimelineState::live; };
    manager.answerFor(*environment);

    std::shared_ptr<Timeline> timeline;
    if (package) {
        timeline = loadProject(*package, environment);
        if (!timeline) return 1;
    } else {
        timeline = Timeline::make(environment);
    }
    // A scene per source, reusing the project's own where one records it.
    std::vector<std::shared_ptr<Scene>> scenes;
    auto existing = package ? timeline->scenes() : std::vector<std::shared_ptr<Scene>>{};
    for (const auto& source : sources) {
        std::shared_ptr<Scene> scene;
        for (const auto& candidate : existing)
            if (candidate->baseLayerCaptureID() == source.id) scene = candidate;
        scenes.push_back(scene ? scene : sceneFor(source));
    }
    for (const auto& other : existing)
        if (std::find(scenes.begin(), scenes.end(), other) == scenes.end()) scenes.push_back(other);
    timeline->setScenes(scenes);
    timeline->setCurrentScene(scenes.front());
    if (auto error = ProjectFileWriter::save(*timeline)) {
        std::fprintf(stderr, "Could not save the project: %s\n", error.message().c_str());
        return 1;
    }

    PassthroughSubject<RecordingFeeds::SourceFrame> raw, network;
    PassthroughSubject<std::optional<SampleBuffer>> microphone;
    manager.setFeeds({raw.eraseToAnyPublisher(), network.eraseToAnyPublisher(), microphone.eraseToAnyPublisher()});

    // What the timeline manager does with the status: open a clip at the
    // start, close it and save at the end (on the main loop).
    // Set from the status stream itself: the stream announces a status
    // before the manager stores it, so reading the manager afterwards races.
    std::atomic<bool> finished = false;
    // A failed recording ends by itself: its `ended` follows, and must not
    // read as a success.
    std::atomic<bool> failed = false;
    std::optional<std::vector<UuidBytes>> clipsBefore;
    auto reactions = manager.recordingStatusPublisher().sink([&](const std::optional<RecordingStatus>& status) {
        if (!status) return;
        MainLoop::shared().post([&, status] {
            if (*status == RecordingStatus::started) {
                clipsBefore.emplace();
                for (const auto& clip : timeline->clips()) clipsBefore->push_back(clip->id());
                timeline->addRecordedClip(timeline->currentScene());
            }
            if (*status == RecordingStatus::ended || *status == RecordingStatus::failed) {
                timeline->endLastRecordedClip();
                // Every movie has arrived or never will: no clip may name one that did not.
                if (*status == RecordingStatus::ended && clipsBefore)
                    timeline->removeClipsWithoutRecordings(*clipsBefore);
                if (auto error = ProjectFileWriter::save(*timeline))
                    std::fprintf(stderr, "Could not save the project: %s\n", error.message().c_str());
            }
            if (*status == RecordingStatus::failed) failed = true;
            if (*status == RecordingStatus::ended) finished = true;
        });
    });

    recordingState = true;
    manager.startRecording(timeline);
    if (!MainLoop::shared().runUntil([&] { return manager.recordingStatus().has_value(); }, std::chrono::seconds(30)) ||
        !manager.startTime()) {
        std::fprintf(stderr, "The recording did not start\n");
        return 1;
    }
    // Kept for their counts: a recorder leaves the manager once it has finished.
    std::vector<std::pair<std::string, std::shared_ptr<Recorder>>> recorders;
    for (const auto& id : RecordingManager::sourceIDs(*timeline))
        if (auto recorder = manager.recorder(id)) recorders.emplace_back(id, recorder);
    const MediaTime start = *manager.startTime();
    const Instant startInstant = clock->now();
    const Instant paceStart = HostClock::shared().now();
    const int ticks = static_cast<int>(std::lround(*seconds * frameRate));
    std::fprintf(stderr, "Sending %d pictures a source\n", ticks);
    auto pool = PixelBufferPool::make(PixelFormat::nv12FullRange, {1920, 1080});
    for (int tick = 0; tick < ticks && !failed; ++tick) {
        const Duration offset = MediaTime::make(tick, frameRate).toDuration();
        std::this_thread::sleep_until(paceStart + offset);
        clock->set(startInstant + offset);
        MainLoop::shared().processPending();
        const MediaTime now = start + MediaTime::make(tick, frameRate);
        for (const auto& source : sources) {
            if (tick < std::lround(source.delay * frameRate)) continue;
            auto picture = codedPicture(*pool, tick, now);
            if (!picture) continue;
            (source.isScreen ? raw : network).send(std::make_pair(source.id, *picture));
        }
        const int samples = static_cast<int>(toneRate) / frameRate;
        if (auto sound = tone(static_cast<std::int64_t>(tick) * samples, samples, now)) microphone.send(*sound);
        if (tick > 0 && tick % frameRate == 0) {
            const auto all = timeline->scenes();
            timeline->setCurrentScene(all[static_cast<std::size_t>(tick / frameRate) % all.size()]);
        }
    }
    clock->set(startInstant + MediaTime::make(ticks, frameRate).toDuration());
    MainLoop::shared().processPending();
    recordingState = false;
    manager.stopRecording();
    if (!MainLoop::shared().runUntil([&] { return finished.load(); }, std::chrono::seconds(120))) {
        std::fprintf(stderr, "The recording did not end\n");
        return 1;
    }
    reactions.cancel();
    bool degraded = false;
    nlohmann::json counted = nlohmann::json::array();
    for (const auto& [id, recorder] : recorders) {
        const auto counts = recorder->pictureCounts();
        degraded = degraded || counts.degraded();
        counted.push_back({{"id", id},
                           {"pictures", counts.offered},
                           {"written", counts.written},
                           {"dropped", counts.dropped()},
                           {"degraded", counts.degraded()}});
    }
    const auto reason = manager.lastFailure();
    nlohmann::json answer{{"ok", !degraded && !failed}, {"degraded", degraded}, {"sources", std::move(counted)}};
    if (failed) answer["error"] = reason ? reason.message() : std::string("no reason given");
    printJsonLine(answer);
    std::cout << timeline->filePathURL()->string() << std::endl;
    if (failed) {
        std::fprintf(stderr, "The recording failed: %s\n", reason ? reason.message().c_str() : "no reason given");
        return 1;
    }
    return degraded ? degradedExitStatus : 0;
}

}  // namespace sorven::tools
