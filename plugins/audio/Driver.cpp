/*
 * Ties the host's reference to one driver and keeps the state behind it: the objects by
 * identifier, the client map, the host callback and a saturating reference count. A driver starts
 * without objects; initialize stores the host and registers them, and until then look-ups give
 * null and change notices are dropped. Controls get the driver as their notifier, so a changed
 * value travels from control to propertiesChanged to the host. Clients sit behind a mutex, while
 * the count and the host reference are atomics.
 */
#include "plugins/audio/Driver.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "kit/core/Constants.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/Uuid.h"
#include "plugins/audio/AudioConfiguration.h"
#include "plugins/audio/MuteControl.h"
#include "plugins/audio/Plugin.h"
#include "plugins/audio/Stream.h"
#include "plugins/audio/VolumeControl.h"

namespace sorven::audio {

namespace {

bool sameUuid(const SorvenUUIDBytes& bytes, const char* text) {
    const auto parsed = parseUuid(text);
    return parsed && std::equal(parsed->begin(), parsed->end(), bytes.bytes);
}

// The clamp keeps sample counts and buffers within bounds: a configured 0 or negative count
// becomes 1, and one above kMaxChannels becomes kMaxChannels.
std::uint32_t channelsFromConstants() {
    const int count = Constants::conditionalConstants().HALchannelCount;
    return static_cast<std::uint32_t>(std::clamp(count, 1, static_cast<int>(kMaxChannels)));
}

// "file://" and the path with every byte outside the unreserved set and '/'
// percent-encoded.
std::string fileURL(const std::filesystem::path& path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Bytes are taken as unsigned char so that one above 0x7F gives a shift result from 0 to 15; a
    // signed value could index before the digits.
    for (unsigned char c : path.string()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += digits[c >> 4];
            url += digits[c & 0xF];
        }
    }
    return url;
}

std::optional<std::string> iconURL(const std::filesystem::path& directory) {
    std::error_code error;
    const auto icon = directory / "icon.png";
    // An empty directory must be refused, because the path would then be a bare "icon.png" looked
    // up in the working directory. File system errors also end as no icon.
    if (directory.empty() || !std::filesystem::is_regular_file(icon, error)) return std::nullopt;
    return fileURL(std::filesystem::absolute(icon, error));
}

}  // namespace

Driver& Driver::shared() {
    // The pointer is leaked on purpose of lifetime: no destructor runs at process exit, when host
    // threads may still hold the reference.
    static Driver* driver = new Driver();
    return *driver;
}

Driver::Driver(const HostTime& hostTime, std::filesystem::path resourceDirectory)
    : handle_{&driverInterface(), this},
      hostTime_(hostTime),
      resourceDirectory_(std::move(resourceDirectory)),
      numberOfChannels_(channelsFromConstants()) {}

Driver::~Driver() = default;

Driver* Driver::fromRef(const void* ref) {
    // A reference is the address of a handle's first member.
    return ref ? static_cast<const Handle*>(ref)->driver : nullptr;
}

std::filesystem::path Driver::pluginDirectory() {
    Dl_info info{};
    // The function's own address makes dladdr name the library holding this code, not the host's
    // executable. A failure gives an empty path, which iconURL turns into no icon.
    if (::dladdr(reinterpret_cast<void*>(&Driver::pluginDirectory), &info) && info.dli_fname) {
        std::error_code error;
        auto path = std::filesystem::weakly_canonical(info.dli_fname, error);
        if (!error) return path.parent_path();
    }
    return {};
}

std::int32_t Driver::queryInterface(const SorvenUUIDBytes& interfaceID, void** outInterface) const {
    if (!sameUuid(interfaceID, SORVEN_UNKNOWN_INTERFACE_UUID) &&
        !sameUuid(interfaceID, SORVEN_AUDIO_DRIVER_INTERFACE_UUID))
        return SORVEN_AUDIO_NO_INTERFACE;
    if (outInterface) *outInterface = const_cast<void*>(static_cast<const void*>(ref()));
    return 0;
}

std::uint32_t Driver::addRef() {
    auto count = referenceCount_.load();
    // A failed exchange reloads `count`, so the limit is tested again on each try. At the maximum
    // the count stays put instead of wrapping to 0.
    while (count != std::numeric_limits<std::uint32_t>::max() &&
           !referenceCount_.compare_exchange_weak(count, count + 1)) {
    }
    return count == std::numeric_limits<std::uint32_t>::max() ? count : count + 1;
}

std::uint32_t Driver::release() {
    auto count = referenceCount_.load();
    // Stops at 0 instead of wrapping round. Reaching 0 destroys nothing; the driver and its
    // objects stay usable.
    while (count != 0 && !referenceCount_.compare_exchange_weak(count, count - 1)) {
    }
    return count == 0 ? 0 : count - 1;
}

std::int32_t Driver::initialize(SorvenAudioHostRef host) {
    using enum AudioObjectIdentifier;
    hostRef_.store(host, std::memory_order_release);
    objects_.put(std::make_unique<Plugin>());
    const auto timebase = hostTime_.timebase();
    // A zero on either side would make the tick length meaningless or divide by zero. After such a
    // failure on a first call only the plug-in object is registered, so device look-ups give null.
    if (!timebase || timebase->numerator == 0 || timebase->denominator == 0) return SORVEN_AUDIO_ERROR_UNSPECIFIED;
    // Ticks per second over frames per second: a tick of 125/3 ns gives 3 / 125 * 1e9 = 24,000,000
    // ticks per second, and a 1/1 timebase gives 1e9.
    const double ticksPerFrame =
        static_cast<double>(timebase->denominator) / static_cast<double>(timebase->numerator) * 1e9 / kSampleRate;
    objects_.put(std::make_unique<Device>(
        Device::Setup{objects_, hostTime_, ticksPerFrame, numberOfChannels_, iconURL(resourceDirectory_)}));
    objects_.put(std::make_unique<Stream>(streamInput, numberOfChannels_));
    objects_.put(std::make_unique<Stream>(streamOutput, numberOfChannels_));
    objects_.put(std::make_unique<VolumeControl>(volumeInputMaster, *this));
    objects_.put(std::make_unique<VolumeControl>(volumeOutputMaster, *this));
    objects_.put(std::make_unique<MuteControl>(muteInputMaster, *this));
    objects_.put(std::make_unique<MuteControl>(muteOutputMaster, *this));
    return 0;
}

std::int32_t Driver::addDeviceClient(const SorvenAudioClientInfo* info) {
    if (!info) return -EINVAL;
    Client client{info->clientID, info->processID, std::nullopt};
    if (info->bundleID) client.bundleID = std::string(plugin::textOf(info->bundleID));
    MutexLock lock(clientsMutex_);
    // A client ID added twice keeps the latest process and bundle ID.
    clients_.insert_or_assign(info->clientID, std::move(client));
    return 0;
}

std::int32_t Driver::removeDeviceClient(const SorvenAudioClientInfo* info) {
    if (!info) return -EINVAL;
    MutexLock lock(clientsMutex_);
    clients_.erase(info->clientID);
    return 0;
}

std::optional<Client> Driver::client(std::uint32_t clientID) const {
    MutexLock lock(clientsMutex_);
    auto it = clients_.find(clientID);
    if (it == clients_.end()) return std::nullopt;
    // Returns a copy, made under the lock, so the caller's value survives a later removal.
    return it->second;
}

std::size_t Driver::clientCount() const {
    MutexLock lock(clientsMutex_);
    return clients_.size();
}

Device* Driver::device(std::uint32_t objectID) const {
    auto* object = objects_.find(objectID);
    // The kind is checked before the cast, so a stream's or control's number gives null.
    return object && object->kind() == AudioObject::Kind::device ? static_cast<Device*>(object) : nullptr;
}

void Driver::propertiesChanged(AudioObjectIdentifier id, std::span<const SorvenPropertyAddress> addresses) const {
    const auto host = hostRef_.load(std::memory_order_acquire);
    if (host && host->PropertiesChanged)
        host->PropertiesChanged(host, rawValue(id), static_cast<std::uint32_t>(addresses.size()), addresses.data());
}

}  // namespace sorven::audio
