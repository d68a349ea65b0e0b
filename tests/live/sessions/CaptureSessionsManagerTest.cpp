// The camera side of the capture-session manager: sessions per listed
// camera over fake cameras, the used sources, the drawer, the vision
// switches, an input that cannot be made, and unplugging.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "ManagerFixture.h"
#include "kit/core/Log.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using test::cameraScene;
using test::display;
using test::ManagerFixture;
using test::PluggedCamera;
using test::screenScene;

// Drives a CaptureSessionsManager with a hand-set camera list and scenes. A test sets the scenes,
// publishes devices through f.cameras, then calls f.main.runPending(), because the manager does
// its handling on the virtual loop. The camera sessions themselves run on real threads, so their
// state and pictures are polled with test::eventually. The initializer below uses the comma
// operator to run the test constants' setup during static initialization, before the tests start.
[[maybe_unused]] const bool managerConstantsConfigured = (test::configureConstantsForTests(), true);

// Returns null both for an id with no entry and for an entry that is a screen session, since the
// cast then fails.
std::shared_ptr<VideoDeviceCaptureSession> cameraSession(const ManagerFixture& f, const std::string& id) {
    auto table = f.manager->captureSessionDebugInfo();
    auto it = table.find(id);
    return it == table.end() ? nullptr : std::dynamic_pointer_cast<VideoDeviceCaptureSession>(it->second);
}

// Camera sessions start and stop on their own queue.
bool running(const std::shared_ptr<VideoDeviceCaptureSession>& s) {
    // A null session yields false, so a missing entry fails the expectation instead of crashing
    // it.
    return s && test::eventually([&] { return s->isRunning(); });
}
bool stopped(const std::shared_ptr<VideoDeviceCaptureSession>& s) {
    // Null is false here too: a session that does not exist does not count as stopped.
    return s && test::eventually([&] { return !s->isRunning(); });
}

// Pictures per source id seen on the manager's stream.
struct Tags {
    // The sink captures this, so the object must stay in place while subscribed. Tests declare it
    // after the fixture, which means it is destroyed before the manager.
    explicit Tags(CaptureSessionsManager& manager) {
        subscription = manager.videoOutputsPublisher().sink(
            [this](const std::optional<CaptureSessionsManager::VideoOutput>& output) {
                if (!output) return;
                // Pictures can arrive on another thread while the test reads count(), so both take
                // the mutex.
                std::lock_guard lock(mutex);
                ++counts[output->uniqueID];
            });
    }
    int count(const std::string& id) {
        std::lock_guard lock(mutex);
        // The lookup inserts a zero for an id not seen yet, so asking about a silent camera gives
        // 0.
        return counts[id];
    }
    std::mutex mutex;
    std::map<std::string, int> counts;
    // Declared last so that it is destroyed first, before the map and mutex its sink uses.
    Cancellable subscription;
};

TEST(CaptureSessionsManagerTest, ListedCamerasGetSessionsAndUsedOnesRun) {
    // Declared ahead of the fixture, so the cameras are unplugged after the manager is gone.
    PluggedCamera a, b;
    ManagerFixture f;
    // Of these three scenes just the first names a listed device; b is used by none.
    f.setScenes({cameraScene(Camera::avCamera(a.id)), cameraScene(Camera::setupCamera()), Scene::make()});
    Tags tags(*f.manager);
    f.cameras.set({a.device(), b.device()});
    f.main.runPending();

    auto sa = cameraSession(f, a.id), sb = cameraSession(f, b.id);
    ASSERT_TRUE(sa && sb);
    EXPECT_TRUE(running(sa));
    EXPECT_TRUE(stopped(sb));
    // Waiting for three pictures of a also gives b time to deliver one by mistake before its count
    // is checked.
    ASSERT_TRUE(test::eventually([&] { return tags.count(a.id) >= 3; }));
    EXPECT_EQ(tags.count(b.id), 0);

    // The camera drawer runs every camera, and no screen.
    f.showContent({display(1)}, {});
    // The template argument limits the start to camera sessions. The display published just before
    // has a session by now, so "stopped" below shows that it was passed over rather than missing.
    f.manager->startAllCaptureSessions<VideoDeviceCaptureSession>();
    EXPECT_TRUE(running(sb));
    EXPECT_EQ(f.state("display_1"), "stopped");
    ASSERT_TRUE(test::eventually([&] { return tags.count(b.id) >= 3; }));

    // Closing it stops what no scene uses.
    f.manager->stopUnusedCaptureSessions();
    EXPECT_TRUE(running(sa));
    EXPECT_TRUE(stopped(sb));

    // Scenes of phones and placeholders use no local camera.
    f.setScenes({cameraScene(Camera::firstAvailableNetworkCamera()), cameraScene(std::nullopt)});
    // The same call spared a above; now that no scene names it, the call has to stop it.
    f.manager->stopUnusedCaptureSessions();
    EXPECT_TRUE(stopped(sa));
}

TEST(CaptureSessionsManagerTest, ANewProjectStartsItsCamerasAndLeavesThePreviousRunning) {
    PluggedCamera a, b;
    ManagerFixture f;
    f.setScenes({cameraScene(Camera::avCamera(a.id))});
    f.cameras.set({a.device(), b.device()});
    f.main.runPending();
    auto sa = cameraSession(f, a.id), sb = cameraSession(f, b.id);
    ASSERT_TRUE(sa && sb);

    f.timeline->setCurrentTimeline(std::make_shared<SceneListTimeline>(SceneList{cameraScene(Camera::avCamera(b.id))}));
    // Starting the used sessions does not stop the others, so both cameras run until
    // stopUnusedCaptureSessions().
    f.manager->startUsedCaptureSessions();
    EXPECT_TRUE(running(sb));
    EXPECT_TRUE(running(sa)) << "until the camera drawer closes";
    f.manager->stopUnusedCaptureSessions();
    EXPECT_TRUE(stopped(sa));
    EXPECT_TRUE(running(sb));
}

TEST(CaptureSessionsManagerTest, VisionSwitchesReachOnlyTheNamedCameras) {
    PluggedCamera a, b;
    ManagerFixture f;
    f.cameras.set({a.device(), b.device()});
    f.main.runPending();
    f.showContent({display(1)}, {});
    auto sa = cameraSession(f, a.id), sb = cameraSession(f, b.id);
    ASSERT_TRUE(sa && sb);

    // The list mixes a camera, a screen and an id without a session; the last two must be ignored
    // without creating anything.
    f.manager->updateFaceRecognition({a.id, "display_1", "nothing"});
    f.manager->updatePersonSegmentation({b.id});
    EXPECT_TRUE(sa->visionManager().shouldDetectFaces());
    EXPECT_FALSE(sb->visionManager().shouldDetectFaces());
    EXPECT_FALSE(sa->visionManager().shouldGeneratePersonSegmentationMask());
    EXPECT_TRUE(sb->visionManager().shouldGeneratePersonSegmentationMask());

    // Each call replaces the whole set: an empty list switches faces off for a, and a list naming
    // just a screen switches segmentation off for b.
    f.manager->updateFaceRecognition({});
    f.manager->updatePersonSegmentation({"display_1"});
    for (auto& s : {sa, sb}) {
        EXPECT_FALSE(s->visionManager().shouldDetectFaces());
        EXPECT_FALSE(s->visionManager().shouldGeneratePersonSegmentationMask());
    }
    // Three entries are the two cameras and display_1.
    EXPECT_EQ(f.manager->captureSessionDebugInfo().size(), 3u) << "the switches make no sessions";
}

TEST(CaptureSessionsManagerTest, AnInputThatCannotBeMadeIsLoggedAndTheOthersAreHandled) {
    PluggedCamera a;
    ManagerFixture f;
    f.setScenes({cameraScene(Camera::avCamera(a.id))});
    std::mutex mutex;
    std::vector<std::string> errors;
    auto logs = Log::logs().sink([&](const Log::Entry& entry) {
        std::lock_guard lock(mutex);
        if (entry.level == Log::Level::error) errors.push_back(entry.message);
    });
    CaptureDevice ghost = a.device();
    // An id that was never plugged makes creating the input fail.
    ghost.uniqueID = "gone-" + makeUuidString();
    ghost.isConnected = false;
    // The ghost comes first, so a is reached only if the loop survives the failure.
    f.cameras.set({ghost, a.device()});
    f.main.runPending();

    std::lock_guard lock(mutex);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(errors[0].rfind("Error creating input: ", 0), 0u) << errors[0];
    EXPECT_GT(errors[0].size(), std::string("Error creating input: ").size()) << "with the reason";
    auto table = f.manager->captureSessionDebugInfo();
    ASSERT_TRUE(table.count(ghost.uniqueID)) << "its session stays";
    EXPECT_FALSE(table[ghost.uniqueID]->isRunning());
    EXPECT_FALSE(std::dynamic_pointer_cast<VideoDeviceCaptureSession>(table[ghost.uniqueID])->videoDeviceInput());
    EXPECT_TRUE(running(cameraSession(f, a.id)));
}

TEST(CaptureSessionsManagerTest, AnUnpluggedCameraKeepsItsEntryAndRunsAgainWhenBack) {
    PluggedCamera a;
    ManagerFixture f;
    f.setScenes({cameraScene(Camera::avCamera(a.id))});
    Tags tags(*f.manager);
    f.cameras.set({a.device()});
    f.main.runPending();
    ASSERT_TRUE(test::eventually([&] { return tags.count(a.id) >= 3; }));

    a.unplug();
    f.cameras.set({});
    f.main.runPending();
    EXPECT_TRUE(f.manager->captureSessionDebugInfo().count(a.id));
    // Its scene still names a, but the camera is no longer listed, so the session counts as
    // unused.
    f.manager->stopUnusedCaptureSessions();  // not used while it is missing
    EXPECT_TRUE(stopped(cameraSession(f, a.id)));

    a.plug();
    f.cameras.set({a.device()});
    f.main.runPending();
    EXPECT_TRUE(running(cameraSession(f, a.id)));
    // The count already holds pictures from before the unplugging, so three new ones are required
    // on top of it.
    const int before = tags.count(a.id);
    EXPECT_TRUE(test::eventually([&] { return tags.count(a.id) >= before + 3; }));
}

TEST(CaptureSessionsManagerTest, AReturningCameraOfARunningSessionStreamsAgain) {
    // The camera goes and comes back between two lists (its stream ended
    // meanwhile) while its session keeps counting as running.
    PluggedCamera a;
    ManagerFixture f;
    f.setScenes({cameraScene(Camera::avCamera(a.id))});
    Tags tags(*f.manager);
    f.cameras.set({a.device()});
    f.main.runPending();
    ASSERT_TRUE(test::eventually([&] { return tags.count(a.id) >= 3; }));
    std::atomic<bool> ended{false};
    auto logs = Log::logs().sink([&](const Log::Entry& entry) {
        if (entry.message.find(a.id + " stopped") != std::string::npos) ended = true;
    });
    a.unplug();
    // Replugging waits for the logged end of the stream; otherwise the old stream might never be
    // seen to end.
    ASSERT_TRUE(test::eventually([&] { return ended.load(); }));
    a.plug();
    // No empty list was published in between, so the manager gets the same device again and must
    // still restart the stream.
    f.cameras.set({a.device()});
    f.main.runPending();
    const int before = tags.count(a.id);
    EXPECT_TRUE(test::eventually([&] { return tags.count(a.id) >= before + 3; }));
}

}  // namespace
}  // namespace sorven
