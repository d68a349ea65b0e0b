/*
 * Makes each persisted setting's binding once, in a function-local static, so that concurrent
 * first calls share one object and later calls return the same reference. The account tokens bind
 * to the keychain, the other settings to the standard defaults store with the default given here.
 * Two functions do more than bind: deviceID creates a missing identifier, and
 * updateAvailableCameras cleans, extends and trims the camera history, each under its own mutex.
 * The peer-to-peer switch is an atomic that touches neither store.
 */
#include "kit/settings/PersistentSettings.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/core/XdgPaths.h"
#include "kit/core/helpers/Utf8.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/Uuid.h"
#include "kit/settings/StandardDefaults.h"

namespace sorven {

namespace {

// Bindings live for the whole process (never destroyed, so one used during
// exit is still there).
template <class T>
UserDefault<T>& binding(const char* key, std::optional<T> defaultValue) {
    return *new UserDefault<T>(key, std::move(defaultValue), standardDefaults());
}

std::string defaultLibraryLocation() {
    std::string folder = xdgDataHome().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The root folder already ends in its slash, so it gets no second one: "/data//" becomes
    // "/data/" plus the folder name, and "/" stays "/" plus the name.
    if (folder != "/") folder += '/';
    return folder + Constants::conditionalConstants().libraryFolderName;
}

// Relaxed access is enough because the flag stands alone; it must not be used to signal that other
// data is ready.
std::atomic<bool> gUsePeerToPeer{false};

}  // namespace

UserDefault<std::string>& PersistentSettings::libraryLocation() {
    static auto& b = binding<std::string>("libraryLocation", defaultLibraryLocation());
    return b;
}

UserDefault<std::string>& PersistentSettings::streamURL() {
    static auto& b = binding<std::string>("streamURL", std::string());
    return b;
}

UserDefault<std::map<std::string, std::string>>& PersistentSettings::signedVideos() {
    static auto& b = binding<std::map<std::string, std::string>>("signedVideos", std::map<std::string, std::string>());
    return b;
}

KeychainUserDefault& PersistentSettings::accessToken() {
    // The first call also starts the keychain read, so a main-loop read right after it may still
    // give nothing; whenLoaded tells when the value is known.
    static auto* b = new KeychainUserDefault("accessToken", Keychain::shared());
    return *b;
}

KeychainUserDefault& PersistentSettings::refreshToken() {
    static auto* b = new KeychainUserDefault("refreshToken", Keychain::shared());
    return *b;
}

UserDefault<bool>& PersistentSettings::shouldShowLibraryNotification() {
    static auto& b = binding<bool>("shouldShowLibraryNotification", true);
    return b;
}

UserDefault<SelectedAudioDevice>& PersistentSettings::selectedAudioDevice() {
    static auto& b = binding<SelectedAudioDevice>("selectedAudioDevice", std::nullopt);
    return b;
}

UserDefault<bool>& PersistentSettings::audioIsMuted() {
    static auto& b = binding<bool>("audioIsMuted", false);
    return b;
}

UserDefault<DefaultsStore::Date>& PersistentSettings::lastOpenedLibraryDate() {
    static auto& b = binding<DefaultsStore::Date>("lastOpenedLibraryDate", std::nullopt);
    return b;
}

UserDefault<bool>& PersistentSettings::cameraGridOn() {
    static auto& b = binding<bool>("cameraGridOn", false);
    return b;
}

UserDefault<bool>& PersistentSettings::watermarkOn() {
    static auto& b = binding<bool>("watermarkOn", true);
    return b;
}

UserDefault<Bitrate>& PersistentSettings::selectedBitrate() {
    static auto& b = binding<Bitrate>("selectedBitrate", Bitrate::medium);
    return b;
}

UserDefault<bool>& PersistentSettings::alwaysOnTop() {
    static auto& b = binding<bool>("alwaysOnTop", false);
    return b;
}

UserDefault<std::string>& PersistentSettings::lastLaunchedVersion() {
    // Without a default, a read gives nothing until the first write, so callers can tell an unset
    // version from a stored one.
    static auto& b = binding<std::string>("lastLaunchedVersion", std::nullopt);
    return b;
}

UserDefault<std::string>& PersistentSettings::lastOpenedTimelinePath() {
    static auto& b = binding<std::string>("lastOpenedTimelinePath", std::nullopt);
    return b;
}

UserDefault<bool>& PersistentSettings::appAddedToPrivacyScreenPermissionList() {
    static auto& b = binding<bool>("appAddedToPrivacyScreenPermissionList", false);
    return b;
}

UserDefault<bool>& PersistentSettings::legacyScreenCapture() {
    static auto& b = binding<bool>("legacyScreenCapture", false);
    return b;
}

UserDefault<std::vector<std::string>>& PersistentSettings::cameraHistory() {
    static auto& b = binding<std::vector<std::string>>("cameraHistory", std::vector<std::string>());
    return b;
}

std::string PersistentSettings::deviceID() {
    static auto& b = binding<std::string>("deviceID", std::nullopt);
    // Two first reads racing on different threads must not each make an id.
    static Mutex mutex;
    MutexLock lock(mutex);
    if (auto stored = b.wrappedValue()) return *stored;
    std::string id = makeUuidString();
    b.setWrappedValue(id);
    return id;
}

bool PersistentSettings::usePeerToPeer() { return gUsePeerToPeer.load(std::memory_order_relaxed); }

void PersistentSettings::setUsePeerToPeer(bool value) { gUsePeerToPeer.store(value, std::memory_order_relaxed); }

void PersistentSettings::updateAvailableCameras(const std::vector<std::string>& cameraIDs) {
    const auto usable = [](const std::string& id) {
        // The length counts bytes, not characters: 256 bytes pass and 257 do not, so text made of
        // two-byte characters reaches the limit at 128 of them.
        return !id.empty() && id.size() <= maximumCameraIDLength && utf8::isValid(id);
    };
    // Read-modify-write of one list: two callers at once must not drop each
    // other's cameras.
    static Mutex mutex;
    MutexLock lock(mutex);
    auto& history = cameraHistory();
    const auto stored = history.wrappedValue().value_or(std::vector<std::string>{});
    std::vector<std::string> known;
    // The stored count is capped so that an oversized history does not size the allocation: 1000
    // stored entries and 2 cameras reserve 66 places, and the vector still grows if it needs more.
    known.reserve(std::min(stored.size(), maximumCameraHistory) + cameraIDs.size());
    // Set by each step that alters the list, because a write also flushes the store and should not
    // happen on a call that changed nothing.
    bool changed = false;
    for (const auto& id : stored) {
        // An entry no writer of this version would keep, or a repeat.
        if (!usable(id) || std::find(known.begin(), known.end(), id) != known.end()) {
            changed = true;
            continue;
        }
        known.push_back(id);
    }
    // One flag for the whole batch, so several bad identifiers give a single warning.
    bool refused = false;
    for (const auto& id : cameraIDs) {
        if (!usable(id)) {
            refused = true;
            continue;
        }
        // This also catches an identifier listed twice in one call, since its first occurrence has
        // just been appended.
        if (std::find(known.begin(), known.end(), id) != known.end()) continue;
        known.push_back(id);
        changed = true;
    }
    if (refused) Log::warning("Not remembering a camera whose identifier is empty, too long or not UTF-8", true);
    // The oldest go first; the cameras present now stay, so a flood of new
    // identifiers cannot push out the phone in use.
    const auto present = [&](const std::string& id) {
        return std::find(cameraIDs.begin(), cameraIDs.end(), id) != cameraIDs.end();
    };
    // Walks from the oldest entry and stops as soon as the bound is met. With 64 stored entries A,
    // B, C and so on, and cameras A and N present, the list grows to 65; A is skipped, B is
    // erased, and 64 remain with N last.
    for (auto it = known.begin(); known.size() > maximumCameraHistory && it != known.end();) {
        if (present(*it)) {
            ++it;
            continue;
        }
        it = known.erase(it);
        changed = true;
    }
    // More cameras at once than the bound (links are bounded, but not by it).
    if (known.size() > maximumCameraHistory) {
        // Getting here means the loop reached the end, so every entry left is a camera present
        // now. With 70 of them, the first 6 go and the last 64 stay.
        known.erase(known.begin(), known.end() - static_cast<std::ptrdiff_t>(maximumCameraHistory));
        changed = true;
    }
    if (changed) history.setWrappedValue(known);
}

}  // namespace sorven
