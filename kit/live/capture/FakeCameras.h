// Cameras that exist only in this process, for tests and tools on machines
// without a camera: each shows a picture file or, without one, a moving
// pattern, at 30 pictures a second as packed 4:2:2 (the most common format
// of real cameras), so they travel the same conversion path. None exists
// unless a test or tool plugs one in, or $SORVEN_FAKE_CAMERAS names some
// when the registry is first used ("ID[:PICTURE]", several joined by ",").
// Plugging and unplugging are announced like a camera's hot-plug; a stream
// of a camera that is unplugged ends. Any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/live/capture/CaptureDevice.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

class FakeCameras {
public:
    struct Camera {
        std::string id;
        // A picture file (PNG, JPEG, …); empty for the moving pattern.
        std::string picturePath;
        // The pattern's size; a picture keeps its own (rounded down to even).
        int width = 1280;
        int height = 720;
        int framesPerSecond = 30;
    };

    static FakeCameras& shared();

    // Adds the camera, replacing one of the same id (which is announced as
    // unplugged first). False for an empty id or a bad size.
    bool plug(Camera camera);
    // False when no such camera is plugged in.
    bool unplug(const std::string& id);
    // Parses $SORVEN_FAKE_CAMERAS-style text; nothing for malformed text.
    static std::optional<std::vector<Camera>> parse(const std::string& text);

    std::vector<CaptureDevice> devices() const;
    std::optional<Camera> camera(const std::string& id) const;
    // The id of every camera plugged in or unplugged, after the change.
    AnyPublisher<std::string> changes() const { return changes_.eraseToAnyPublisher(); }

private:
    FakeCameras();
    mutable Mutex mutex_;
    std::vector<Camera> cameras_ SORVEN_GUARDED_BY(mutex_);
    PassthroughSubject<std::string> changes_;
};

}  // namespace sorven
