// The audio driver: owns the interface table handed to the host, the
// objects by identifier, the host's callback interface, the device's
// clients and the reference count, and routes every table entry to its
// object. `shared()` is the process's driver, the one the factory returns;
// tests make drivers of their own with a virtual clock.
//
// Threads: every entry may be called from any host thread; the I/O entries
// reach the device's real-time path without taking a lock.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "kit/platform/Mutex.h"
#include "plugins/audio/Device.h"
#include "plugins/audio/HostTime.h"
#include "plugins/audio/ObjectRegistry.h"
#include "plugins/audio/PropertyNotifier.h"
#include "plugins/audio/interface/SorvenAudioDriver.h"

namespace sorven::audio {

struct Client {
    std::uint32_t id = 0;
    pid_t processID = 0;
    std::optional<std::string> bundleID;
};

class Driver final : public PropertyNotifier {
public:
    // Made on first use, after the factory configured the build constants,
    // and never destroyed.
    static Driver& shared();

    // Reads the channel count from the build constants, which must be
    // configured. The icon is looked for in `resourceDirectory`.
    explicit Driver(const HostTime& hostTime = HostTime::system(),
                    std::filesystem::path resourceDirectory = pluginDirectory());
    ~Driver() override;
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // What the factory and QueryInterface hand out.
    SorvenAudioDriverRef ref() const { return &handle_.table; }
    // The driver behind a reference this library handed out; null for null.
    static Driver* fromRef(const void* ref);

    std::int32_t queryInterface(const SorvenUUIDBytes& interfaceID, void** outInterface) const;
    std::uint32_t addRef();
    std::uint32_t release();
    std::int32_t initialize(SorvenAudioHostRef host);
    std::int32_t addDeviceClient(const SorvenAudioClientInfo* clientInfo);
    std::int32_t removeDeviceClient(const SorvenAudioClientInfo* clientInfo);

    // The registered object a host number names, or null.
    const AudioObject* object(std::uint32_t objectID) const { return objects_.find(objectID); }
    // The device, when `objectID` names it.
    Device* device(std::uint32_t objectID) const;

    std::uint32_t numberOfChannels() const { return numberOfChannels_; }
    std::uint32_t referenceCount() const { return referenceCount_.load(); }
    const ObjectRegistry& objects() const { return objects_; }
    std::optional<Client> client(std::uint32_t clientID) const;
    std::size_t clientCount() const;

    void propertiesChanged(AudioObjectIdentifier id, std::span<const SorvenPropertyAddress> addresses) const override;

    // The folder of the library this code runs in (the plug-in's folder).
    static std::filesystem::path pluginDirectory();

private:
    // The reference points at `table`; `driver` leads back from it.
    struct Handle {
        const SorvenAudioDriverInterface* table;
        Driver* driver;
    };

    Handle handle_;
    const HostTime& hostTime_;
    const std::filesystem::path resourceDirectory_;
    const std::uint32_t numberOfChannels_;
    std::atomic<std::uint32_t> referenceCount_{0};
    std::atomic<SorvenAudioHostRef> hostRef_{nullptr};
    ObjectRegistry objects_;
    mutable Mutex clientsMutex_;
    std::map<std::uint32_t, Client> clients_ SORVEN_GUARDED_BY(clientsMutex_);
};

// The table every driver hands out.
const SorvenAudioDriverInterface& driverInterface();

}  // namespace sorven::audio
