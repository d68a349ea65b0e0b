// A project's surroundings for tests: a virtual host clock, a recording
// that tests start and stop by hand, the timeline manager's state, local
// devices and a camera history, as the project context the tests' projects
// are made and opened with.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/scenes/Scene.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/Timeline.h"
#include "support/TestSupport.h"

namespace sorven::test {

// Builds a project context whose callbacks read the public members below, or count calls in them.
// A test changes a member and the next call of the callback sees it, with nothing to register
// again. The callbacks hold a pointer to this object, so it must outlive the projects made, loaded
// or decoded with its context.
class FakeSurroundings {
public:
    // Time starts at 1000 s and moves only by advance(): after advance(2.5), now() is 1002.5 s.
    FakeSurroundings() : clock(std::make_shared<VirtualClock>(Instant{std::chrono::seconds(1000)})) {
        configureConstantsForTests();
        // Callbacks that are not replaced here keep what the standalone context gives them.
        auto environment = ProjectContext::standalone();
        environment->clock = clock;
        environment->recordingStartTime = [this] { return startTime; };
        environment->recordingStatus = [this] { return status; };
        // An id that is not in the map gives no destination, which is how a test stands for a
        // recorder that has none.
        environment->recorderDestination = [this](const std::string& id) -> std::optional<std::filesystem::path> {
            auto found = recorders.find(id);
            if (found == recorders.end()) return std::nullopt;
            return found->second;
        };
        environment->recordingLength = [this](const std::filesystem::path& file) -> std::optional<MediaTime> {
            // Lengths are keyed by file name alone, so the same name in two folders has one
            // length.
            auto found = lengths.find(file.filename().string());
            if (found == lengths.end()) return std::nullopt;
            return found->second;
        };
        environment->timelineState = [this] { return state; };
        environment->scrubAgain = [this] { ++scrubs; };
        // Each call makes a new scene, titled with what defaultTitle holds at that moment.
        environment->defaultScenes = [this] { return std::vector<std::shared_ptr<Scene>>{Scene::make(defaultTitle)}; };
        environment->videoInputs = [this] { return devices; };
        environment->cameraHistory = [this] { return history; };
        environment->startUsedCaptureSessions = [this] { ++sessionStarts; };
        environment->newProjectURL = [this] { return newProject; };
        context = std::move(environment);
    }
    // A copy would share the context, whose callbacks would still read the first object's members.
    FakeSurroundings(const FakeSurroundings&) = delete;
    FakeSurroundings& operator=(const FakeSurroundings&) = delete;

    std::shared_ptr<Timeline> makeProject() const { return Timeline::make(context); }
    Timeline::LoadResult load(const std::filesystem::path& folder) const { return Timeline::load(folder, context); }
    std::shared_ptr<Timeline> decode(std::string_view bytes) const { return Timeline::decode(bytes, context); }

    MediaTime now() const { return MediaTime::fromInstant(clock->now()); }
    // Starts a recording now, as the recording manager does once a recorder writes.
    void startRecording() {
        // Start time, status and state change together so that the callbacks agree; a test that
        // ends the recording sets them itself.
        startTime = now();
        status = RecordingStatus::started;
        state = TimelineState::recording;
    }
    // The fraction survives to the nanosecond: 0.5 becomes 500,000,000 ns, and anything finer is
    // cut off.
    void advance(double seconds) { clock->advance(std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9))); }

    std::shared_ptr<VirtualClock> clock;
    // Reads the members below.
    std::shared_ptr<ProjectContext> context;
    std::optional<MediaTime> startTime;
    std::optional<RecordingStatus> status;
    TimelineState state = TimelineState::live;
    std::map<std::string, std::filesystem::path> recorders;
    std::map<std::string, MediaTime> lengths;
    std::vector<VideoCaptureDevicePtr> devices;
    std::vector<std::string> history;
    // No project can be written here as it stands; a test that saves one sets a folder of its own
    // first.
    std::filesystem::path newProject = "/nonexistent/New.sorven";
    std::string defaultTitle = "Default";
    int scrubs = 0;
    int sessionStarts = 0;
};

// What a Python script prints about a file (its one argument), without the
// trailing line feed.
inline std::string pythonOutput(const std::string& script, const std::filesystem::path& file) {
    // The script travels in the environment, and the shell does not interpret the result of
    // expanding a quoted variable, so quotes and dollar signs in the script reach Python
    // unchanged.
    setenv("SORVEN_TEST_SCRIPT", script.c_str(), 1);
    const std::string command = std::string(SORVEN_PYTHON3) + " -c \"$SORVEN_TEST_SCRIPT\" '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // Returned as text, so the failure shows up in the test's comparison.
    if (!pipe) return "popen failed";
    std::string out;
    // Output longer than the buffer arrives in several reads, and only the bytes read are appended
    // each time.
    std::array<char, 1024> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // All line feeds at the end are gone by here, not just one; those inside the output stay.
    return out;
}

}  // namespace sorven::test
