// Gives the first phone that connects to the scenes waiting for one. A scene
// waits for a phone when its camera layer holds "the first available phone"
// (what a project falls back to for cameras this machine has never seen,
// when it has no local camera either) or no camera at all (the scene a new
// project starts with when nothing is connected). Without this such a scene
// shows nothing: the router feeds a phone's pictures only to the scenes that
// name that phone.
//
// When the connected phones gain one, and when a project becomes current
// while a phone is connected, each waiting scene of the current project gets
// a new camera layer holding the first phone of the list with the first
// lens that phone lists; the router is told of each changed scene and the
// project is saved, as for any other scene change.
//
// Subscribes on construction; the subscriptions end with the object.
// Everything runs on `main` (the main loop in the application).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/link/server/ConnectionGroup.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/scenes/Scene.h"
#include "kit/timeline/Timeline.h"

namespace sorven {

class FirstPhoneAssignment {
public:
    struct Environment {
        AnyPublisher<ConnectionGroup::Cameras> phones = AnyPublisher<ConnectionGroup::Cameras>::never();
        AnyPublisher<std::shared_ptr<Timeline>> currentTimeline = AnyPublisher<std::shared_ptr<Timeline>>::never();
        std::function<void(const std::shared_ptr<Scene>&)> sceneUpdated;
        std::function<void()> saveCurrentTimeline;
        Executor* main = nullptr;
    };

    explicit FirstPhoneAssignment(Environment environment);

    // The first phone of the list, in the list's order.
    static std::optional<Camera> firstPhone(const ConnectionGroup::Cameras& cameras);
    static bool isWaitingForPhone(const Scene& scene);
    // Gives every waiting scene a camera layer with `phone` and its first
    // listed lens; returns the scenes changed, in list order.
    static std::vector<std::shared_ptr<Scene>> assign(const std::vector<std::shared_ptr<Scene>>& scenes,
                                                      const Camera& phone);

private:
    void phonesChanged(const ConnectionGroup::Cameras& cameras);
    void timelineChanged(std::shared_ptr<Timeline> timeline);
    void assignToCurrentProject();

    Environment environment_;
    std::shared_ptr<Timeline> timeline_;
    std::optional<Camera> firstPhone_;
    std::set<std::string> phoneIDs_;
    CancellableSet cancellables_;
};

}  // namespace sorven
