/*
 * Keeps the fake cameras of the process and tells subscribers when one comes or goes. The
 * environment text goes through `parse` once, in the constructor; after that `plug` and `unplug`
 * edit the list, while `devices` and `camera` hand out copies. `mutex_` guards the list and is
 * released before each `send`, because a subscriber such as a stream's unplug watch calls
 * `camera`, which takes it again.
 */
#include "kit/live/capture/FakeCameras.h"

#include <algorithm>
#include <cstdlib>

#include "kit/core/Log.h"
#include "kit/platform/Mutex.h"

namespace sorven {

namespace {
constexpr int maxFakeDimension = 4096;
}

FakeCameras& FakeCameras::shared() {
    // Never deleted, so streams that hold a reference to the registry can still use it while the
    // process exits.
    static FakeCameras* cameras = new FakeCameras();
    return *cameras;
}

FakeCameras::FakeCameras() {
    const char* configured = std::getenv("SORVEN_FAKE_CAMERAS");
    if (!configured || !*configured) return;
    auto parsed = parse(configured);
    if (!parsed) {
        Log::warning("SORVEN_FAKE_CAMERAS is malformed; no fake camera plugged in");
        return;
    }
    cameras_ = std::move(*parsed);
}

std::optional<std::vector<FakeCameras::Camera>> FakeCameras::parse(const std::string& text) {
    std::vector<Camera> cameras;
    std::size_t start = 0;
    // With `<=` the loop runs once more after a trailing comma, so "a," yields an empty id and the
    // whole text is refused. For "a", `start` becomes 2, past the size of 1, and the loop ends.
    while (start <= text.size()) {
        const auto end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        // The first colon splits, so a path may contain colons, but no comma.
        const auto colon = item.find(':');
        Camera camera;
        camera.id = item.substr(0, colon);
        if (colon != std::string::npos) camera.picturePath = item.substr(colon + 1);
        if (camera.id.empty() || (colon != std::string::npos && camera.picturePath.empty())) return std::nullopt;
        if (std::any_of(cameras.begin(), cameras.end(), [&](const Camera& c) { return c.id == camera.id; }))
            return std::nullopt;
        cameras.push_back(std::move(camera));
        start = end + 1;
    }
    return cameras;
}

bool FakeCameras::plug(Camera camera) {
    // A stream divides by the rate, so zero must not get in; a side of 2 is the smallest that
    // holds a pixel pair.
    if (camera.id.empty() || camera.width < 2 || camera.height < 2 || camera.width > maxFakeDimension ||
        camera.height > maxFakeDimension || camera.framesPerSecond < 1 || camera.framesPerSecond > 120)
        return false;
    bool replaced = false;
    {
        MutexLock lock(mutex_);
        auto it = std::find_if(cameras_.begin(), cameras_.end(), [&](const Camera& c) { return c.id == camera.id; });
        if (it != cameras_.end()) {
            cameras_.erase(it);
            replaced = true;
        }
    }
    const std::string id = camera.id;
    // Sent while the id is absent: a stream's watch that still found a camera of this id would
    // ignore the message and keep playing the old one.
    if (replaced) changes_.send(id);
    {
        MutexLock lock(mutex_);
        cameras_.push_back(std::move(camera));
    }
    changes_.send(id);
    return true;
}

bool FakeCameras::unplug(const std::string& id) {
    {
        MutexLock lock(mutex_);
        auto it = std::find_if(cameras_.begin(), cameras_.end(), [&](const Camera& c) { return c.id == id; });
        if (it == cameras_.end()) return false;
        cameras_.erase(it);
    }
    changes_.send(id);
    return true;
}

std::vector<CaptureDevice> FakeCameras::devices() const {
    MutexLock lock(mutex_);
    std::vector<CaptureDevice> devices;
    for (const auto& camera : cameras_) {
        CaptureDevice device;
        device.uniqueID = camera.id;
        device.localizedName = "Fake Camera " + camera.id;
        device.modelID = camera.picturePath.empty() ? "fake-pattern" : "fake-picture";
        device.backend = CaptureDevice::Backend::fake;
        devices.push_back(std::move(device));
    }
    return devices;
}

std::optional<FakeCameras::Camera> FakeCameras::camera(const std::string& id) const {
    MutexLock lock(mutex_);
    auto it = std::find_if(cameras_.begin(), cameras_.end(), [&](const Camera& c) { return c.id == id; });
    if (it == cameras_.end()) return std::nullopt;
    return *it;
}

}  // namespace sorven
