// libsorven-camera.so loaded with dlopen, with the host services the plug-in
// calls back: object numbers handed out from 2 up (1 is the system object),
// publications recorded, and the consuming program's name. The host's
// stand-in for the camera framework; owned by the host's main thread.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "kit/platform/Mutex.h"
#include "plugins/camera/interface/SorvenCameraPlugin.h"

namespace sorven::camera {

class LoadedCameraPlugin {
public:
    // The plug-in at `path`, or nothing with the reason in `error`.
    static std::unique_ptr<LoadedCameraPlugin> load(const std::filesystem::path& path, std::string& error);
    ~LoadedCameraPlugin();

    SorvenCameraPluginRef ref() const { return ref_; }
    const SorvenCameraPluginInterface& table() const { return **ref_; }

    // Creates the plug-in's objects; then deviceID() and streamID() name them.
    std::int32_t initialize();
    std::uint32_t deviceID() const { return deviceID_; }
    std::uint32_t streamID() const { return streamID_; }

    // A text or 32-bit property of an object, or nothing.
    std::optional<std::string> text(std::uint32_t objectID, std::uint32_t selector) const;

    // The name the plug-in sends to the application at the next start;
    // empty means the host's own. Any thread.
    void setClientProcessName(std::string name);

private:
    LoadedCameraPlugin() = default;
    static std::int32_t objectCreate(SorvenCameraHostRef host, SorvenCameraPluginRef, std::uint32_t owner,
                                     std::uint32_t classID, std::uint32_t* outObjectID);
    static std::int32_t objectsPublishedAndDied(SorvenCameraHostRef host, SorvenCameraPluginRef, std::uint32_t owner,
                                                std::uint32_t publishedCount, const std::uint32_t* published,
                                                std::uint32_t deadCount, const std::uint32_t* dead);
    static SorvenText* copyClientProcessName(SorvenCameraHostRef host);

    struct Services {
        SorvenCameraHostServices services;
        LoadedCameraPlugin* owner;
    };

    void* library_ = nullptr;
    SorvenCameraPluginRef ref_ = nullptr;
    Services services_{};
    std::uint32_t nextObjectID_ = 2;
    std::uint32_t deviceID_ = 0, streamID_ = 0;
    mutable Mutex nameMutex_;
    std::string clientProcessName_ SORVEN_GUARDED_BY(nameMutex_);
};

}  // namespace sorven::camera
