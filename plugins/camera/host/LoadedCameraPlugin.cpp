/*
 * Runs a camera plug-in inside this process and plays the host for it. `load` opens the library,
 * gets the function table from its factory and prepares the host services; `initialize` then hands
 * those over, and the plug-in calls back into `objectCreate` for its object numbers. Property
 * reads need the numbers learned there, so the order is load, initialize, then the rest. The
 * static callbacks find their instance through the host pointer, and the client's name is shared
 * between threads under its own mutex.
 */
#include "plugins/camera/host/LoadedCameraPlugin.h"

#include "kit/platform/Mutex.h"
#include "plugins/common/FourCC.h"
#include "plugins/common/Ref.h"

namespace sorven::camera {

namespace {
// Objects are numbered from 2 up, so this number stays distinct until 998 of them have been made.
constexpr std::uint32_t kPluginObjectID = 1000;
}

std::unique_ptr<LoadedCameraPlugin> LoadedCameraPlugin::load(const std::filesystem::path& path, std::string& error) {
    std::unique_ptr<LoadedCameraPlugin> plugin(new LoadedCameraPlugin);
    // RTLD_NOW makes an unresolved function fail here, with a reason to report, instead of at its
    // first call; RTLD_LOCAL keeps the plug-in's symbols out of later lookups by other libraries.
    plugin->library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin->library_) {
        const char* reason = ::dlerror();
        error = reason ? reason : "dlopen failed";
        return nullptr;
    }
    auto factory = reinterpret_cast<SorvenCameraPluginMainFunction>(::dlsym(plugin->library_, "sorvenPluginMain"));
    if (!factory) {
        error = "no sorvenPluginMain";
        return nullptr;
    }
    plugin->ref_ = factory(nullptr, nullptr);
    // The reference points to a pointer to the table, so both levels are checked before `version`
    // is read. A newer table is accepted.
    if (!plugin->ref_ || !*plugin->ref_ || (*plugin->ref_)->version < SORVEN_CAMERA_PLUGIN_INTERFACE_VERSION) {
        error = "the factory returned no usable table";
        return nullptr;
    }
    // The plug-in keeps to the address of this member, which stays put because the object lives on
    // the heap and only its owning pointer moves.
    plugin->services_ = {
        {SORVEN_CAMERA_HOST_SERVICES_VERSION, &objectCreate, &objectsPublishedAndDied, &copyClientProcessName},
        plugin.get()};
    return plugin;
}

// The plug-in stays loaded: its threads and objects live until the process
// ends, and unloading code they run would crash it.
LoadedCameraPlugin::~LoadedCameraPlugin() = default;

// `deviceID_` is set by `objectCreate` during the first call, which is why the stream is asked for
// afterwards. If no single number comes back, `streamID_` stays 0 and the result is still 0.
std::int32_t LoadedCameraPlugin::initialize() {
    const auto status = table().InitializeWithObjectID(ref_, &services_.services, kPluginObjectID);
    if (status != 0) return status;
    std::uint32_t stream = 0, used = 0;
    const SorvenPropertyAddress streams{plugin::fourCC("stm#"), plugin::fourCC("glob"), 0};
    table().ObjectGetPropertyData(ref_, deviceID_, &streams, 0, nullptr, sizeof stream, &used, &stream);
    if (used == sizeof stream) streamID_ = stream;
    return 0;
}

std::optional<std::string> LoadedCameraPlugin::text(std::uint32_t objectID, std::uint32_t selector) const {
    SorvenRef* ref = nullptr;
    std::uint32_t used = 0;
    const SorvenPropertyAddress address{selector, plugin::fourCC("glob"), 0};
    if (table().ObjectGetPropertyData(ref_, objectID, &address, 0, nullptr, sizeof ref, &used, &ref) != 0 ||
        used != sizeof ref)
        return std::nullopt;
    // The caller owns the returned reference; adopting it before the type check releases it on
    // both ways out.
    auto owned = plugin::RefPtr::adopt(ref);
    if (SorvenRefType(ref) != SORVEN_REF_TYPE_TEXT) return std::nullopt;
    return std::string(plugin::textOf(ref));
}

void LoadedCameraPlugin::setClientProcessName(std::string name) {
    MutexLock lock(nameMutex_);
    clientProcessName_ = std::move(name);
}

std::int32_t LoadedCameraPlugin::objectCreate(SorvenCameraHostRef host, SorvenCameraPluginRef, std::uint32_t,
                                              std::uint32_t classID, std::uint32_t* outObjectID) {
    if (!outObjectID) return SORVEN_CAMERA_ERROR_BAD_OBJECT;
    // The cast holds because `services` is the first member of `Services`, so both share one
    // address.
    auto& self = *reinterpret_cast<const Services*>(host)->owner;
    *outObjectID = self.nextObjectID_++;
    if (classID == SORVEN_CAMERA_CLASS_DEVICE) self.deviceID_ = *outObjectID;
    return 0;
}

std::int32_t LoadedCameraPlugin::objectsPublishedAndDied(SorvenCameraHostRef, SorvenCameraPluginRef, std::uint32_t,
                                                         std::uint32_t, const std::uint32_t*, std::uint32_t,
                                                         const std::uint32_t*) {
    // One device with one stream, published once: nothing to track.
    return 0;
}

// Returns a new text made under the lock, or null while no name is set.
SorvenText* LoadedCameraPlugin::copyClientProcessName(SorvenCameraHostRef host) {
    auto& self = *reinterpret_cast<const Services*>(host)->owner;
    MutexLock lock(self.nameMutex_);
    if (self.clientProcessName_.empty()) return nullptr;
    return plugin::makeText(self.clientProcessName_);
}

}  // namespace sorven::camera
